#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program on a virtual X display, waits for its window with
# the program's title, then ends it.
# Usage: smoke_test.sh ZELMINOR [SCREENGRAB PNG]  (the last two save a screenshot)
set -euo pipefail
program=$1
grab=${2:-}
png=${3:-}
title="Ostrivane Zelminor v.0.1b"

if [ -z "${ZELMINOR_SMOKE_INNER:-}" ]; then
  export ZELMINOR_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  if xwininfo -root -tree | grep -qF "\"$title\""; then
    if [ -n "$grab" ] && [ -n "$png" ]; then
      sleep 1  # let the window paint before the picture
      "$grab" "$png"
    fi
    echo "window \"$title\" appeared"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window appeared" >&2; exit 1; }
  sleep 0.1
done
echo "no window \"$title\" within 10 s" >&2
exit 1
