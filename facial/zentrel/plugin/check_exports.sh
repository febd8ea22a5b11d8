#!/usr/bin/env bash
# Fails unless the library's defined dynamic symbols are exactly the names of the list.
set -euo pipefail
library=$1
list=$2
actual=$(nm -D --defined-only "$library" | awk 'NF == 3 {print $3}' | sort)
expected=$(grep -v '^$' "$list" | sort)
if [[ $actual != "$expected" ]]; then
  echo "$library exports:"
  echo "$actual"
  echo "expected:"
  echo "$expected"
  exit 1
fi
echo "$library exports exactly: $(echo $expected)"
