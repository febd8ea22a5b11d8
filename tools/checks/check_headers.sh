#!/usr/bin/env bash
# Every installed header compiles on its own (twice in one unit, for its include guard), and only
# the public ones are installed. Run in two steps, so that the compiles can be spread over several
# tests:
#   check_headers.sh install BUILD PREFIX
#     installs the build into PREFIX; fails when a header of an internal class, a test or a
#     platform stand-in is installed;
#   check_headers.sh compile PREFIX COMPILER [PART PARTS]
#     compiles the installed headers on their own, or only every PARTS-th of them from the
#     PART-th (counting from 0) in name order.
set -euo pipefail
step=$1
if [[ $step == install ]]; then
  build=$2 prefix=$3
  rm -rf "$prefix"
  mkdir -p "$prefix"
  cmake --install "$build" --prefix "$prefix" > "$prefix.log"
  include=$prefix/include/trevane
  stray=$(cd "$include" && find . \( -name '*_internal.h' -o -path '*/tests/*' -o -path './platform/*' \) \
          | sed 's|^\./||')
  if [[ -n $stray ]]; then
    echo "installed but internal:"; sed 's/^/  /' <<< "$stray"; exit 1
  fi
  echo "installed headers are public ones only"
  exit 0
fi
prefix=$2 compiler=$3 part=${4:-0} parts=${5:-1}
include=$prefix/include/trevane
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compile() {
  local header=$1
  printf '#include "%s"\n#include "%s"\n' "$header" "$header" |
    "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$include" -x c++ - \
      > "$work/$(tr / _ <<< "$header").log" 2>&1 || echo "$header"
}
export -f compile
export compiler include work
(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort |
   awk -v part="$part" -v parts="$parts" '(NR - 1) % parts == part') > "$work/headers"
failed=$(cd "$include" && xargs -P 2 -I{} bash -c 'compile "$1"' _ {} < "$work/headers")
count=$(wc -l < "$work/headers")
if [[ -n $failed ]]; then
  echo "installed headers that do not compile on their own:"
  for header in $failed; do
    echo "== $header"; head -20 "$work/$(tr / _ <<< "$header").log"
  done
  exit 1
fi
echo "$count installed headers, each compiles on its own"
