#!/usr/bin/env bash
# Sets up a fresh Debian machine and builds the shipped libraries in release form. Arguments go to
# CMake, e.g. bash tools/build.sh -DTREVANE_BUILD_BENCH=ON
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
build=${TREVANE_BUILD_DIR:-build/release}
generator=()
[[ -f $build/CMakeCache.txt ]] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTREVANE_BUILD_TESTS=OFF "$@"
cmake --build "$build" --parallel "$(nproc)"
echo "Built: $(ls "$build"/deliverables/*.so "$build"/plugin/*.so "$build"/facial/quillon/*.so "$build"/facial/zentrel/plugin/*.so)"
# The plug-in as the host sees it: loaded by path, its commands run on a sample host scene.
"$build"/platform/halvex/runner/halvex_host_runner "$build"/plugin/libTrevanePlugin.so \
  --exports testdata/halvex/exports.txt --scene testdata/halvex/sample_scene.txt \
  --script testdata/halvex/option_commands.txt
# The sample host scene exported by the plug-in to a VIZ 6 binary file.
"$build"/platform/halvex/runner/halvex_host_runner "$build"/plugin/libTrevanePlugin.so \
  --scene testdata/halvex/sample_scene.txt "VIZExport $build/sample_scene.viz"
# Quillon as the host sees it: loaded by path, rigging the sample face's clips and printing their
# weights as the control moves.
"$build"/platform/halvex/runner/halvex_host_runner "$build"/facial/quillon/libQuillon.so \
  --exports testdata/halvex/quillon_exports.txt --scene testdata/halvex/quillon_scene.txt \
  --rig testdata/halvex/quillon_rig.txt
# The Maya plug-in as Maya sees it: loaded by path, its shape mixer evaluated for a table of
# control transforms and its import command run, with the MEL it hands to Maya.
"$build"/platform/maya/runner/maya_host_runner "$build"/facial/zentrel/plugin/libZentrelImporter.so \
  --exports testdata/maya/exports.txt --script testdata/maya/sample_rig.txt
