#!/usr/bin/env bash
# The main job: install what is missing, build the host and Windows configurations, and print
# where Tidewright_VR.dll is.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

tw_install
mkdir -p build
tw_build host
tw_build windows
echo "Tidewright_VR.dll: $(pwd)/build/windows/src/Tidewright_VR.dll"
