#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An upward include fails twice: the compiler does not find it through a
# layer's include folder, and check_layers.py names it, also when it walks
# out with "../" or sits in a subfolder.
# Usage: layers_test.sh SOURCE_DIR BUILD_DIR CXX
set -euo pipefail
src=$1 build=$2 cxx=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

compiles() {  # layer header
  printf '#include "%s"\nint main() {}\n' "$2" >"$tmp/probe.cpp"
  "$cxx" -std=c++20 -fsyntax-only -I"$build/layers/$1" "$tmp/probe.cpp" 2>"$tmp/err"
}
compiles report report/Import.h || { echo "report/ can't include its own header:"; cat "$tmp/err"; fail=1; }
compiles history report/Import.h || { echo "history/ can't include report/:"; cat "$tmp/err"; fail=1; }
for upward in "report history/merge/Merge.h" "text http/HttpClient.h" "export run/ReportRun.h"; do
  set -- $upward
  if compiles "$1" "$2"; then echo "$1/ compiles an include of $2"; fail=1; fi
done

mkdir -p "$tmp/tree/report/sub" "$tmp/tree/run" "$tmp/tree/history"
echo '#include "../run/ReportRun.h"' >"$tmp/tree/report/A.cpp"
echo '#include "report/../history/X.h"' >"$tmp/tree/report/sub/B.h"
echo '#include "../../history/Y.h"' >"$tmp/tree/report/sub/C.cpp"
echo '#include <QString>' >"$tmp/tree/history/D.cpp"
echo '#include "../report/A.h"' >"$tmp/tree/run/ok.cpp"
echo '#include "history/merge/Merge.h"' >>"$tmp/tree/run/ok.cpp"
echo '#include "history/analysis/MappedColumn.h"' >"$tmp/tree/run/E.h"
python3 "$src/tools/check_layers.py" "$tmp/tree" >"$tmp/out" && { echo "check_layers.py passed a tree with upward includes"; fail=1; }
for expected in "report/A.cpp: report/ includes ../run/ReportRun.h" "report/sub/B.h: report/ includes report/../history/X.h" \
  "report/sub/C.cpp: report/ includes ../../history/Y.h" "history/D.cpp: the engine layer history/ includes the Qt header QString" \
  "run/E.h: run/ includes history/analysis/MappedColumn.h, private to history/"; do
  grep -qF "$expected" "$tmp/out" || { echo "not named: $expected"; fail=1; }
done
grep -q "run/ok.cpp" "$tmp/out" && { echo "a downward include was named"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { cat "$tmp/out"; echo "0 passed, 1 failed"; }
exit $fail
