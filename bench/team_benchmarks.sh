#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# team_benchmarks.sh BUILD_DIR REPORT
#
# Starts a throw-away PostgreSQL 15 server in a temporary folder on
# 127.0.0.1 (as "nobody" when run as root), runs team_bench against it and
# prints its figures with the ratios to psql's \copy beside them.
set -euo pipefail
build=${1:?build folder}
report=${2:?report}
bin=/usr/lib/postgresql/15/bin
export PATH="$bin:$PATH"
dir=$(mktemp -d /tmp/zelminor-team-bench-XXXXXX)
run=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$dir"
  run=(runuser -u nobody --)
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cleanup() {
  (cd "$dir" && "${run[@]}" pg_ctl -D "$dir/data" -m fast -w stop >/dev/null 2>&1) || true
  rm -rf "$dir"
}
trap cleanup EXIT
(cd "$dir" && "${run[@]}" initdb -D "$dir/data" -U zelminor -A trust -E UTF8 --no-locale --no-sync >/dev/null)
(cd "$dir" && "${run[@]}" pg_ctl -D "$dir/data" -l "$dir/server.log" -w \
  -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c shared_buffers=256MB -c max_wal_size=4GB" start >/dev/null)
out=$("$build/bench/team_bench" --input "$report" --server "host=127.0.0.1 port=$port user=zelminor dbname=postgres")
echo "$out"
python3 - "$out" <<'PY'
import sys
v = dict(l.split(": ") for l in sys.argv[1].splitlines() if ": " in l)
f = {k: float(x) for k, x in v.items()}
for name, base, bar in (("first_push_s", "copy_in_s", 1.5), ("unchanged_push_s", "copy_in_s", 0.1),
                        ("changed_push_s", "copy_in_s", 0.2), ("first_read_s", "copy_out_s", 1.0)):
    r = f[name] / f[base]
    print(f"{name[:-2]}_vs_copy: {r:.2f} (bar {bar}) {'ok' if r <= bar else 'OVER'}")
PY
