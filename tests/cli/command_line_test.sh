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
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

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
check "download: the changes line" $(printf '%s\n' "$out" | tail -1 | grep -Eq '^[0-9]+ neu \(.* €\) · 0 freigegeben \(0,00 €\) · 0 storniert \(0,00 €\) · 0 Betrag geändert · 0 entfallen$'; echo $?)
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

# Faulty arguments are refused before any request: the service address here
# refuses connections, so a request would end with exit 1.
mkdir "$WORK/ordner.xlsx"
touch "$WORK/datei"
while IFS='|' read -r message args; do
    ZELMINOR_PROBE_BASE_URL=http://127.0.0.1:1 run $args
    check "refused before any request: $args" $([ "$rc" -eq 2 ] && grep -qF -- "$message" "$WORK/err"; echo $?)
done <<EOF
Der Zeitraum endet vor seinem Beginn: 2024-03-31 bis 2024-03-01.|--download superclix --from 2024-03-31 --to 2024-03-01
Der Zeitraum endet vor seinem Beginn: 2999-01-01 bis |--download adcell --from 2999-01-01
--download ist mehr als einmal angegeben.|--download superclix --download adcell
--from ist mehr als einmal angegeben.|--download superclix --from 2024-03-01 --from 2024-03-02
hat keine bekannte Endung. Exportiert wird als .xlsx (Excel) oder .csv.|--download adcell --export $WORK/bericht.pdf
Den Ordner gibt es nicht.|--download adcell --export $WORK/nirgends/bericht.xlsx
Das ist kein Ordner.|--download adcell --export $WORK/datei/bericht.csv
kann nicht geschrieben werden: Unter diesem Namen gibt es einen Ordner.|--download adcell --export $WORK/ordner.xlsx
EOF

# Without XDG_RUNTIME_DIR (cron, env -i) a quiet run says nothing.
env -i TMPDIR="$WORK" ZELMINOR_PROBE_APP_DIR="$WORK/app" ZELMINOR_PROBE_KEYS="$WORK/keys" \
    ZELMINOR_PROBE_BASE_URL="$ZELMINOR_PROBE_BASE_URL" "$PROBE" --download superclix --from 2024-03-01 --to 2024-03-31 \
    --notify --quiet >"$WORK/out" 2>"$WORK/err"
check "no XDG_RUNTIME_DIR: --quiet says nothing" $([ $? -eq 0 ] && [ ! -s "$WORK/out" ] && [ ! -s "$WORK/err" ]; echo $?)

# The history can't be written (here: a folder in its place): exit 4, and
# the summary of the report that was stored all the same.
mkdir -p "$WORK/app-nohistory/reporting/history.sqlite"
ZELMINOR_PROBE_APP_DIR=$WORK/app-nohistory ZELMINOR_PROBE_SAVE_ACCOUNT=anna:geheim "$PROBE"
ZELMINOR_PROBE_APP_DIR=$WORK/app-nohistory run --download superclix --from 2024-03-01 --to 2024-03-31
check "no history: exit 4 with its message" $([ "$rc" -eq 4 ] && grep -q "nicht in den Verlauf übernommen" "$WORK/err"; echo $?)
check "no history: the summary of the stored report" $(printf '%s\n' "$out" | head -3 | diff - <(printf 'Analysezeitraum: 2024-03-01 bis 2024-03-31\nSuperclix\n---------\n') >/dev/null && [ -s "$WORK/app-nohistory/reporting/superclix/stats.csv" ]; echo $?)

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
check "notice: icon and text" $(sed -n 2p "$WORK/notices" | grep -qx 'io.github.ostrivane.Zelminor' && sed -n 3p "$WORK/notices" | grep -Eq '^Adcell: [0-9.]+ neue Provisionen \(.* €\), 0 freigegeben, 0 storniert$'; echo $?)
check "notice: a click opens the program on its changes" $(sed -n 5,6p "$WORK/notices" | tr '\n' '|' | grep -qx 'default,Änderungen anzeigen|io.github.ostrivane.Zelminor|'; echo $?)

# The run ends once the notice is handed over, whatever the service does
# with it afterwards; where the desktop offers org.gtk.Notifications the
# notice names the action a click activates. Each run on a fresh data folder,
# so that each has changes to tell.
notice_run() {  # mode [name]: sets rc; leaves notices-NAME and ended-NAME (NAME: the mode)
    local name=${2:-$1}
    mkdir -p "$WORK/app-$name"
    ZELMINOR_PROBE_APP_DIR=$WORK/app-$name ZELMINOR_PROBE_SAVE_ACCOUNT=anna:geheim "$PROBE"
    ZELMINOR_PROBE_APP_DIR=$WORK/app-$name dbus-run-session -- bash -c '
        "$1" "$2/notices-$5" "$4" & fake=$!
        for _ in $(seq 100); do
            dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
                string:org.freedesktop.Notifications 2>/dev/null | grep -q true && break
            sleep 0.05
        done
        timeout 20 "$3" --download adcell --from 2024-03-01 --notify --quiet
        rc=$?
        date +%s%3N >"$2/ended-$5"
        kill $fake
        exit $rc' _ "$FAKE" "$WORK" "$PROBE" "$1" "$name"
    rc=$?
}
for mode in at-once later never; do
    notice_run $mode
    notified=$(grep -Ex '[0-9]{13}' "$WORK/notices-$mode" | head -1)
    check "notice closed $mode: exit 0" $([ "$rc" -eq 0 ]; echo $?)
    check "notice closed $mode: the run ends within 2 s of it" \
        $([ -n "$notified" ] && [ $(($(cat "$WORK/ended-$mode") - notified)) -lt 2000 ]; echo $?)
done
notice_run gtk
check "org.gtk.Notifications: the notice names the changes action" $(head -8 "$WORK/notices-gtk" | tr '\n' '|' | grep -Eqx 'gtk\|io\.github\.ostrivane\.Zelminor\|aenderungen-adcell\|Adcell: [0-9.]+ neue Provisionen \(.* €\), 0 freigegeben, 0 storniert\|app\.aenderungen\|adcell\|[0-9]+\|--\|'; echo $?)
notice_run gtk-refuses
check "org.gtk.Notifications refused: the notice goes to org.freedesktop.Notifications" $([ "$rc" -eq 0 ] && sed -n 5p "$WORK/notices-gtk-refuses" | grep -qx 'default,Änderungen anzeigen'; echo $?)
# A portable copy's notice opens nothing: the desktop would start the installed program, with other files.
ZELMINOR_PROBE_PORTABLE=1 notice_run gtk portable
check "portable copy: a notice without click or desktop entry" $(sed -n '1p;5,6p' "$WORK/notices-portable" | tr '\n' '|' | grep -qx 'Ostrivane Zelminor|||'; echo $?)

# The desktop's click after the run: ActivateAction on the application id
# starts the window through the D-Bus service file and shows "Änderungen" of
# the network; a second start hands its request to that window and ends.
mkdir -p "$WORK/services"
sed "s|@ZELMINOR_BIN@|$PROBE|" "$SOURCE/data/io.github.ostrivane.Zelminor.service.in" \
    >"$WORK/services/io.github.ostrivane.Zelminor.service"
cat >"$WORK/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$WORK</listen>
  <servicedir>$WORK/services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
ZELMINOR_PROBE_WINDOW_LOG=$WORK/window dbus-run-session --config-file="$WORK/bus.conf" -- bash -c '
    app=(--dest io.github.ostrivane.Zelminor --object-path /io/github/ostrivane/Zelminor)
    gdbus call --session "${app[@]}" --method org.freedesktop.Application.ActivateAction \
        aenderungen "[<\"adcell\">]" "{}" >/dev/null
    for _ in $(seq 200); do [ -s "$1/window" ] && break; sleep 0.05; done
    timeout 20 "$2" --changes superclix; echo "second start: $?" >"$1/second"
    for _ in $(seq 200); do [ "$(cat "$1/window" 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.05; done
    gdbus call --session "${app[@]}" --method org.freedesktop.Application.ActivateAction \
        nirgendwo "[]" "{}" >/dev/null 2>&1; echo "unknown action: $?" >>"$1/second"
    kill "$(head -1 "$1/window" | cut -d"|" -f1)" 2>/dev/null' _ "$WORK" "$PROBE"
window_pid=$(head -1 "$WORK/window" | cut -d'|' -f1)
check "ActivateAction starts the window on \"Änderungen\" of the network" \
    $([ "$(head -1 "$WORK/window")" = "$window_pid|Änderungen|adcell" ]; echo $?)
check "a second start raises that window on its request and ends" \
    $([ "$(sed -n 2p "$WORK/window")" = "$window_pid|Änderungen|superclix" ] && grep -qx "second start: 0" "$WORK/second"; echo $?)
check "an unknown action is refused" $(grep -qx "unknown action: 1" "$WORK/second"; echo $?)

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
# The answer's currencies and payment reach the history's public view.
awin_sql() { sqlite3 "$WORK/app/reporting/history.sqlite" "$1"; }
check "awin: currencies and payment in transactions_current" $([ "$(awin_sql "SELECT count(DISTINCT currency) > 1, count(paid) > 0, count(payment_id) > 0 FROM transactions_current WHERE network = 'awin'")" = "1|1|1" ]; echo $?)
check "awin: as many in each currency as the answer" $(diff <(awin_sql "SELECT currency, count(*) FROM transactions_current WHERE network = 'awin' GROUP BY 1 ORDER BY 1") <(python3 -c "
import json,sys,collections
c=collections.Counter(t['commissionAmount']['currency'] for t in json.load(open(sys.argv[1])))
print('\n'.join(f'{k}|{v}' for k,v in sorted(c.items())))" "$WORK/app/reporting/awin.json") >/dev/null; echo $?)
ZELMINOR_PROBE_SAVE_ACCOUNT=189069:abgelehnt "$PROBE"
before=$(sha256sum "$WORK/app/reporting/awin.json")
run --download awin --from 2024-01-01 --to 2024-03-15
check "awin: refused token, exit 1 with its message" $([ "$rc" -eq 1 ] && grep -q "Awin hat das API-Token abgelehnt" "$WORK/err"; echo $?)
check "awin: refused token, the answer kept" $([ "$(sha256sum "$WORK/app/reporting/awin.json")" = "$before" ]; echo $?)
check "awin: no header in any output" $(! grep -q "Bearer" "$WORK/err" "$WORK/out"; echo $?)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
