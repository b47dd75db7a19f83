#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries the program without Superclix or Adcell accounts: starts the demo
# service (tools/demo_service.py) on a free port of 127.0.0.1, builds the
# program into build-demo/ with both networks' addresses pointed at it, and
# starts it. Any user name and password work. The service ends with the
# program. The demo's reports and accounts stay in build-demo/app/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

run=$(mktemp -d)
service=
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

python3 tools/demo_service.py --port-file "$run/port" --watch-pid $$ &
service=$!
for _ in $(seq 1 100); do
  [ -s "$run/port" ] && break
  kill -0 "$service" 2>/dev/null || { echo "the demo service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$run/port" ] || { echo "the demo service gave no port" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$run/port")"
echo "Demo service: $url"

cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELMINOR_BUILD_TESTS=OFF -DZELMINOR_BUILD_BENCH=OFF \
  -DSUPERCLIX_BASE_URL="$url" -DADCELL_BASE_URL="$url" -DAWIN_BASE_URL="$url" >/dev/null
cmake --build build-demo -j "$(nproc)" --target zelminor
build-demo/app/zelminor
