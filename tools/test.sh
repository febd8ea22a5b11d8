#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
build=${TREVANE_BUILD_DIR:-build/sanitize}
generator=()
[[ -f $build/CMakeCache.txt ]] || generator=(-G Ninja)
# Line tables are all the sanitizers' reports need; full debug information at -O1 (variable
# tracking) would cost a good part of the build.
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DTREVANE_SANITIZE=ON \
      -DTREVANE_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
cmake --build "$build" --parallel "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
