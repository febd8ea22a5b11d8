#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (run as root); installs nothing that is
# already there.
set -euo pipefail
# Build: cmake, ninja, g++, lld (links the sanitized programs in half the time); clang and python3
# read the installed headers for the shared library's list of exports; libtiff for the images,
# libxml2 for Collada. Tests: GoogleTest, zlib and Eigen as independent oracles, and readers of the
# files the tests write. Benchmarks (-DTREVANE_BUILD_BENCH=ON): Google Benchmark.
packages=(cmake ninja-build g++ clang lld python3 libtiff-dev libxml2-dev
          libgtest-dev libgmock-dev zlib1g-dev libeigen3-dev
          libtiff-tools         # tiffinfo checks the TIFF files the tests write
          lib3ds-dev            # lib3ds reads and writes the 3DS files the toolkit's tests compare
          libtinyobjloader-dev  # tinyobjloader reads back the OBJ files the tests write
          python3-ezdxf         # ezdxf checks the DXF files the tests write
          python3-collada       # pycollada reads the Collada documents the tests compare
          assimp-utils          # assimp reads and writes the 3DS, OBJ, DXF and Collada files the tests compare
          libxml2-utils         # xmllint validates the Collada documents against the schema
          libbenchmark-dev      # Google Benchmark: the benchmark programs, whose checks the tests run
          libassimp-dev)        # assimp's library: the many-object benchmark's peer reader
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
