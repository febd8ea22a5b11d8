#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (run as root); installs nothing that is
# already there.
set -euo pipefail
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev libtiff-dev
          zlib1g-dev libeigen3-dev pkg-config
          libtiff-tools         # tiffinfo checks the TIFF files the tests write
          lib3ds-dev            # lib3ds reads and writes the 3DS files the toolkit's tests compare
          libtinyobjloader-dev  # tinyobjloader reads back the OBJ files the tests write
          python3 python3-ezdxf  # ezdxf checks the DXF files the tests write
          python3-collada)       # pycollada reads the Collada documents the tests compare
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
