#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary DESTDIR under /usr and checks what the
# desktop reads: the desktop file and the metainfo pass their validators,
# the icons are where the hicolor theme looks, and all of them carry the one
# application id.
# Usage: desktop_files_test.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
share=$root/usr/share

desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
[ -f "$desktop" ] || fail "no $desktop"
[ -f "$metainfo" ] || fail "no $metainfo"
desktop-file-validate "$desktop"
appstreamcli validate --no-net --strict "$metainfo"

for icon in scalable/apps/$id.svg 48x48/apps/$id.png 256x256/apps/$id.png; do
  [ -s "$share/icons/hicolor/$icon" ] || fail "no icon $icon"
done
for size in 48 256; do
  file "$share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" \
    || fail "the $size px icon is not a $size x $size PNG"
done

grep -qx "Icon=$id" "$desktop" || fail "desktop file names another icon"
grep -qx "Exec=zelminor" "$desktop" || fail "desktop file starts another program"
# The desktop starts the program by its application id (a click on a notice after the run).
grep -qx "DBusActivatable=true" "$desktop" || fail "desktop file is not D-Bus activatable"
grep -qx "Exec=/usr/bin/zelminor --dbus-service" "$share/dbus-1/services/$id.service" \
  || fail "the D-Bus service file starts another program"
grep -qx "Name=$id" "$share/dbus-1/services/$id.service" || fail "the D-Bus service file names another bus name"
grep -qx "Categories=Office;Finance;" "$desktop" || fail "desktop file categories"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo carries another id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launches another desktop file"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "metainfo license"
grep -q '<release version="0.1b"' "$metainfo" || fail "metainfo release"
# grep reads all: stopping at the first line (-q) would end strings by SIGPIPE, a failure under pipefail.
strings -el "$root/usr/bin/zelminor" | grep -x "$id" >/dev/null || fail "the program does not carry the desktop file name $id"

# The daily download's user units: the service starts the installed program.
units=$root/usr/lib/systemd/user
grep -qx "ExecStart=/usr/bin/zelminor --download %i --notify --quiet" "$units/zelminor-download@.service" \
  || fail "the service starts another program"
grep -qx "Persistent=true" "$units/zelminor-download@.timer" || fail "the timer is not persistent"
# Its documentation is a file the installation holds (man:NAME(SECTION) or file://PATH).
docs=$(sed -n 's/^Documentation=//p' "$units/zelminor-download@.service")
[ -n "$docs" ] || fail "the service names no documentation"
for doc in $docs; do
  case $doc in
    man:*) page=${doc#man:}; section=${page##*(}; section=${section%)}; page=${page%(*}
           [ -f "$share/man/man$section/$page.$section.gz" ] || fail "the service's $doc is not installed" ;;
    file://*) [ -f "$root${doc#file://}" ] || fail "the service's $doc is not installed" ;;
    *) fail "the service's documentation $doc is neither a manual page nor a file" ;;
  esac
done
# A user's manager has no network-online.target to order after or pull in.
if grep -nE "^[^#;].*network-online" "$units"/zelminor-download@.*; then fail "a user unit names network-online.target"; fi
# systemd-analyze checks that the program exists: an instance of each unit,
# pointed at the program in DESTDIR, is verified as the system would load it.
verify=$(mktemp -d)
sed "s|/usr/bin/zelminor|$root/usr/bin/zelminor|" "$units/zelminor-download@.service" >"$verify/zelminor-download@adcell.service"
cp "$units/zelminor-download@.timer" "$verify/zelminor-download@adcell.timer"
systemd-analyze verify --man=no "$verify/zelminor-download@adcell.timer" "$verify/zelminor-download@adcell.service" \
  || fail "systemd-analyze verify of the units"
rm -rf "$verify"

# An installed program carries no portable marker: its files go to the user's folder.
[ "$(ls "$root/usr/bin")" = "zelminor" ] || fail "bin/ holds more than the program: $(ls "$root/usr/bin")"
echo "desktop files of $id are valid"
