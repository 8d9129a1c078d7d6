#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)"
cd ..
# valgrind memcheck on a duplex job of each model family (about two minutes).
bash scripts/memcheck.sh "$BUILD_DIR"
