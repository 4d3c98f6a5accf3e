#!/usr/bin/env bash
# Installs what is missing, builds, writes a small synthetic game and runs Kavix on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kavix mkgame
bash scripts/demo-run.sh build
