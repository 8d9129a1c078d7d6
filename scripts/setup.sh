#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and builds
# it into build/, with the model data folders generated inside the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ make pkg-config
          libcups2-dev libcupsimage2-dev libfreeimage-dev liblcms2-dev
          libgtest-dev libbenchmark-dev cups-ppdc cups-client
          # cupsfilter and CUPS's upstream filters for tests/cups; cups-filters
          # brings ghostscript, poppler-utils and pdftopdf as dependencies.
          cups cups-filters
          # ipptool, with which the scheduler test waits for job states
          # and the Printer Application's tests ask it
          cups-ipp-utils
          # the Printer Application's framework
          libpappl-dev
          # the Printer Application renders PDF documents with poppler; its
          # tests compress their PDF fixtures with zlib
          libpoppler-cpp-dev zlib1g-dev
          # it decodes PNG and JPEG pictures with libpng and libjpeg-turbo
          libpng-dev libjpeg62-turbo-dev
          # passwords for the Printer Application's administrators
          libpam0g-dev
          # the Debian packages: dpkg-shlibdeps and dpkg-buildflags, their checker,
          # systemd-analyze for the service's unit and ss for its listening
          # addresses (scripts/package-test.sh)
          dpkg-dev lintian systemd iproute2
          # valgrind for scripts/memcheck.sh
          valgrind
          # clang and its fuzzer and sanitizer runtimes for scripts/fuzz.sh.
          clang libclang-rt-14-dev
          # the formatting check of scripts/test.sh
          clang-format)

# EXTRA_PACKAGES adds packages only some callers need (the tests' browser).
read -r -a extra_packages <<<"${EXTRA_PACKAGES:-}"
PACKAGES+=("${extra_packages[@]}")

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

BUILD_DIR=${BUILD_DIR:-build}
# SANITIZE=1 builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# TSAN=1 with ThreadSanitizer (the benchmarks left out: their figures mean
# nothing there).
extra=()
if [ "${SANITIZE:-0}" = 1 ]; then
  extra=(-DCORVCP_SANITIZE=ON -DCORVCP_BUILD_BENCHMARKS=OFF)
elif [ "${TSAN:-0}" = 1 ]; then
  extra=(-DCORVCP_TSAN=ON -DCORVCP_BUILD_BENCHMARKS=OFF)
fi
echo "Configuring $BUILD_DIR ${extra[*]}"
# The configure messages stay in the log: a test program left out or an
# optional tool not found is reported there.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCORVALE_DATA_ROOT="$PWD/$BUILD_DIR/data/" "${extra[@]}"
# TARGETS="a b" builds only those targets (and what they need), as the demos do.
target_args=()
for target in ${TARGETS:-}; do target_args+=(--target "$target"); done
echo "Building into $BUILD_DIR${TARGETS:+ (only $TARGETS)}; the whole log goes to $BUILD_DIR/build.log"
# The build's own percentages, every tenth, show that it goes on.
set +o pipefail
cmake --build "$BUILD_DIR" -j"$(nproc)" "${target_args[@]}" 2>&1 | tee "$BUILD_DIR/build.log" |
  awk 'match($0, /^\[ *[0-9]+%\]/) {
         p = substr($0, RSTART + 1, RLENGTH - 3) + 0
         if (p >= shown + 10 || (p == 100 && shown < 100)) { shown = p - p % 10; printf "  built %d%%\n", p; fflush() }
       }'
status=${PIPESTATUS[0]}
set -o pipefail
if [ "$status" -ne 0 ]; then
  cat "$BUILD_DIR/build.log"
  echo "Build failed (log: $BUILD_DIR/build.log)" >&2
  exit 1
fi
# A clean build prints nothing; show any compiler warning.
grep -E -A3 'warning:' "$BUILD_DIR/build.log" || true
