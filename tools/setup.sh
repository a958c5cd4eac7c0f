#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# nothing when they are all present already.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev patch clang libclang-rt-dev
  libsdl2-dev libepoxy-dev libopenal-dev libcurl4-openssl-dev zlib1g-dev
  libpng-dev libvorbis-dev libfreetype-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsfml-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  python3
)

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/as-root.sh"

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  tw_as_root "Installing the missing Debian packages" \
    "run tools/setup.sh once as root, or have these packages installed: ${missing[*]}"
  echo "Installing: ${missing[*]}"
  $AS_ROOT apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $AS_ROOT apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi

# Further set-up steps of the subsystems (each script is idempotent).
for step in "$here"/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
