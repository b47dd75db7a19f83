#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every file a run replaces is flushed before its new name takes the old
# one's place, and its folder is flushed after: a power cut leaves the old
# report or the new one, never an empty one. Watched through a preloaded shim
# that logs the calls in order.
set -euo pipefail
RUN=$1
SHIM=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export ZELMINOR_SYNC_LOG=$WORK/log
# The sanitizer build's runtime must come first; the shim only wraps libc.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
mkdir "$WORK/app"
LD_PRELOAD=$SHIM "$RUN" "$WORK/app"
fail=0
for target in reporting/superclix/stats.csv reporting/superclix/stats.html; do
    path=$WORK/app/$target
    folder=$(dirname "$path")
    # The last rename onto the target, the flush of the same file before it, the folder's after it.
    rename_line=$(grep -n " $path\$" "$ZELMINOR_SYNC_LOG" | grep ':rename ' | tail -1 | cut -d: -f1)
    if [ -z "$rename_line" ]; then echo "no rename onto $target"; fail=1; continue; fi
    inode=$(sed -n "${rename_line}p" "$ZELMINOR_SYNC_LOG" | cut -d' ' -f2)
    before=$(head -n "$((rename_line - 1))" "$ZELMINOR_SYNC_LOG" | grep -c "^flush $inode\$" || true)
    after=$(tail -n "+$((rename_line + 1))" "$ZELMINOR_SYNC_LOG" | grep -c "^flush-dir $folder\$" || true)
    if [ "$before" -lt 1 ]; then echo "$target: not flushed before its rename"; fail=1; fi
    if [ "$after" -lt 1 ]; then echo "$target: its folder not flushed after the rename"; fail=1; fi
done
if [ "$fail" -ne 0 ]; then cat "$ZELMINOR_SYNC_LOG"; exit 1; fi
echo "1 passed, 0 failed"
