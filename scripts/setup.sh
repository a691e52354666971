#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the project needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libboost-system-dev libboost-thread-dev libboost-date-time-dev
  libtinyxml-dev liboscpack-dev
  libwxgtk3.2-dev libxrandr-dev libevdev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  gnuplot-nox
  liblo-tools xvfb xdotool x11-utils
  iproute2 util-linux procps
  libsystemd-dev
  gettext locales wx3.2-i18n imagemagick
  fonts-wqy-zenhei  # the Chinese texts of SkyPlateConfig (the smaller of the CJK fonts that render them)
  openbox           # the full-screen dialogs' Escape tests with a window manager
  lintian mmdebstrap systemd-container
  prometheus-cpp-dev prometheus curl
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
