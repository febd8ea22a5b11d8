#!/bin/sh
# Runs one fuzz target for a while: tools/fuzz.sh TARGET SECONDS (TARGET as in fuzz/fuzz_TARGET.cpp).
# The targets remove their scratch folders when they end.
# Configures a clang libFuzzer build in build/fuzz, then fuzzes from the target's seed corpus;
# new inputs go to build/fuzz/corpus/TARGET, findings to build/fuzz/findings/TARGET.
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 TARGET SECONDS" >&2
    exit 2
fi
target=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTREVANE_FUZZ=ON -DTREVANE_SANITIZE=ON >/dev/null
cmake --build "$build" -j3 --target "fuzz_$target"
mkdir -p "$build/corpus/$target" "$build/findings/$target"
cd "$build/findings/$target"
# An input is reported as slow past 10 s and taken as stuck only past the timeout (default 120 s,
# TREVANE_FUZZ_TIMEOUT): on a loaded machine an input of a fraction of a second may take seconds.
timeout=${TREVANE_FUZZ_TIMEOUT:-120}
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="$timeout" \
    -report_slow_units=10 \
    "$build/corpus/$target" "$root/fuzz/corpus/$target"
