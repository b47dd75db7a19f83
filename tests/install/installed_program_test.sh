#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed program keeps its files in the user's data folder: builds the
# program with both networks' addresses on the local demo service, installs
# it into a temporary DESTDIR under /usr, starts it under Xvfb as a user
# without special rights and with a fresh HOME, runs a Superclix and an
# Adcell download by clicking, and checks where the files went.
# Usage: installed_program_test.sh SOURCE_DIR PROBE_BUILD_DIR GENERATOR CXX
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

title="Ostrivane Zelminor v.0.1b"

if [ "${1:-}" = "--inner" ]; then
  # Runs on the virtual display as the test user.
  program=$2
  data=$HOME/.local/share/ostrivane-zelminor
  export QT_QPA_PLATFORM=xcb
  "$program" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  window=
  for _ in $(seq 1 100); do
    window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1) && [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window \"$title\" within 10 s"
  sleep 0.5
  # Window-relative points of the controls on the first tab (the menu bar
  # and the tab bar above them): a network's radio button, then "Download".
  # A run ends with the history's step after the HTML: input is dropped
  # until then, so the next click waits for the network's download in it.
  download() {
    local radio_y=$1 wait_for=$2 network=$3
    xdotool mousemove --window "$window" 142 "$radio_y" click 1
    sleep 0.3
    xdotool mousemove --window "$window" 238 81 click 1
    for _ in $(seq 1 300); do
      if [ -f "$wait_for" ] && [ "$(sqlite3 "$data/reporting/history.sqlite" \
           "SELECT count(*) FROM downloads WHERE network = '$network'" 2>/dev/null)" = 1 ]; then
        sleep 0.5
        return 0
      fi
      sleep 0.1
    done
    fail "no $wait_for and history entry within 30 s"
  }
  download 54 "$data/reporting/superclix/stats.html" superclix
  download 77 "$data/reporting/adcell/stats.html" adcell
  exit 0
fi

source_dir=$1
probe=$2
generator=$3
cxx=$4

work=$(mktemp -d)
service=
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"  # the test user reads the installed program from here

python3 "$source_dir/tools/demo_service.py" --port-file "$work/port" --log "$work/requests.log" &
service=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
[ -s "$work/port" ] || fail "the demo service gave no port"
url="http://127.0.0.1:$(cat "$work/port")"

# Unoptimised: only the program is built, and only the addresses differ
# from the real one.
cmake -S "$source_dir" -B "$probe" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  -DZELMINOR_BUILD_TESTS=OFF -DZELMINOR_BUILD_BENCH=OFF \
  -DSUPERCLIX_BASE_URL="$url" -DADCELL_BASE_URL="$url" -DAWIN_BASE_URL="$url" >/dev/null
cmake --build "$probe" -j "$(nproc)" --target zelminor >"$work/build.log" 2>&1 \
  || { cat "$work/build.log" >&2; fail "building the program"; }

root=$work/root
DESTDIR=$root cmake --install "$probe" --prefix /usr >/dev/null
program=$root/usr/bin/zelminor
(cd "$root" && find . | sort) >"$work/installed.before"

home=$work/home
cp "$0" "$work/inner.sh"  # the test user may not reach the checkout
mkdir -m 0700 "$home"
inner=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR -u DISPLAY -u XAUTHORITY
       HOME="$home" xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash "$work/inner.sh" --inner "$program")
if [ "$(id -u)" -eq 0 ]; then
  # Root may write /usr/bin; the program must not rely on that, so it runs as nobody.
  uid=$(id -u nobody) || fail "no user nobody"
  gid=$(id -g nobody)
  chown "$uid:$gid" "$home"
  setpriv --reuid="$uid" --regid="$gid" --clear-groups "${inner[@]}"
else
  "${inner[@]}"
fi

data=$home/.local/share/ostrivane-zelminor
for folder in "$home/.local" "$home/.local/share" "$data"; do
  [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder has mode $(stat -c %a "$folder"), not 700"
done
for file in reporting/superclix/stats.csv reporting/superclix/stats.html acc_safe/subba.txt \
            reporting/adcell/adcell.csv reporting/adcell/stats.html acc_safe/adcell.txt; do
  [ -s "$data/$file" ] || fail "no $file in the user's data folder"
done
head -n1 "$data/reporting/superclix/stats.csv" | grep -q "^Nummer;Status;" || fail "stats.csv is not the report"
tail -n1 "$data/reporting/adcell/adcell.csv" | grep -q "^Gesamt;" || fail "adcell.csv is not the report"
[ -f "$home/.config/ostrivane-zelminor/password.key" ] || fail "no password key in the user's configuration"
grep -q "GET /export/partner/exportstats303.php" "$work/requests.log" || fail "no Superclix request reached the service"
grep -q "GET /csv_affilistats.php" "$work/requests.log" || fail "no Adcell request reached the service"

# Nothing was written beside the installed program, nor anywhere else in its tree.
(cd "$root" && find . | sort) | diff -u "$work/installed.before" - || fail "the run changed the installed tree"
echo "the installed program keeps its files in $data"
