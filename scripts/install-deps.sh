#!/usr/bin/env bash
# Installs the Debian 12 packages Brackenfall needs to build, run and test.
# Idempotent: does nothing (and stays quiet) when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev libphysfs-dev libenet-dev rapidjson-dev libglm-dev python3-dev
  libglfw3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri
  libopenal-dev libvorbis-dev libfreetype-dev libftgl-dev libstb-dev libsoil-dev
  fonts-dejavu-core
  fonts-dotgothic16
  xvfb xauth procps
  imagemagick xdotool
  clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
