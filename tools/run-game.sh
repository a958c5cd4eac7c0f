#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game on the shipped demo content:
#   tools/run-game.sh [link or file]   (a replay file plays back: content/replays/demo.rpl;
#                                        a file named <name>.state is a save state the game goes on from)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The game runs from its own folder: a file given here is handed over by its
# full path.
args=()
for arg in "$@"; do
  if [ -e "$arg" ]; then args+=("$(realpath "$arg")"); else args+=("$arg"); fi
done
set -- "${args[@]+"${args[@]}"}"
bash "$root/tools/setup.sh"
# Only the game and its content: the tests and benchmarks are run-tests.sh's.
bash "$root/tools/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tw_game
game="$root/build/game/tidewisp"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the game on a virtual screen (Xvfb); stop it with Ctrl+C."
  exec bash "$root/tools/run-on-xvfb.sh" "$game" "$@"
fi
exec "$game" "$@"
