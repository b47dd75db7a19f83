#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Under Xvfb: the program's window waits for a server that never answers.
# During that run the progress dialog must show, a resize must be painted
# (the new area is not left black) and Escape must end the run.
# Usage: repaint_test.sh UI_STALLED_WINDOW UI_SCREENGRAB [PNG]
set -euo pipefail
harness=$1
grab=$2
png=${3:-}
title="Ostrivane Zelminor v.0.1b"
caption=$(basename "$harness")  # the progress dialog's, like the error box's

if [ -z "${ZELMINOR_XVFB_INNER:-}" ]; then
  export ZELMINOR_XVFB_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" bash "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb

dir=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }
# A shown window with that title; Qt's 1x1 group leader window, named after
# the program too, has no class.
shown() { xwininfo -root -tree | grep -qF "\"$1\": (\""; }
waitFor() {  # waitFor SECONDS COMMAND...
  local tries=$(( $1 * 10 )); shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

"$harness" "$dir" >"$dir/out" &
pid=$!
waitFor 10 grep -q '^download ' "$dir/out" || fail "the window did not appear"
read -r _ wx wy _ _ < <(grep '^window ' "$dir/out")
read -r _ dx dy < <(grep '^download ' "$dir/out")
wid=$(xdotool search --name "^${title//./\\.}\$" | head -n 1)

xdotool mousemove "$dx" "$dy" click 1
waitFor 5 shown "$caption" || fail "no progress dialog during the run"

xdotool windowsize "$wid" 1100 800
sleep 1
# Right of and below the old 748-pixel client area, away from the dialog.
"$grab" "$dir/shot.png" $((wx + 850)) $((wy + 450)) 200 300 || {
  [ -n "$png" ] && cp "$dir/shot.png" "$png"
  fail "the window did not paint after the resize"
}
[ -n "$png" ] && cp "$dir/shot.png" "$png"

xdotool key Escape
gone() { ! shown "$caption"; }
waitFor 2 gone || fail "Escape did not end the run"
kill -0 "$pid" || fail "the program ended"
echo "the window repainted during the run; Escape ended it"
