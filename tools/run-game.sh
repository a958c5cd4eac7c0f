#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game on the shipped demo content.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
game="$root/build/game/tidewisp"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the game under Xvfb (a virtual screen); stop it with Ctrl+C."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$game" "$@"
fi
exec "$game" "$@"
