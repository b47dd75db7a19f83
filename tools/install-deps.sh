#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages the build, the program and the tests need,
# when any is missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev qt6-translations-l10n fonts-wine
  libboost-dev libssl-dev libsodium-dev zlib1g-dev
  libsqlite3-dev sqlite3 libxlsxwriter-dev
  libpq-dev postgresql
  clang-format
  libgtest-dev libgmock-dev
  tzdata
  nginx-light libnginx-mod-http-echo
  xvfb xauth x11-utils xdotool
  librsvg2-bin python3 python3-openpyxl python3-xlsxwriter
  dbus systemd
  dpkg-dev file desktop-file-utils appstream lintian man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
