#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: once normally (with the window's
# tests offscreen and under Xvfb), once more from the same build under the
# German locale, once for the engine with the address and
# undefined-behaviour sanitizers. Warnings fail the build, and so does code
# that clang-format would change.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# install-deps.sh brings clang-format: a missing one fails the check.
command -v clang-format >/dev/null || { echo "clang-format is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMINOR_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

# The same build's tests once more as a German desktop runs the program: its
# locale in the environment, which the test programs (like the program
# itself) put into the C library, LC_NUMERIC included. Not the packaging's,
# nor the generated million-line report's: neither depends on it. A locale
# that isn't there stops the run here and in every engine test program.
locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$' ||
  { echo "The locale de_DE.UTF-8 is missing (tools/install-deps.sh generates it)" >&2; exit 1; }
LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 ZELMINOR_TEST_LOCALE=de_DE.UTF-8 \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 -LE install -E '^GeneratedReport\.'

# Sanitized engine build; any report fails the run.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELMINOR_SANITIZE=ON -DZELMINOR_WERROR=ON \
  -DZELMINOR_BUILD_UI=OFF -DZELMINOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600
