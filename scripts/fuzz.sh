#!/usr/bin/env bash
# Runs the libFuzzer targets under fuzz/ with AddressSanitizer and
# UndefinedBehaviorSanitizer, each for a given time.
#
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [TARGET...]
#
# Targets: raster, settings, datafiles, decoder, png, jpeg (default: all). Default time:
# 600 seconds per target; -j runs that many targets at once (default 1).
# Builds with clang into build-fuzz/ (BUILD_DIR overrides). Each target fuzzes a
# working corpus in <build>/corpus/<target>, started from the seeds in
# fuzz/corpus/<target>; every input that crashes, hangs or runs out of memory is
# copied into fuzz/regressions/<target>/, which the test suite replays. Prints
# libFuzzer's progress lines, then the executions per target; exit status 1
# when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
parallel=1
while getopts "t:j:" flag; do
  case $flag in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    *) sed -n '4,8p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(raster settings datafiles decoder png jpeg)

if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing: run scripts/setup.sh first (it installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi

BUILD_DIR=${BUILD_DIR:-build-fuzz}
echo "Building the fuzz targets with clang into $BUILD_DIR"
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVCP_FUZZ=ON \
      -DCORVCP_BUILD_TESTS=OFF -DCORVCP_BUILD_BENCHMARKS=OFF \
      -DCORVALE_DATA_ROOT="$PWD/$BUILD_DIR/data/"
if ! cmake --build "$BUILD_DIR" -j"$(nproc)" > "$BUILD_DIR/build.log" 2>&1; then
  cat "$BUILD_DIR/build.log"
  echo "Build failed (log: $BUILD_DIR/build.log)" >&2
  exit 1
fi

# The filter writes its fixed log file "/tmp/cvcp_log/cp.log" and empties it at
# every job. Where a private mount namespace is allowed (root), each target gets
# its own empty folder there, so that fuzzing leaves the log of real jobs and of
# test runs on the same machine alone.
in_private_log_dir() {
  if unshare -m --propagation private true 2>/dev/null; then
    unshare -m --propagation private bash -c \
      'mkdir -p /tmp/cvcp_log && mount -t tmpfs tmpfs /tmp/cvcp_log && exec "$@"' _ "$@"
  else
    "$@"
  fi
}

# Memory: what a target really uses is held to 2 GB. A single allocation may be
# larger: libcups sizes its line buffer from a header's cupsBytesPerLine while
# reading the header, before the filter can refuse the page, and that buffer is
# never touched for a refused page.
# Runs one target for the given time; its lines carry the target's name. A
# finding stops libFuzzer; the target then starts again on its grown corpus for
# the time left, so that one run collects every finding. (libFuzzer's -fork mode
# would do that too, but it replays the corpus at every job, which costs most of
# the time of the slow whole-job targets.)
run_target() {
  local target=$1
  local corpus=$BUILD_DIR/corpus/$target
  local findings=$BUILD_DIR/findings/$target
  local log=$BUILD_DIR/fuzz-$target.log
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  : > "$log"
  echo "[$target] fuzzing for $seconds s (corpus $corpus, findings $findings)"
  local end=$((SECONDS + seconds))
  while [ $SECONDS -lt "$end" ]; do
    ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      in_private_log_dir "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time=$((end - SECONDS)) \
        -timeout=60 -rss_limit_mb=2048 -malloc_limit_mb=8192 -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "fuzz/corpus/$target" 2>&1 | tee -a "$log" |
      grep --line-buffered -E '^#[0-9]+.*(pulse|INITED|NEW|DONE)|^(ERROR|SUMMARY)|runtime error|^artifact_prefix' |
      grep --line-buffered -vE 'NEW_FUNC' | sed -u "s/^/[$target] /" || true
  done
}

# Executions: the sum over the target's runs of the last count each printed
# ("stat::number_of_executed_units").
report_target() {
  local target=$1
  local runs found
  runs=$(awk '/^stat::number_of_executed_units:/ {sum += $2} END {print sum + 0}' "$BUILD_DIR/fuzz-$target.log")
  found=$(find "$BUILD_DIR/findings/$target" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
          -o -name 'leak-*' \) | wc -l)
  echo "$target: $runs executions in $seconds s, $found findings"
  if [ "$found" -gt 0 ]; then
    mkdir -p "fuzz/regressions/$target"
    find "$BUILD_DIR/findings/$target" -type f ! -name 'slow-unit-*' -exec cp -n {} "fuzz/regressions/$target/" \;
    echo "  copied into fuzz/regressions/$target/"
  fi
  [ "$found" -eq 0 ]
}

running=0
for target in "${targets[@]}"; do
  if [ ! -x "$BUILD_DIR/fuzz/fuzz_$target" ]; then
    echo "Unknown target: $target" >&2
    exit 2
  fi
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
echo "Summary:"
for target in "${targets[@]}"; do
  report_target "$target" || status=1
done
exit $status
