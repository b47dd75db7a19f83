#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the build tree as it is (nothing is rebuilt) into the Debian package
# and the portable archive, and checks what each holds; Debian's lintian
# finds no error or warning in the package, and its manual page says what
# the packed program's --help says.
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
            ./usr/share/doc/$name/copyright \
            ./usr/share/doc/$name/changelog.Debian.gz \
            ./usr/share/man/man1/zelminor.1.gz; do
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
zcat "$out/deb/usr/share/doc/$name/changelog.Debian.gz" | head -n1 | grep -qF "$name ($release-1) " \
  || fail "the changelog's first entry is not version $release-1"

# Lintian, as Debian's tools see the package: no error, no warning. Lintian
# warns against running as root, so root runs it as nobody.
chmod 0755 "$out"
chmod 0644 "$deb"
lint=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 lintian --fail-on error,warning "$deb")
if [ "$(id -u)" -eq 0 ]; then
  lint=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups "${lint[@]}")
fi
# From $out: nobody may not reach the build folder (a checkout in a private folder).
(cd "$out" && "${lint[@]}") >"$out/lintian.log" 2>&1 || { cat "$out/lintian.log" >&2; fail "lintian"; }
if grep -E '^[EW]: ' "$out/lintian.log"; then fail "lintian found errors or warnings"; fi

# The manual page: rendered without a warning, and every option of the
# packed program's --help with its text in it.
manpage=$out/deb/usr/share/man/man1/zelminor.1.gz
MANWIDTH=1000 man -E UTF-8 --warnings -l "$manpage" >"$out/man.txt" 2>"$out/man.err" || fail "man can't show the manual page"
[ ! -s "$out/man.err" ] || { cat "$out/man.err" >&2; fail "the manual page renders with warnings"; }
tr -s ' \n' '  ' <"$out/man.txt" >"$out/man.flat"
released=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$out/deb/usr/share/metainfo/$id.metainfo.xml" | head -n1)
zcat "$manpage" | grep -q "^\.TH ZELMINOR 1 $released " || fail "the manual page's date is not the release's ($released)"
QT_QPA_PLATFORM=offscreen "$out/deb/usr/bin/zelminor" --help 2>/dev/null >"$out/help.txt" || fail "zelminor --help"
# One line per option: its spelling, a tab, its text (joined where --help wraps it).
awk '/^  -/ { if (o) print o "\t" t; sub(/^  /, ""); o = $0; sub(/  .*/, "", o); t = $0; sub(/^[^ ]+( [^ ]+)*  +/, "", t); next }
     /^      / && o { sub(/^ +/, ""); t = t " " $0; next }
     END { if (o) print o "\t" t }' "$out/help.txt" >"$out/options"
[ "$(wc -l <"$out/options")" -ge 5 ] || fail "no options read from --help: $(cat "$out/help.txt")"
while IFS=$'\t' read -r option text; do
  spelled=$(printf '%s' "$option" | tr -d '<>')
  grep -qF -- "$spelled $text" "$out/man.flat" || fail "the manual page lacks \"$spelled\" with \"$text\""
done <"$out/options"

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
