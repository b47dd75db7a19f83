#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages the build, the program and the tests need,
# when any is missing, and generates the German locale the tests run under a
# second time. Runs apt-get and locale-gen as root, or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev qt6-translations-l10n fonts-wine
  libboost-dev libssl-dev libsodium-dev zlib1g-dev
  libsqlite3-dev sqlite3 libxlsxwriter-dev libsimdjson-dev
  libpq-dev postgresql
  clang-format
  libgtest-dev libgmock-dev
  tzdata
  nginx-light libnginx-mod-http-echo
  xvfb xauth x11-utils xdotool
  librsvg2-bin python3 python3-openpyxl python3-xlsxwriter
  dbus systemd
  dpkg-dev file desktop-file-utils appstream lintian man-db
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# de_DE.UTF-8, as a German desktop has it: enabled in /etc/locale.gen (added
# where the file lacks the line) and generated, once.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -qE '^[# ]*de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    "${sudo[@]}" sed -i -E 's/^[# ]*(de_DE\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  else
    echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo[@]}" locale-gen >/dev/null
fi
