#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The team database as the command line sets it up and pushes to it: a real
# PostgreSQL server and the demo service, both on 127.0.0.1.
set -uo pipefail
PROBE=$1
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
PG_BIN=${2:-/usr/lib/postgresql/15/bin}
WORK=$(mktemp -d)
PIDS=()
as_server=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$WORK"
    chmod 755 "$WORK"
    as_server=(runuser -u nobody --)
fi
pg() {  # pg_ctl ARGS..., as the server's user, from a folder it may enter
    (cd "$WORK" && "${as_server[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg" "$@" >/dev/null 2>&1)
}
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    pg -m immediate stop
    rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -m 700 "$WORK/runtime" "$WORK/keys"
export XDG_RUNTIME_DIR=$WORK/runtime
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$WORK" && "${as_server[@]}" "$PG_BIN/initdb" -D "$WORK/pg" -U zelminor -A trust -E UTF8 --no-locale --no-sync >/dev/null)
start_server() { pg -l "$WORK/pg.log" -w -o "-p $port -k $WORK -c listen_addresses=127.0.0.1 -c fsync=off" start; }
start_server
CONN="host=127.0.0.1 port=$port user=zelminor dbname=postgres"
server() { "$PG_BIN/psql" -X -q -A -t -v ON_ERROR_STOP=1 "$CONN" -c "$1" 2>&1; }

python3 "$SOURCE/tools/demo_service.py" --port-file "$WORK/demo-port" --watch-pid $$ &
PIDS+=($!)
wait_for_port "$WORK/demo-port"
export ZELMINOR_PROBE_BASE_URL=http://127.0.0.1:$(cat "$WORK/demo-port")
export ZELMINOR_PROBE_APP_DIR=$WORK/data ZELMINOR_PROBE_KEYS=$WORK/keys
mkdir -p "$WORK/data"
ZELMINOR_PROBE_SAVE_ACCOUNT=anna:geheim "$PROBE"
HISTORY=$WORK/data/reporting/history.sqlite
download() { run --download superclix --from 2024-03-01 --to 2024-03-31 --quiet; }

# --- A string with a password: refused, nothing stored.
for with_password in "$CONN password=geheim" "postgresql://zelminor:geheim@127.0.0.1:$port/postgres"; do
    run --team "$with_password"
    check "password: exit 2 ($with_password)" $([ "$rc" -eq 2 ]; echo $?)
    check "password: advice to use ~/.pgpass" $(grep -q '~/.pgpass' <<<"$err"; echo $?)
    check "password: nothing stored" $([ ! -e "$WORK/data/team.conf" ]; echo $?)
done

# --- Set up after a download without it: the history goes to the server.
download
check "before: a download without a team database" $([ "$rc" -eq 0 ] && [ -z "$err" ]; echo $?)
run --team "$CONN"
check "set up: exit 0" $([ "$rc" -eq 0 ] || echo "rc $rc: $err" >&2; [ "$rc" -eq 0 ]; echo $?)
check "set up: team.conf holds the string, mode 0600" $([ "$(cat "$WORK/data/team.conf")" = "$CONN" ] && [ "$(stat -c %a "$WORK/data/team.conf")" = 600 ]; echo $?)
check "set up: a computer id" $(grep -qE '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$' "$WORK/data/computer-id"; echo $?)
check "set up: the history pushed" $([ "$(server "SELECT count(*) FROM zelminor.downloads")" = 1 ]; echo $?)

# --- The server away: the download waits, one line on stderr, exit 0.
pg -m fast -w stop
download
check "away: exit 0" $([ "$rc" -eq 0 ]; echo $?)
check "away: one line on stderr" $([ "$(wc -l <"$WORK/err")" = 1 ] && grep -q '^1 Download wartet auf die Team-Datenbank' <<<"$err"; echo $?)
run --team-status
check "away: --team-status lists it" $(grep -q '^Wartende Downloads: 1$' <<<"$out" && grep -q '^  Superclix anna, ' <<<"$out"; echo $?)
start_server
download
check "back: both go, once each" $([ "$rc" -eq 0 ] && [ -z "$err" ] && [ "$(server "SELECT count(*), count(DISTINCT local_id) FROM zelminor.downloads")" = "3|3" ]; echo $?)
check "back: the server's transactions are the local ones" $([ "$(server "SELECT count(*), sum(commission_cents) FROM zelminor.transactions_current")" = "$(sqlite3 "$HISTORY" "SELECT count(*), sum(commission_cents) FROM transactions_current")" ]; echo $?)
run --team-status
check "back: nothing waits" $(grep -q '^Wartende Downloads: 0$' <<<"$out" && grep -q '^Letzte Übertragung: 20' <<<"$out"; echo $?)

# --- Off: the setting goes, the server's data stays.
run --team-off
check "off: team.conf removed" $([ "$rc" -eq 0 ] && [ ! -e "$WORK/data/team.conf" ]; echo $?)
check "off: the server keeps its data" $([ "$(server "SELECT count(*) FROM zelminor.downloads")" = 3 ]; echo $?)
download
check "off: a download pushes nothing" $([ "$rc" -eq 0 ] && [ -z "$err" ] && [ "$(server "SELECT count(*) FROM zelminor.downloads")" = 3 ]; echo $?)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
