# Sourced by the set-up scripts: how this user runs a command as root.
#   tw_as_root "<what needs root>" "<what to do otherwise>"
# Sets AS_ROOT to nothing (root already) or to sudo (when sudo lets this user
# run commands; it may ask for the password at a terminal). Otherwise it says
# in one sentence what is missing and what to do, and exits with status 1.
tw_as_root() {
  AS_ROOT=""
  if [ "$(id -u)" -eq 0 ]; then
    return 0
  fi
  local why
  if command -v sudo >/dev/null 2>&1; then
    if sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v 2>/dev/null; }; then
      AS_ROOT="sudo"
      return 0
    fi
    why="sudo does not let $(id -un) do that here"
  else
    why="sudo is not installed"
  fi
  echo "$1 needs root, and $why: $2." >&2
  exit 1
}
