#!/usr/bin/env bash
# Installs what is missing, builds, and runs Kavix on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kavix
export TERM=xterm   # print the usage listing without pausing
set -x
./build/kavix --help || true
