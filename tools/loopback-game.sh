# Sourced by the tools that play the built game against the loopback
# stand-in of the level-sharing site and the backend
# (tools/online_test_server.py). Expects $root; sets $work (removed on exit),
# $port, $log and HOME (a user directory of its own, aimed at the server),
# and gives wait_for and start_game.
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

# The game runs from its own folder (it writes output.log there).
mkdir -p "$work/game"
cp "$root/build/game/tidewisp" "$work/game/tidewisp"
ln -s "$root/build/game/content" "$work/game/content"
ln -s "$root/content_src" "$work/game/content_src"
ln -s "$root/content_src/Tidewisp.png" "$work/game/Tidewisp.png"
export ALSOFT_DRIVERS=null TW_NO_ALERTS=1
log="$work/game/output.log"

# starts the game copy in the background: start_game [arguments]
start_game() {
  "$work/game/tidewisp" "$@" > "$work/game.out" 2>&1 &
  game_pid=$!
}
