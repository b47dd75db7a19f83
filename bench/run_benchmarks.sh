#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the floors and the benchmark interleaved, ROUNDS times, and prints the
# medians with their ratios. Other work on the machine moves absolute times
# by up to 2x; the ratios of one run are what to compare.
#
#   bench/run_benchmarks.sh REPORT.csv [BUILD_DIR] [ROUNDS]
#
# REPORT.csv: a stored report (Windows-1252), e.g. of 1 000 000 lines. Floors:
# reading the file (cat), writing a file of the HTML's size to the disk (dd with
# conv=fdatasync, as the program flushes it), fetching the report with curl from a server in another process.
# Figures: the engine (import, sizing, totals, HTML; fixed-width measurer, no
# Qt), the whole Superclix run (download from that server into the report file, import,
# sizing with the grid font, totals, HTML), the naive program.
# BASELINE="path/to/an/older/report_bench [another ...]" adds their engine
# figures for comparison. With window_bench built (the UI build), the window's
# figures too: click to table and summary shown (against the whole run), its
# memory idle, after the report and after a small one, and Ctrl+C of all rows.
# "html over the old file" is the HTML phase once more over the file it wrote,
# as in the window, where the previous run's HTML is always there.
# Run it under `taskset -c 0,1` for the two-core figures.
set -euo pipefail
FILE=$(realpath "$1")
BUILD=${2:-build}
ROUNDS=${3:-5}
BENCH=$(realpath "$BUILD/bench/report_bench")
NAIVE=$BUILD/bench/naive_report
WINDOW=$BUILD/bench/window_bench
WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
    if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# Every figure starts with no dirty pages waiting for the disk (sync, not
# timed): otherwise whatever runs after a 600 MB write pays for its writeback.
now() { date +%s%N; }
# On virtual machines whose freed memory goes back to the host, the first
# write of that size afterwards is several times slower than the next; a
# write of the HTML's size before each figure puts all in the same state.
settle() {
    sync
    if [ -n "${HTML_BLOCKS:-}" ]; then
        dd if=/dev/zero of="$WORK/settle" bs=1M count="$HTML_BLOCKS" status=none
        rm -f "$WORK/settle"
        sync
    fi
}
ms() { echo $(( ($2 - $1) / 1000000 )); }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

FILE_MIB=$(awk -v b="$(stat -c %s "$FILE")" 'BEGIN {printf "%.1f", b / 1048576}')
"$BENCH" --serve "$FILE" --port-fd 3 3>"$WORK/port" &
SERVER_PID=$!
for _ in $(seq 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
URL="http://127.0.0.1:$(head -1 "$WORK/port")/export/partner/exportstats303.php?id=1"
BASE_URL="http://127.0.0.1:$(head -1 "$WORK/port")"

# A first run gives the HTML's size and warms the page cache.
HTML_MIB=$("$BENCH" --input "$FILE" --fixed-measurer | sed -n 's/.*html: \([0-9.]*\) MiB.*/\1/p')
HTML_BLOCKS=$(awk -v m="$HTML_MIB" 'BEGIN {printf "%d", m + 0.5}')

declare -A T
add() { T[$1]="${T[$1]:-} $2"; }
# Runs a report_bench with --keep and times it; its files are removed after
# the clock stops, as the floors' and the naive program's are.
OUT=; ELAPSED=
timed() {
    local t0 t1
    settle; t0=$(now); OUT=$("$@" --keep 2>/dev/null); t1=$(now)
    ELAPSED=$(ms "$t0" "$t1")
    local kept; kept=$(echo "$OUT" | sed -n 's/^files kept in //p')
    if [ -n "$kept" ]; then rm -rf "$kept"; fi
}
for round in $(seq "$ROUNDS"); do
    settle; t0=$(now); cat "$FILE" >/dev/null; t1=$(now); add read "$(ms "$t0" "$t1")"
    settle; t0=$(now); dd if=/dev/zero of="$WORK/floor.html" bs=1M count="$HTML_BLOCKS" conv=fdatasync status=none; t1=$(now)
    add write "$(ms "$t0" "$t1")"; rm -f "$WORK/floor.html"
    if command -v curl >/dev/null; then
        settle; t0=$(now); curl -s -o /dev/null "$URL"; t1=$(now); add curl "$(ms "$t0" "$t1")"
    fi
    timed "$BENCH" --input "$FILE" --fixed-measurer
    add engine "$ELAPSED"; add engine_peak "$(echo "$OUT" | field engine_peak_mib)"
    settle; out=$("$BENCH" --input "$FILE" --fixed-measurer --replace-html); add html_replace "$(echo "$out" | field html_replace_ms)"
    timed "$BENCH" --input "$FILE" --url "$BASE_URL"
    add run "$ELAPSED"; add run_peak "$(echo "$OUT" | field run_peak_mib)"
    i=0
    for base in ${BASELINE:-}; do
        i=$((i + 1))
        timed "$base" --input "$FILE" --fixed-measurer
        add "baseline$i" "$ELAPSED"; add "baseline${i}_peak" "$(echo "$OUT" | field engine_peak_mib)"
    done
    if [ -x "$WINDOW" ]; then
        settle; out=$("$WINDOW" "$FILE" 2>/dev/null) || true
        for f in click_ms rss_idle_mib rss_report_mib rss_small_mib copy_peak_mib copy_text_mib copy_limit_mib; do
            add "window_$f" "$(echo "$out" | field "$f")"
        done
    fi
    if [ -x "$NAIVE" ]; then
        settle; t0=$(now); out=$("$NAIVE" "$FILE" "$WORK/naive.html"); t1=$(now); rm -f "$WORK/naive.html"
        add naive "$(ms "$t0" "$t1")"; add naive_peak "$(echo "$out" | field naive_peak_mib)"
    fi
    echo "round $round done" >&2
done

med() { echo ${T[$1]:-} | tr ' ' '\n' | grep . | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }
READ=$(med read); WRITE=$(med write); ENGINE=$(med engine); RUN=$(med run)
# An even number of rounds gives medians with a fraction: add them with awk.
sum() { awk -v a="$1" -v b="$2" 'BEGIN {print a + b}'; }
FLOOR=$(sum "$READ" "$WRITE")
echo "machine: $(nproc) cores available; report $FILE_MIB MiB, HTML $HTML_MIB MiB; medians of $ROUNDS rounds"
echo "floor read (cat)            $READ ms"
echo "floor write (dd, HTML size) $WRITE ms"
echo "engine                      $ENGINE ms   $(ratio "$ENGINE" "$FLOOR")x (read + write)   peak $(med engine_peak) MiB = $(ratio "$(med engine_peak)" "$FILE_MIB")x the report"
if [ -n "${T[curl]:-}" ]; then
    CURL=$(med curl)
    echo "floor curl                  $CURL ms"
    echo "whole run (grid font)       $RUN ms   $(ratio "$RUN" "$(sum "$CURL" "$WRITE")")x (curl + write)   peak $(med run_peak) MiB"
else
    echo "whole run (grid font)       $RUN ms   peak $(med run_peak) MiB (no curl for a floor)"
fi
echo "html over the old file      $(med html_replace) ms (the engine's html phase writes a new file)"
i=0
for base in ${BASELINE:-}; do
    i=$((i + 1))
    echo "baseline $base"
    echo "  engine                    $(med "baseline$i") ms   $(ratio "$(med "baseline$i")" "$ENGINE")x the engine   peak $(med "baseline${i}_peak") MiB"
done
if [ -n "${T[window_click_ms]:-}" ]; then
    echo "window: click to shown      $(med window_click_ms) ms   $(ratio "$(med window_click_ms)" "$RUN")x the whole run"
    echo "window: RSS idle $(med window_rss_idle_mib) MiB, after the report $(med window_rss_report_mib), after a small report $(med window_rss_small_mib)"
    echo "window: Ctrl+C peak $(med window_copy_peak_mib) MiB (text $(med window_copy_text_mib) MiB; idle + table + 2x text = $(med window_copy_limit_mib))"
fi
if [ -n "${T[naive]:-}" ]; then
    echo "naive program               $(med naive) ms   $(ratio "$(med naive)" "$ENGINE")x the engine   peak $(med naive_peak) MiB"
fi
