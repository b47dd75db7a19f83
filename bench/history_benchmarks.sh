#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The history's figures beside independent tools, interleaved over ROUNDS,
# medians and their ratios:
#   - sqlite3 .import of the report into a 13-column table with an index on
#     the order number (WAL, synchronous=NORMAL, 256 MiB cache), against
#     history_bench's first, unchanged and 1 %-changed merges;
#   - the analysis (analysis_ms) against one GROUP BY of month x status in
#     the sqlite3 shell over the same database;
#   - the export (export_bench) against Python's xlsxwriter (constant_memory)
#     writing the same cells, and the CSV against the HTML phase;
#   - the window's runs (window_bench) with the history against the same runs
#     without it: the first download, the same report again, and the report
#     with 1 % of its statuses changed.
#
#   bench/history_benchmarks.sh REPORT.csv [BUILD_DIR] [ROUNDS]
set -euo pipefail
FILE=$(realpath "$1")
BUILD=$(realpath "${2:-build}")
ROUNDS=${3:-3}
HERE=$(dirname "$(realpath "$0")")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b - a) / 1e9}'; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
record() { echo "$2" >>"$WORK/$1"; }
figure() { sed -n "s/^$1: //p" "$WORK/out"; }

cat >"$WORK/import.sql" <<SQL
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
PRAGMA cache_size=-262144;
CREATE TABLE r(c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12);
CREATE INDEX r_order ON r(c3);
.mode csv
.separator ;
.import '$FILE' r
SQL
MONTHLY="SELECT a.network, strftime('%Y-%m', t.day * 86400, 'unixepoch') AS m, t.status, count(*),
         sum(t.commission_cents), sum(t.revenue_cents) FROM transactions t JOIN accounts a ON a.id = t.account_id
         GROUP BY 1, 2, 3;"

for round in $(seq "$ROUNDS"); do
    rm -f "$WORK"/imp.sqlite*
    sync
    t0=$(now)
    sqlite3 "$WORK/imp.sqlite" <"$WORK/import.sql" >/dev/null
    t1=$(now)
    record import "$(secs "$t0" "$t1")"
    sync
    "$BUILD/bench/history_bench" --input "$FILE" --db "$WORK/h.sqlite" >"$WORK/out" 2>/dev/null
    for f in first_merge_s unchanged_merge_s changed_merge_s db_bytes merge_rss_delta_mib analysis_ms \
             analysis_first_ms; do
        v=$(figure $f)
        [ -n "$v" ] && record "$f" "$v"
    done
    t0=$(now)
    sqlite3 "$WORK/h.sqlite" "$MONTHLY" >/dev/null
    t1=$(now)
    record group_by_ms "$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", (b - a) / 1e6}')"
    sync
    "$BUILD/bench/export_bench" --input "$FILE" --out "$WORK/e.xlsx" >"$WORK/out"
    record xlsx_s "$(figure seconds)"
    record xlsx_peak "$(figure peak_mib)"
    /usr/bin/python3 "$HERE/xlsxwriter_reference.py" "$FILE" "$WORK/p.xlsx" >"$WORK/out"
    record python_xlsx_s "$(figure seconds)"
    "$BUILD/bench/export_bench" --input "$FILE" --out "$WORK/e.csv" >"$WORK/out"
    record csv_s "$(figure seconds)"
    "$BUILD/bench/report_bench" --input "$FILE" --fixed-measurer >"$WORK/out"
    record html_s "$(sed -n 's/^html *\([0-9.]*\) ms.*/\1/p' "$WORK/out" | awk '{print $1 / 1000}')"
    rm -f "$WORK"/e.xlsx "$WORK"/p.xlsx "$WORK"/e.csv
    if [ -x "$BUILD/bench/window_bench" ]; then
        for mode in with without; do
            flag=; [ "$mode" = without ] && flag=--no-history
            sync
            QT_QPA_PLATFORM=offscreen "$BUILD/bench/window_bench" $flag "$FILE" 2>/dev/null >"$WORK/out" || true
            line=$(grep '^result ' "$WORK/out" || true)
            for f in click_ms again_ms changed_ms; do
                v=$(echo "$line" | tr ' ' '\n' | sed -n "s/^$f=//p")
                [ -n "$v" ] && record "window_${mode}_$f" "$v"
            done
        done
    fi
    echo "round $round done" >&2
done

m() { median <"$WORK/$1"; }
CSV_BYTES=$(stat -c %s "$FILE")
IMPORT=$(m import)
echo "sqlite3 .import:       $IMPORT s"
echo "first merge:           $(m first_merge_s) s   ratio $(ratio "$(m first_merge_s)" "$IMPORT")  (goal <= 0.5)"
echo "unchanged re-merge:    $(m unchanged_merge_s) s   ratio $(ratio "$(m unchanged_merge_s)" "$IMPORT")  (goal <= 0.25)"
echo "1 % changed merge:     $(m changed_merge_s) s   ratio $(ratio "$(m changed_merge_s)" "$IMPORT")  (goal <= 0.3)"
echo "database / report:     $(ratio "$(m db_bytes)" "$CSV_BYTES")  (goal <= 1.5)"
echo "merge memory:          +$(m merge_rss_delta_mib) MiB  (goal <= 64)"
REPORT_MIB=$(awk -v b="$CSV_BYTES" 'BEGIN {printf "%.1f", b / 1048576}')
echo "XLSX export:           $(m xlsx_s) s, Python xlsxwriter $(m python_xlsx_s) s   ratio $(ratio "$(m xlsx_s)" "$(m python_xlsx_s)")  (goal <= 0.25)"
echo "XLSX peak memory:      $(m xlsx_peak) MiB for a $REPORT_MIB MiB report  (goal <= 1.3 x report + 64)"
echo "CSV export:            $(m csv_s) s, HTML phase $(m html_s) s   ratio $(ratio "$(m csv_s)" "$(m html_s)")  (goal <= 1.5)"
if [ -s "$WORK/window_with_click_ms" ] && [ -s "$WORK/window_without_click_ms" ]; then
    for f in click_ms again_ms changed_ms; do
        case $f in
        click_ms) what="first download:    " ;;
        again_ms) what="the same again:    " ;;
        changed_ms) what="1 % changed:       " ;;
        esac
        echo "window, $what $(m "window_with_$f") ms with the history, $(m "window_without_$f") ms without   ratio $(ratio "$(m "window_with_$f")" "$(m "window_without_$f")")  (goal <= 1.5)"
    done
fi
if [ -s "$WORK/analysis_ms" ]; then
    echo "analysis:              $(m analysis_ms) ms  (goal <= 150; the first, reading the rows: $(m analysis_first_ms) ms)"
    echo "sqlite3 GROUP BY:      $(m group_by_ms) ms   analysis / GROUP BY $(ratio "$(m analysis_ms)" "$(m group_by_ms)")"
fi
