#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The history's faults as the command line meets them, against services on
# 127.0.0.1: a history damaged between two downloads, and a report whose
# text a NUL byte cuts short.
set -uo pipefail
PROBE=$1
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR=$WORK/runtime
passed=0
failed=0
check() {  # name, condition result
    if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}
run() {  # args...: sets rc, out, err
    "$PROBE" "$@" >"$WORK/out" 2>"$WORK/err"
    rc=$?
    out=$(cat "$WORK/out")
    err=$(cat "$WORK/err")
}
wait_for_port() {  # file
    for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.05; done
}
use_data_folder() {  # name: a fresh data folder with the account saved
    export ZELMINOR_PROBE_APP_DIR=$WORK/$1 ZELMINOR_PROBE_KEYS=$WORK/keys
    mkdir -p "$WORK/$1"
    ZELMINOR_PROBE_SAVE_ACCOUNT=anna:geheim "$PROBE"
    HISTORY=$WORK/$1/reporting/history.sqlite
}

# --- A history damaged between two downloads: moved aside, a new one begun.
# The demo service moves statuses on with every download, so the second
# report differs from the first (and the merge has to read the stored rows).
python3 "$SOURCE/tools/demo_service.py" --port-file "$WORK/demo-port" --watch-pid $$ &
PIDS+=($!)
wait_for_port "$WORK/demo-port"
export ZELMINOR_PROBE_BASE_URL=http://127.0.0.1:$(cat "$WORK/demo-port")
use_data_folder damaged
run --download superclix --from 2024-03-01 --to 2024-03-31 --quiet
check "damaged: the first download" $([ "$rc" -eq 0 ] && [ -s "$HISTORY" ]; echo $?)
# Every page of the transactions below their root: the file still opens,
# the merge finds the damage when it reads the stored rows.
page_size=$(sqlite3 "$HISTORY" "PRAGMA page_size")
pages=$(sqlite3 "$HISTORY" "SELECT pageno FROM dbstat WHERE name = 'transactions' AND pageno <> (SELECT rootpage FROM sqlite_schema WHERE name = 'transactions')")
check "damaged: the transactions span pages to damage" $([ -n "$pages" ]; echo $?)
for page in $pages; do
    head -c "$page_size" /dev/zero | tr '\0' 'X' | dd of="$HISTORY" bs="$page_size" seek=$((page - 1)) conv=notrunc status=none
done
damaged_sum=$(sha256sum <"$HISTORY")
run --download superclix --from 2024-03-01 --to 2024-03-31 --quiet
check "damaged: exit 0" $([ "$rc" -eq 0 ] && echo 0 || { echo "rc $rc: $err" >&2; echo 1; })
aside=$(cd "$(dirname "$HISTORY")" && ls -d history.sqlite.beschädigt-* 2>/dev/null)
check "damaged: one file moved aside by its name" $([ "$(printf '%s\n' "$aside" | grep -cE '^history\.sqlite\.beschädigt-[0-9]{8}-[0-9]{6}$')" = 1 ]; echo $?)
check "damaged: the moved-aside file is the damaged one" $([ "$(sha256sum <"$(dirname "$HISTORY")/$aside")" = "$damaged_sum" ]; echo $?)
check "damaged: the message names it" $([ "$err" = "Die Verlaufsdatenbank war beschädigt. Sie wurde als \"$aside\" beiseitegelegt, und ein neuer Verlauf wurde begonnen." ]; echo $?)
rows=$(($(wc -l <"$WORK/damaged/reporting/superclix/stats.csv") - 1))
check "damaged: the new history holds the second download" $([ "$(sqlite3 "$HISTORY" "PRAGMA integrity_check; SELECT count(*), sum(rows) FROM downloads; SELECT count(*) FROM transactions_current" | tr '\n' ' ')" = "ok 1|$rows $rows " ]; echo $?)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
