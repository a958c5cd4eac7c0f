#!/usr/bin/env bash
# Runs the game against the loopback stand-in of the level-sharing site and
# the community backend (tools/online_test_server.py): the game logs in as
# guest and shows the top scores; a second copy hands it the link
# "tidewisp://install/12345/demo level", which it installs. The script checks
# the log and the installed file and saves a screenshot:
#   tools/run-online-demo.sh [screenshot.png]   (default build/online-demo.png)
# Without a display it runs itself under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shot="$(realpath -m "${1:-$root/build/online-demo.png}")"

if [ -z "${DISPLAY:-}" ] && [ -z "${TW_ONLINE_DEMO_XVFB:-}" ]; then
  export TW_ONLINE_DEMO_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$shot"
fi
if [ -z "${TW_ONLINE_DEMO_BUILT:-}" ]; then
  bash "$root/tools/setup.sh"
  bash "$root/tools/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

. "$root/tools/loopback-game.sh"
echo "Loopback site and backend on port $port"

start_game
wait_for "$log" "LOGGED IN WITH USER ID" 60
echo "The game logged in: $(grep -m1 -F 'LOGGED IN WITH USER ID' "$log")"

# A second copy hands the link to the running one and exits.
"$work/game/tidewisp" "tidewisp://install/12345/demo level"
wait_for "$log" "Downloaded map demo level" 30
echo "The game installed the level: $(grep -m1 -F 'Downloaded map demo level' "$log")"

installed="$HOME/.Lathmoor/Tidewisp/user/levels/demo level-12345"
python3 - "$port" "$installed" <<'PY'
import sys, urllib.request
served = urllib.request.urlopen("http://127.0.0.1:%s/gi/downloader.php?id=12345" % sys.argv[1]).read()
with open(sys.argv[2], "rb") as f:
    installed = f.read()
if served != installed:
    sys.exit("The installed level differs from the served bytes")
print("The installed level equals the served bytes (%d bytes)" % len(served))
PY

# A few frames for the text, then the screen.
sleep 1.5
mkdir -p "$(dirname "$shot")"
python3 "$root/tools/x_screenshot.py" "$shot"
echo "Screenshot: $shot"
