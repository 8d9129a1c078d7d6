#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: first the normal build
# (build/), then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), where any finding fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
BUILD_DIR=${BUILD_DIR:-build}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}

BUILD_DIR=$BUILD_DIR bash scripts/setup.sh
echo "Running the tests in $BUILD_DIR"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")
# valgrind memcheck on a duplex job of each model family (about two minutes).
bash scripts/memcheck.sh "$BUILD_DIR"
echo "Normal build, tests and memcheck: $((SECONDS - start)) s"

asan_start=$SECONDS
BUILD_DIR=$ASAN_BUILD_DIR SANITIZE=1 bash scripts/setup.sh
echo "Running the tests in $ASAN_BUILD_DIR (ASan + UBSan)"
(cd "$ASAN_BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")
echo "Sanitizer build and tests: $((SECONDS - asan_start)) s; total $((SECONDS - start)) s"
