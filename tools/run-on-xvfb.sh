#!/usr/bin/env bash
# Runs a program on a virtual screen of its own (Xvfb), for a machine without
# a display:
#   tools/run-on-xvfb.sh <program> [arguments...]
# Ctrl+C at the terminal (SIGINT) and SIGTERM (kill, timeout) go to the
# program alone, which quits as it would on a real display; then the screen
# stops and the folder made for it is removed. The status is the program's.
# A program still running 10 seconds after the first signal is killed at the
# next one.
set -uo pipefail

work="$(mktemp -d "${TMPDIR:-/tmp}/tidewisp-screen.XXXXXX")" || exit 1
screen=""
program=""
asked=""
caught=""

finish() {
  if [ -n "$screen" ]; then
    kill -TERM "$screen" 2>/dev/null
    wait "$screen" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT

forward() {
  caught=1
  if [ -z "$program" ]; then
    exit "$2"  # not started yet: nothing to hand the signal to
  fi
  if [ -n "$asked" ] && [ $((SECONDS - asked)) -ge 10 ]; then
    kill -KILL "$program" 2>/dev/null
  else
    kill -s "$1" "$program" 2>/dev/null
  fi
  asked="${asked:-$SECONDS}"
}
trap 'forward INT 130' INT
trap 'forward TERM 143' TERM
trap 'forward TERM 129' HUP

# The screen and the program each run in a session of their own, so that a
# signal to this script's process group (Ctrl+C, timeout) reaches neither:
# the screen outlives the program, and the program hears each signal once.
# Only the holder of the cookie in the private authority file may connect.
auth="$work/Xauthority"
cookie="$(mcookie)"
touch "$auth"
xauth -q -f "$auth" add :0 . "$cookie"
mkfifo "$work/display"
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -auth "$auth" \
  3>"$work/display" </dev/null >"$work/screen.log" 2>&1 &
screen=$!
number=""
read -r -t 30 number <"$work/display"
if [ -z "$number" ]; then
  echo "The virtual screen (Xvfb) did not start:" >&2
  cat "$work/screen.log" >&2
  exit 1
fi
xauth -q -f "$auth" add ":$number" . "$cookie"

# A command started in the background of a script ignores SIGINT; the
# program gets it back, so that it can quit on the one handed to it.
DISPLAY=":$number" XAUTHORITY="$auth" setsid env --default-signal=INT,QUIT "$@" </dev/null &
program=$!
while :; do
  caught=""
  wait "$program"
  status=$?
  [ -n "$caught" ] || break
done
exit "$status"
