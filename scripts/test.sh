#!/usr/bin/env bash
# Sets everything up, builds, and runs the tests, in two tiers:
#
#   bash scripts/test.sh          the quick tier: the normal build (build/), the
#                                 formatting check, and every CTest test but
#                                 those labelled slow
#   bash scripts/test.sh --full   the slow tests too, valgrind memcheck, the suite
#                                 built again with AddressSanitizer and
#                                 UndefinedBehaviorSanitizer (build-asan/), and the
#                                 Debian package: built, checked by lintian,
#                                 installed and used (as root), purged. CI runs this.
#
# Each phase prints its name when it starts and its time when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
FULL=0
case "${1:-}" in
  --full) FULL=1 ;;
  "") ;;
  *) echo "usage: bash scripts/test.sh [--full]" >&2; exit 2 ;;
esac
start=$SECONDS
phase_start=$SECONDS
phase() { echo; echo "=== $* [at $((SECONDS - start)) s]"; phase_start=$SECONDS; }
phase_done() { echo "=== done in $((SECONDS - phase_start)) s"; }

phase "Set-up and build ($BUILD_DIR)"
# chromium takes the web interface's screenshots (tests/app/screenshots.sh).
BUILD_DIR=$BUILD_DIR EXTRA_PACKAGES=chromium bash scripts/setup.sh
phase_done

phase "Formatting of every C++ file against .clang-format"
bash scripts/check-format.sh
phase_done

if [ "$FULL" = 1 ]; then
  phase "The whole suite in $BUILD_DIR, the slow tests included"
  (cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")
else
  # Most tests wait on the virtual printer's pauses rather than use the CPU:
  # two tests per core finish the suite in about half the time. The full run
  # keeps one per core for the load-sensitive slow tests.
  phase "The suite in $BUILD_DIR (the tests labelled slow are left to --full)"
  (cd "$BUILD_DIR" && ctest --output-on-failure -j"$((2 * $(nproc)))" -LE slow)
fi
phase_done

if [ "$FULL" = 0 ]; then
  echo "Quick tier passed in $((SECONDS - start)) s; bash scripts/test.sh --full runs everything"
  exit 0
fi

phase "valgrind memcheck on a duplex job of each model family"
bash scripts/memcheck.sh "$BUILD_DIR"
phase_done

phase "Sanitizer build ($ASAN_BUILD_DIR, AddressSanitizer and UndefinedBehaviorSanitizer)"
BUILD_DIR=$ASAN_BUILD_DIR SANITIZE=1 bash scripts/setup.sh
phase_done
phase "The whole suite in $ASAN_BUILD_DIR"
(cd "$ASAN_BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")
phase_done

phase "The Debian package: build and lintian"
bash scripts/package.sh
phase_done
# Installing touches the system, so that step runs only as root and only where
# the package is not installed already (as on the CI machine).
installed=$(dpkg-query -W -f='${Status}\n' printer-driver-corvcp corvale-printer-app cardsim 2>/dev/null || true)
if [ "$(id -u)" -eq 0 ] && ! grep -q "install ok installed" <<<"$installed"; then
  phase "The Debian packages: install, print under a private scheduler, run the service, purge"
  bash scripts/package-test.sh
  phase_done
else
  echo "Skipping the package installation test: it needs root and none of the packages installed"
fi
echo
echo "All tests passed in $((SECONDS - start)) s"
