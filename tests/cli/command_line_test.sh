#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command line as a process against the demo service on 127.0.0.1, with
# no display: each exit code with its output, the files and history it
# leaves, --export, and the desktop notice through a fake notification
# service on a private session bus.
set -uo pipefail
PROBE=$1
FAKE=$2
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
SERVICE_PID=
cleanup() {
    [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# As in a user session (Qt warns without one).
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR=$WORK/runtime
python3 "$SOURCE/tools/demo_service.py" --steady --port-file "$WORK/port" --watch-pid $$ &
SERVICE_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
export ZELMINOR_PROBE_APP_DIR=$WORK/app ZELMINOR_PROBE_KEYS=$WORK/keys
export ZELMINOR_PROBE_BASE_URL=http://127.0.0.1:$(cat "$WORK/port")
mkdir -p "$WORK/app"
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

run --download superclix --from 2024-03-01 --to 2024-03-31
check "no account: exit 2" $([ "$rc" -eq 2 ] && echo 0 || echo 1)
check "no account: says to download in the window" $(grep -q "Bitte einmal im Fenster" "$WORK/err"; echo $?)
check "no account: no files" $([ ! -e "$WORK/app/reporting/superclix/stats.csv" ] && echo 0 || echo 1)

run --download nirgendwo
check "unknown network: exit 2" $([ "$rc" -eq 2 ] && echo 0 || echo 1)
run --download superclix --to 2024-03-31 --days 3
check "--to with --days: exit 2" $([ "$rc" -eq 2 ] && echo 0 || echo 1)
run --help
check "--help in German" $([ "$rc" -eq 0 ] && grep -q "Zeigt diese Hilfe" "$WORK/out"; echo $?)
run --version
check "--version" $([ "$rc" -eq 0 ] && [ "$out" = "Ostrivane Zelminor v.0.1b" ]; echo $?)

ZELMINOR_PROBE_SAVE_ACCOUNT=anna:geheim "$PROBE"
run --download superclix --from 2024-03-01 --to 2024-03-31 --export "$WORK/bericht.xlsx"
check "download: exit 0" $([ "$rc" -eq 0 ] && echo 0 || { echo "$err" >&2; echo 1; })
check "download: the summary lines" $(printf '%s\n' "$out" | head -3 | diff - <(printf 'Analysezeitraum: 2024-03-01 bis 2024-03-31\nSuperclix\n---------\n') >/dev/null; echo $?)
check "download: the totals" $(printf '%s\n' "$out" | grep -q '^gesamte Provision: '; echo $?)
check "download: the changes line" $(printf '%s\n' "$out" | tail -1 | grep -Eq '^[0-9]+ neu \(.* €\) · 0 freigegeben \(0,00 €\) · 0 storniert \(0,00 €\)$'; echo $?)
check "download: report and HTML" $([ -s "$WORK/app/reporting/superclix/stats.csv" ] && [ -s "$WORK/app/reporting/superclix/stats.html" ]; echo $?)
rows=$(($(wc -l <"$WORK/app/reporting/superclix/stats.csv") - 1))
check "download: the history has every row" $([ "$(sqlite3 "$WORK/app/reporting/history.sqlite" "SELECT rows FROM downloads; SELECT count(*) FROM transactions_current" | tr '\n' ' ')" = "$rows $rows " ]; echo $?)
check "--export wrote a workbook" $(/usr/bin/python3 -c "import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); sys.exit(0 if wb.sheetnames[:2]==['Bericht','Änderungen'] else 1)" "$WORK/bericht.xlsx"; echo $?)

run --download superclix --from 2024-03-01 --to 2024-03-31 --quiet
check "--quiet: nothing on success" $([ "$rc" -eq 0 ] && [ -z "$out" ] && [ -z "$err" ]; echo $?)

# Another program holds the network's lock: exit 3, nothing changed.
before=$(sha256sum "$WORK/app/reporting/superclix/stats.csv")
flock "$WORK/app/reporting/superclix/.lock" "$PROBE" --download superclix --from 2024-03-01 --to 2024-03-02 >"$WORK/out" 2>"$WORK/err"
rc=$?
check "lock held: exit 3" $([ "$rc" -eq 3 ] && grep -q "Ein anderer Download dieses Netzwerks läuft gerade." "$WORK/err"; echo $?)
check "lock held: report unchanged" $([ "$(sha256sum "$WORK/app/reporting/superclix/stats.csv")" = "$before" ]; echo $?)
check "lock held: no download added" $([ "$(sqlite3 "$WORK/app/reporting/history.sqlite" "SELECT count(*) FROM downloads")" = 2 ]; echo $?)

# The service refuses: exit 1 with its German message.
ZELMINOR_PROBE_BASE_URL=http://127.0.0.1:1 run --download adcell --from 2024-03-01
check "refused connection: exit 1" $([ "$rc" -eq 1 ] && grep -q "Socket Error # 10061" "$WORK/err"; echo $?)

# Notices through a fake service on a private bus: one for a run with
# changes, none for a run without.
dbus-run-session -- bash -c '
    "$1" "$2/notices" & fake=$!
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.Notifications 2>/dev/null | grep -q true && break
        sleep 0.05
    done
    "$3" --download adcell --from 2024-03-01 --notify --quiet
    "$3" --download adcell --from 2024-03-01 --notify --quiet
    kill $fake' _ "$FAKE" "$WORK" "$PROBE"
check "notice: exactly one, for the run with changes" $([ "$(grep -c '^--$' "$WORK/notices" 2>/dev/null)" = 1 ]; echo $?)
check "notice: icon and text" $(sed -n 2p "$WORK/notices" | grep -qx 'io.github.ostrivane.Zelminor' && sed -n 3p "$WORK/notices" | grep -Eq '^Adcell: [0-9]+ neue Provisionen \(.* €\), 0 freigegeben, 0 storniert$'; echo $?)
check "notice: opens the changes" $(sed -n 5p "$WORK/notices" | grep -q '^default,Änderungen anzeigen$'; echo $?)

# A bare session without a notification service: the run works the same.
run --download adcell --from 2024-03-01 --notify --quiet
check "no notification service: exit 0, nothing said" $([ "$rc" -eq 0 ] && [ -z "$err" ]; echo $?)

# Awin: its windows through the demo's API, the joined answer stored, the
# history filled; a refused token fails with its message, the token in no output.
ZELMINOR_PROBE_SAVE_ACCOUNT=189069:demo-tok "$PROBE"
run --download awin --from 2024-01-01 --to 2024-03-15
check "awin: exit 0" $([ "$rc" -eq 0 ] && echo 0 || { echo "$err" >&2; echo 1; })
check "awin: the summary lines" $(printf '%s\n' "$out" | head -3 | diff - <(printf 'Analysezeitraum: 2024-01-01 bis 2024-03-15\nAwin\n----\n') >/dev/null; echo $?)
check "awin: totals per currency" $(printf '%s\n' "$out" | grep -q '^Provision gesamt (EUR): ' && printf '%s\n' "$out" | grep -q '^Provision gesamt (GBP): '; echo $?)
count=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))))" "$WORK/app/reporting/awin.json" 2>/dev/null)
check "awin: the joined answer and the history agree" $([ -n "$count" ] && [ "$count" -gt 60 ] && [ "$(sqlite3 "$WORK/app/reporting/history.sqlite" "SELECT rows FROM downloads WHERE network = 'awin'")" = "$count" ]; echo $?)
ZELMINOR_PROBE_SAVE_ACCOUNT=189069:abgelehnt "$PROBE"
before=$(sha256sum "$WORK/app/reporting/awin.json")
run --download awin --from 2024-01-01 --to 2024-03-15
check "awin: refused token, exit 1 with its message" $([ "$rc" -eq 1 ] && grep -q "Awin hat das API-Token abgelehnt" "$WORK/err"; echo $?)
check "awin: refused token, the answer kept" $([ "$(sha256sum "$WORK/app/reporting/awin.json")" = "$before" ]; echo $?)
check "awin: no header in any output" $(! grep -q "Bearer" "$WORK/err" "$WORK/out"; echo $?)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
