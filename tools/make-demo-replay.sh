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

. "$root/tools/loopback-game.sh"
echo "Loopback site and backend on port $port"

start_game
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
