#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs a project that finds the SDK
# with find_package(Trevane).
set -euo pipefail
build=$1 consumer=$2 compiler=$3 cxx_flags=$4 ld_flags=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
test ! -e "$work/prefix/include/trevane/core/object/kviz_object_internal.h"
test ! -e "$work/prefix/include/trevane/core/object/tests"
cmake -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$cxx_flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$ld_flags" > "$work/configure.log"
cmake --build "$work/build" > "$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/build/consumer"
