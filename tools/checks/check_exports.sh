#!/usr/bin/env bash
# Fails when the shared library exports a symbol that the platform stand-ins define.
set -euo pipefail
library=$1
platform=$2
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort -u)
standins=$(nm -g --defined-only "$platform" | awk 'NF==3 {print $3}' | sort -u)
leaked=$(comm -12 <(echo "$exported") <(echo "$standins"))
if [[ -n $leaked ]]; then
  echo "exported platform stand-ins:"; c++filt <<< "$leaked"; exit 1
fi
count=$(grep -c . <<< "$exported")
echo "$count symbols exported, no platform stand-in among them"
