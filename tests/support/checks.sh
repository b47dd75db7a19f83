# SPDX-License-Identifier: GPL-3.0-or-later
# The command-line tests' checks, sourced after PROBE and WORK are set:
# `check NAME RESULT` counts a result (0 passes), `run ARGS...` runs the
# program and keeps rc, out and err, `wait_for_port FILE` waits until a
# server wrote its port.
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
