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
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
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

# --- A report cut short by a NUL byte: said on stderr, nothing gone.
# 200 transactions, then the same with a NUL after line 101 (the header and
# 100 of them), from a service that sends whatever report.csv holds.
report() {  # nul-after-line (0: none)
    python3 -c '
import sys
nul = int(sys.argv[1])
lines = ["Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;"]
lines += ["%d;offen;2024-03-%02d;10:00;1,50;10,00;Shop;17;;;;;" % (100000 + i, i % 28 + 1) for i in range(1, 201)]
text = "".join(l + "\r\n" for l in lines).encode()
if nul:
    cut = len("".join(l + "\r\n" for l in lines[:nul]).encode())
    text = text[:cut] + b"\0" + text[cut:]
sys.stdout.buffer.write(text)' "$1" >"$WORK/report.csv"
}
python3 -c '
import http.server, sys
folder, port_file = sys.argv[1], sys.argv[2]
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = open(folder + "/report.csv", "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "text/csv; charset=windows-1252")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
open(port_file, "w").write(str(server.server_port))
server.serve_forever()' "$WORK" "$WORK/nul-port" &
PIDS+=($!)
wait_for_port "$WORK/nul-port"
export ZELMINOR_PROBE_BASE_URL=http://127.0.0.1:$(cat "$WORK/nul-port")
use_data_folder cut
report 0
run --download superclix --from 2024-03-01 --to 2024-03-31 --quiet
check "cut: the whole report first" $([ "$rc" -eq 0 ] && [ -z "$err" ]; echo $?)
report 101
run --download superclix --from 2024-03-01 --to 2024-03-31 --quiet
check "cut: exit 0" $([ "$rc" -eq 0 ]; echo $?)
check "cut: said on stderr" $([ "$err" = "Der Bericht enthielt ein NUL-Byte und wurde nach Zeile 101 abgeschnitten." ]; echo $?)
check "cut: the report file ends before the NUL" $([ "$(wc -l <"$WORK/cut/reporting/superclix/stats.csv")" = 101 ]; echo $?)
check "cut: stored, nothing gone" $([ "$(sqlite3 "$HISTORY" "SELECT group_concat(rows || ':' || gone_count, ' ') FROM downloads; SELECT count(*), count(gone_download) FROM transactions_current" | tr '\n' ' ')" = "200:0 100:0 200|0 " ]; echo $?)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
