#!/usr/bin/env bash
# The plug-in library exports exactly the callbacks of the list (one name a line), nothing else.
set -euo pipefail
library=$1
list=$2
if ! diff <(nm -D --defined-only "$library" | awk 'NF == 3 {print $3}' | sort) <(grep -v '^$' "$list" | sort); then
  echo "the exports of $library differ from $list (< exported only, > listed only)"
  exit 1
fi
echo "$(grep -c . "$list") exports, as listed"
