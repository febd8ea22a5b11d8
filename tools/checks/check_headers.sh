#!/usr/bin/env bash
# Installs the build into a scratch prefix and compiles every installed header on its own (twice
# in one unit, for its include guard); fails too when a header of an internal class, a test or a
# platform stand-in is installed.
set -euo pipefail
build=$1 compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
include=$work/prefix/include/trevane
stray=$(cd "$include" && find . \( -name '*_internal.h' -o -path '*/tests/*' -o -path './platform/*' \) \
        | sed 's|^\./||')
if [[ -n $stray ]]; then
  echo "installed but internal:"; sed 's/^/  /' <<< "$stray"; exit 1
fi
compile() {
  local header=$1
  printf '#include "%s"\n#include "%s"\n' "$header" "$header" |
    "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$include" -x c++ - \
      > "$work/$(tr / _ <<< "$header").log" 2>&1 || echo "$header"
}
export -f compile
export compiler include work
failed=$(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort |
         xargs -P "$(nproc)" -I{} bash -c 'compile "$1"' _ {})
count=$(cd "$include" && find . -name '*.h' | wc -l)
if [[ -n $failed ]]; then
  echo "installed headers that do not compile on their own:"
  for header in $failed; do
    echo "== $header"; head -20 "$work/$(tr / _ <<< "$header").log"
  done
  exit 1
fi
echo "$count installed headers, each compiles on its own"
