#!/usr/bin/env bash
# Fetches Debian's AngelScript source package into a per-user cache outside the
# repository. The library is built from that source with our own patch (see
# script/angelscript/); Debian's prebuilt library is never linked.
# Idempotent: does nothing when the source is already unpacked.
set -euo pipefail

AS_VERSION="2.35.1"
CACHE_ROOT="${TW_ANGELSCRIPT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tidewisp/angelscript}"
SRC_DIR="$CACHE_ROOT/src"
STAMP="$SRC_DIR/.tidewisp-source-$AS_VERSION"

if [ -f "$STAMP" ]; then
  exit 0
fi

. "$(cd "$(dirname "$0")/.." && pwd)/as-root.sh"

# apt-get source needs dpkg-source.
if ! command -v dpkg-source >/dev/null 2>&1; then
  tw_as_root "Installing dpkg-dev (for the AngelScript source)" \
    "run tools/setup.sh once as root, or have this package installed: dpkg-dev"
  $AS_ROOT apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $AS_ROOT apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends dpkg-dev
fi

# Source entries mirroring the machine's own binary package sources, so the
# source package comes from wherever the binaries come from.
SRC_LIST_DIR=/etc/apt/sources.list.d
if ! grep -rqsE "^(Types:.*deb-src|deb-src )" "$SRC_LIST_DIR" /etc/apt/sources.list 2>/dev/null; then
  tw_as_root "Adding source entries (deb-src) to the package sources, for the AngelScript source package," \
    "run tools/setup.sh once as root, or have deb-src entries added for the machine's package sources"
  for f in "$SRC_LIST_DIR"/*.sources; do
    [ -f "$f" ] || continue
    grep -q "^Types:.*\bdeb\b" "$f" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" | $AS_ROOT tee "$SRC_LIST_DIR/tidewisp-src-$(basename "$f")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ] && grep -qE "^deb " /etc/apt/sources.list; then
    grep -E "^deb " /etc/apt/sources.list | sed -E 's/^deb /deb-src /' \
      | $AS_ROOT tee "$SRC_LIST_DIR/tidewisp-src.list" >/dev/null
  fi
  $AS_ROOT apt-get -o DPkg::Lock::Timeout=900 update
fi

mkdir -p "$CACHE_ROOT"
work="$(mktemp -d "$CACHE_ROOT/.as-fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The source is unpacked without building, so no build dependencies are needed.
if ! (cd "$work" && apt-get source --only-source angelscript >"$work/.log" 2>&1); then
  cat "$work/.log" >&2
  echo "angelscript.sh: apt-get source angelscript failed" >&2
  exit 1
fi

unpacked="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "angelscript-${AS_VERSION}*" | head -n 1)"
if [ -z "$unpacked" ] || [ ! -f "$unpacked/angelscript/include/angelscript.h" ]; then
  echo "angelscript.sh: unexpected source layout in $work" >&2
  exit 1
fi

mkdir -p "$CACHE_ROOT"
rm -rf "$SRC_DIR.new"
mv "$unpacked" "$SRC_DIR.new"
touch "$SRC_DIR.new/.tidewisp-source-$AS_VERSION"
rm -rf "$SRC_DIR"
mv "$SRC_DIR.new" "$SRC_DIR"
echo "AngelScript $AS_VERSION source ready in $SRC_DIR"
