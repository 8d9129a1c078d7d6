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

# The Debian package: built and checked by lintian, then installed, used under a
# private scheduler and purged again. Installing touches the system, so that
# step runs only as root and only where the package is not installed already
# (as on the CI machine).
bash scripts/package.sh
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' printer-driver-corvcp 2>/dev/null | grep -q "install ok installed"; then
  bash scripts/package-test.sh
else
  echo "Skipping the package installation test: it needs root and no installed printer-driver-corvcp"
fi
echo "All tests: $((SECONDS - start)) s"
