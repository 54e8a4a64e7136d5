#!/usr/bin/env bash
# Installs everything the suite needs to build, test and run, from Debian's packages.
# Idempotent: when every package is present it returns in seconds without touching apt.
set -euo pipefail

PACKAGES=(
  build-essential
  cmake
  ninja-build
  lld
  ccache
  pkg-config
  qt6-base-dev
  qt6-base-dev-tools
  qt6-websockets-dev
  qt6-svg-dev
  qt6-tools-dev
  qt6-tools-dev-tools
  qt6-documentation-tools
  qt6-image-formats-plugins
  libqt6svg6
  libqt6svgwidgets6
  libqcustomplot-dev
  libgdal-dev
  gdal-bin
  libgmt-dev
  gmt
  gmt-gshhg-low
  zlib1g-dev
  libssl-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libsqlite3-dev
  xvfb
  xauth
  xdotool
  poppler-utils
  unzip
  fonts-liberation
  fonts-dejavu-core
  dbus
  qtkeychain-qt6-dev
  libsecret-1-0
  gnome-keyring
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run this script as root to install them" >&2
    exit 1
  fi
  echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js and npm come with the machine image; Debian's own npm package conflicts with it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "setup: warning: node and npm are not on PATH; the web views' three.js bundle needs them" >&2
fi
echo "setup: all packages present"
