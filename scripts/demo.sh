#!/usr/bin/env bash
# The main job: the service on an emulated frame, touches shown as they arrive.
# Installs what is missing and builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/install/SkyPlateService ] || [ ! -x build/install/SkyPlateFrameEmulator ]; then
  echo "demo: the service and the frame emulator are not built yet in this version of the tree;" >&2
  echo "demo: 'bash scripts/test.sh' runs what exists." >&2
  exit 1
fi
exec bash scripts/run-demo.sh "$@"
