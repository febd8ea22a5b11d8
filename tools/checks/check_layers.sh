#!/usr/bin/env bash
# Fails when a library uses a symbol that only a library it does not declare defines, or when a
# file of a library folder includes a path that climbs out of that folder ("../"), which its
# include root cannot stop.
# Each line of the list: <library> <its archive> <every library it may use...>
# Each line of the folders: <library> <its folder>
set -euo pipefail
list=$1
folders=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

defined() { nm -g --defined-only "$@" 2>/dev/null | awk 'NF==3 {print $3}' | sort -u; }

while read -r name archive _; do
  defined "$archive" > "$work/$name.def"
done < "$list"

status=0
while read -r name archive deps; do
  nm -g --undefined-only "$archive" 2>/dev/null | awk '{print $NF}' | sort -u > "$work/undef"
  { cat "$work/$name.def"; for d in $deps; do cat "$work/$d.def"; done; } | sort -u > "$work/allowed"
  # What the library needs and may not take from where it is allowed to look...
  comm -23 "$work/undef" "$work/allowed" > "$work/missing"
  # ...that some other library of the project defines.
  for other in "$work"/*.def; do
    offenders=$(comm -12 "$work/missing" "$other" | head -5)
    if [[ -n $offenders ]]; then
      echo "$name uses $(basename "$other" .def), which it does not declare:"
      c++filt <<< "$offenders" | sed 's/^/  /'
      status=1
    fi
  done
done < "$list"

while read -r name folder; do
  folder=$(realpath "$folder")
  while IFS=: read -r file _ path; do
    resolved=$(realpath -m "$(dirname "$file")/$path")
    if [[ ! -e $resolved || $resolved != "$folder"/* ]]; then
      echo "$name: ${file#"$folder"/} includes \"$path\", outside its folder"
      status=1
    fi
  done < <(grep -rEo --include='*.h' --include='*.cpp' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\.\.[/\\][^">]*' "$folder" |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]/::/')
done < "$folders"

[[ $status == 0 ]] && echo "every library uses only the libraries it declares and includes nothing above its folder"
exit $status
