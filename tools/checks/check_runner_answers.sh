#!/usr/bin/env bash
# The host runners as a user meets them: what they say and the status they end with for missing
# files, libraries that are not plug-ins, unknown lines and commands, dialogs closed without an
# answer and dialog steps for controls a dialog lacks.
#   check_runner_answers.sh HALVEX_RUNNER TREVANE_PLUGIN MAYA_RUNNER ZENTREL_PLUGIN
set -uo pipefail
halvex=$1 trevane=$2 maya=$3 zentrel=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS PATTERN COMMAND...: the command ends with STATUS and its output (both streams)
# matches the extended regular expression PATTERN.
expect() {
  local status=$1 pattern=$2
  shift 2
  local output got
  output=$("$@" 2>&1)
  got=$?
  if [[ $got != "$status" ]] || ! grep -Eq -- "$pattern" <<<"$output"; then
    echo "FAILED: $* (status $got, wanted $status and /$pattern/)"
    echo "$output" | tail -n 20
    failures=$((failures + 1))
  fi
}

# --- the Halvex runner
expect 1 "cannot read the export list $work/none.txt" "$halvex" "$trevane" --exports "$work/none.txt"
expect 1 "cannot read the expected output $work/none.txt" "$halvex" "$trevane" --expect "$work/none.txt"
expect 2 "not a Halvex plug-in" "$halvex" "$zentrel" VIZExportScaleFactor
expect 1 "unknown or malformed script line: @frobnicate" "$halvex" "$trevane" @frobnicate
expect 1 "unknown command VIZFrobnicate" "$halvex" "$trevane" VIZFrobnicate
expect 1 "unknown command VIZFrobnicate" "$halvex" "$trevane" "! VIZFrobnicate"
# An interactive import of a missing file: the warnings dialog is closed unanswered, and its
# lines say why the import failed.
expect 0 "dialog 103 ended with 0 \(no answer was scripted.*Unable to open file $work/missing.viz" \
  bash -c "'$halvex' '$trevane' --browse '$work/missing.viz' VIZImport | tr '\n' ' '"
expect 1 "dialog [0-9]+ has no control 4242: the step is refused" \
  "$halvex" "$trevane" --browse "$work/out.viz" --dialog "press:4242 press:1" VIZExport

# A marked command that succeeds fails the run, and the runner says why.
expect 1 "succeeded, but was to fail" "$halvex" "$trevane" "! VIZExportScaleFactor 2.5"
# An option the runner does not know is bad usage.
expect 2 "unknown option --bogus" "$halvex" "$trevane" --bogus VIZExportScaleFactor
expect 2 "--browse needs a value" "$halvex" "$trevane" VIZExportScaleFactor --browse
# Whole numbers beyond the script engine's integer are refused, naming the number as given, and
# the command is not run, whatever the mark; never wrapped into another number. The last numbers
# the runner holds reach the command as they are.
numbers=(4294967297 4294967296 4294967295 18446744073709551617 2147483648 -2147483649)
lines=("VIZExportFrameRate 4294967320")
for number in "${numbers[@]}"; do lines+=("VIZImport $work/none.viz $number" "! VIZImport $work/none.viz $number"); done
refused=$("$halvex" "$trevane" "${lines[@]}" 2>&1)
status=$?
for number in 4294967320 "${numbers[@]}"; do
  if [[ $status != 1 ]] || ! grep -q -- "refused: the whole number $number is beyond what the runner holds" <<<"$refused" ||
     grep -q "^  ok\|^  failed" <<<"$refused"; then
    echo "FAILED: the whole number $number (status $status)"
    echo "$refused" | tail -n 20
    failures=$((failures + 1))
  fi
done
expect 0 "take number -2147483648" "$halvex" "$trevane" "! VIZImport $work/none.viz 2147483647" \
  "! VIZImport $work/none.viz -2147483648"

# --- the Maya runner
expect 0 "usage: maya_host_runner" "$maya" --help
expect 0 "loaded ZentrelImporter" bash -c "cd '$(dirname "$zentrel")' && '$maya' '$(basename "$zentrel")'"
expect 1 "failed \(status" "$maya" "$zentrel" zentrelImport
expect 0 "failed \(status" "$maya" "$zentrel" "! zentrelImport"
expect 1 "succeeded, but was to fail" "$maya" "$zentrel" "plugin dotHalvexSceneConverter" "! zentrelImport /a.zrig"
expect 1 "unknown command frobnicate" "$maya" "$zentrel" frobnicate
expect 1 "unknown command frobnicate" "$maya" "$zentrel" "! frobnicate"
expect 1 "cannot read the export list" "$maya" "$zentrel" --exports "$work/none.txt"
expect 2 "not a Maya plug-in" "$maya" "$trevane"
expect 2 "unknown option --bogus" "$maya" "$zentrel" --bogus
expect 1 "no node type frobnicateNode" "$maya" "$zentrel" "node frobnicateNode"

if ((failures > 0)); then
  echo "$failures runner answers wrong"
  exit 1
fi
echo "every runner answer as expected"
