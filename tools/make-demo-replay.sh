#!/usr/bin/env bash
# Makes the shipped demo replay from a real run of the game:
#   tools/make-demo-replay.sh [out.rpl]   (default content/replays/demo.rpl)
# The game runs against the loopback stand-in of the backend
# (tools/online_test_server.py) on a screen of its own (Xvfb); the hero walks
# right, stops, walks back a little, and Return ends the run, which the game
# posts as a score with its replay. The posted record is taken from the
# server and written as a replay file by tw_replaytool. Play it with
# ./tools/run-game.sh content/replays/demo.rpl.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/content/replays/demo.rpl}")"

if [ -z "${TW_DEMO_REPLAY_XVFB:-}" ]; then
  bash "$root/tools/setup.sh"
  bash "$root/tools/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  export TW_DEMO_REPLAY_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$out"
fi

work="$(mktemp -d)"
server_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# waits for a line in a file: wait_for FILE TEXT SECONDS
wait_for() {
  for _ in $(seq 1 $(( $3 * 10 ))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "Timed out waiting for \"$2\" in $1" >&2
  [ -f "$1" ] && tail -20 "$1" >&2
  return 1
}

python3 "$root/tools/online_test_server.py" > "$work/server.out" 2>&1 &
server_pid=$!
wait_for "$work/server.out" "PORT " 20
port="$(awk '/^PORT /{print $2; exit}' "$work/server.out")"

export HOME="$work/home"
mkdir -p "$HOME/.Lathmoor/Tidewisp"
printf 'site_host = http://127.0.0.1:%s\nbackend_host = http://127.0.0.1:%s\n' "$port" "$port" \
  > "$HOME/.Lathmoor/Tidewisp/online.cfg"
mkdir -p "$work/game"
cp "$root/build/game/tidewisp" "$work/game/tidewisp"
ln -s "$root/build/game/content" "$work/game/content"
ln -s "$root/content_src" "$work/game/content_src"
ln -s "$root/content_src/Tidewisp.png" "$work/game/Tidewisp.png"
export ALSOFT_DRIVERS=null TW_NO_ALERTS=1
log="$work/game/output.log"

"$work/game/tidewisp" > "$work/game.out" 2>&1 &
game_pid=$!
wait_for "$log" "segment 0,0 loaded" 60
python3 "$root/tools/x_keys.py" Tidewisp wait:0.5 down:Right wait:2.5 up:Right wait:0.5 \
  down:Left wait:0.8 up:Left wait:0.5 tap:Return
wait_for "$log" "Run posted: " 20
echo "The game $(grep -m1 -F 'Run posted: ' "$log")"

# The record the game posted with its score, as the server received it.
python3 - "$port" "$work/run.record" <<'PY'
import sys, time, urllib.request
record = None
for _ in range(100):
    lines = urllib.request.urlopen("http://127.0.0.1:%s/__requests" % sys.argv[1]).read().decode().splitlines()
    inside = False
    for line in lines:
        if line.startswith("REQUEST "):
            inside = line.endswith("/submit_score.php")
        elif inside and line.startswith("PART replay "):
            record = bytes.fromhex(line.split(" ", 2)[2])
    if record is not None:
        break
    time.sleep(0.1)
if record is None:
    sys.exit("The server received no replay")
open(sys.argv[2], "wb").write(record)
PY
mkdir -p "$(dirname "$out")"
(cd "$work" && "$root/build/tools/replaytool/tw_replaytool" "$work/run.record" "$out")
