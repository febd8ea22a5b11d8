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

# One listing of the archive's global symbols gives both lists: a defined symbol's line has its
# address, type and name; an undefined one's only its type and name.
symbols() {
  nm -g "$1" 2>/dev/null > "$2.nm" || true
  awk 'NF==3 {print $3}' "$2.nm" | sort -u > "$2.def"
  awk 'NF<3 {print $NF}' "$2.nm" | sort -u > "$2.undef"
  rm -f "$2.nm"
}

# The listings of every archive, all at once.
while read -r name archive _; do
  symbols "$archive" "$work/$name" &
done < "$list"
wait
# Every defined symbol with the library that defines it, to name the one a library took a symbol
# from without declaring it.
for def in "$work"/*.def; do
  awk -v library="$(basename "$def" .def)" '{print $1, library}' "$def"
done > "$work/owners"

status=0
while read -r name _ deps; do
  # The lists are sorted already: merged, not sorted again.
  allowed=("$work/$name.def")
  for d in $deps; do allowed+=("$work/$d.def"); done
  sort -m -u "${allowed[@]}" > "$work/allowed"
  # What the library needs and may not take from where it is allowed to look...
  comm -23 "$work/$name.undef" "$work/allowed" > "$work/missing"
  [[ -s $work/missing ]] || continue
  # ...that some other library of the project defines (five symbols of each such library).
  awk 'NR == FNR {missing[$1]; next} ($1 in missing) && shown[$2]++ < 5 {print $2, $1}' \
    "$work/missing" "$work/owners" > "$work/offenders"
  while read -r other; do
    echo "$name uses $other, which it does not declare:"
    awk -v library="$other" '$1 == library {print $2}' "$work/offenders" | c++filt | sed 's/^/  /'
    status=1
  done < <(awk '{print $1}' "$work/offenders" | uniq)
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
