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
  strace
  unzip
  fonts-liberation
  fonts-dejavu-core
  dbus
  qtkeychain-qt6-dev
  libsecret-1-0
  gnome-keyring
  chromium
)

# The web views' three.js bundle is built with npm. Debian's nodejs and npm come in when there is
# no Node.js on PATH; an existing Node.js is left alone, as Debian's npm would conflict with its own.
if ! command -v node >/dev/null 2>&1; then
  PACKAGES+=(nodejs)
  command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  # A status read whole, not piped into grep -q: under pipefail the writer's SIGPIPE would fail it.
  if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) != "install ok installed" ]]; then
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

if command -v node >/dev/null 2>&1 && ! command -v npm >/dev/null 2>&1; then
  echo "setup: warning: node is on PATH without npm; install the npm of that Node.js (the web views' three.js bundle needs it)" >&2
fi
echo "setup: all packages present"
