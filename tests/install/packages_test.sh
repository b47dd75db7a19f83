#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the build tree as it is (nothing is rebuilt) into the Debian package
# and the portable archive, and checks what each holds.
# Usage: packages_test.sh CPACK BUILD_DIR APP_ID PACKAGE_NAME RELEASE
set -euo pipefail
cpack=$1
build=$2
id=$3
name=$4
release=$5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$out" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log" >&2; fail "cpack"; }

deb=$out/${name}_${release}-1_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"

# Contents: the program, its desktop files, the license; no portable marker.
dpkg-deb -c "$deb" >"$out/deb.contents"
awk '{print $NF}' "$out/deb.contents" >"$out/deb.list"
for path in ./usr/bin/zelminor \
            ./usr/share/applications/$id.desktop \
            ./usr/share/metainfo/$id.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/$id.svg \
            ./usr/share/icons/hicolor/48x48/apps/$id.png \
            ./usr/share/icons/hicolor/256x256/apps/$id.png \
            ./usr/share/doc/$name/copyright; do
  grep -qxF "$path" "$out/deb.list" || fail "$path missing from the package"
done
if grep -q "portable" "$out/deb.list"; then fail "the package carries the portable marker"; fi
if grep -vE '^\./(usr(/.*)?)?$' "$out/deb.list" | grep -q .; then fail "files outside /usr"; fi
grep -q -- "^-rwxr-xr-x root/root .* \./usr/bin/zelminor$" "$out/deb.contents" || fail "program mode or owner"

# Control data: name, version, and the dependencies: libraries found by
# dpkg-shlibdeps plus what the program loads at run time.
[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$release-1" ] || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libsodium23 libssl3 libstdc++6 libc6 \
           qt6-qpa-plugins fonts-wine qt6-translations-l10n tzdata ca-certificates; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$dep" || fail "Depends lacks $dep: $depends"
done
dpkg-deb -I "$deb" >"$out/deb.info"
grep -q "Description: " "$out/deb.info" || fail "no description"
mkdir "$out/deb"
dpkg-deb -x "$deb" "$out/deb"
grep -q "GPL-3" "$out/deb/usr/share/doc/$name/copyright" || fail "copyright names no license"

# The portable archive: one folder with the program and its marker beside it.
tgz=$(ls "$out"/"$name"-"$release"-portable-*.tar.gz)
top=$(basename "$tgz" .tar.gz)
tar -tzf "$tgz" | sed 's|/$||' | sort >"$out/tgz.list"
printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/zelminor" "$top/zelminor.portable" | sort >"$out/tgz.expected"
# Some tar writers list the folder itself too.
grep -vxF "$top" "$out/tgz.list" | diff -u "$out/tgz.expected" - || fail "portable archive contents"
tar -xzf "$tgz" -C "$out"
[ -x "$out/$top/zelminor" ] || fail "portable program not executable"
cmp -s "$out/$top/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "portable LICENSE differs"
echo "packages: $(basename "$deb"), $(basename "$tgz")"
