#!/usr/bin/env bash
# CUPS's own IPP Everywhere tests (ipp-everywhere.test of cups-ipp-utils, with
# the IPP/1.1 and IPP/2.0 tests it includes) against the Printer Application's
# virtual printers, one printer of each command language: a Velto (base
# language, 300 dpi) and a Nimsa (framed language, 600 dpi). For each printer:
#
#   ipptool -I -t -f CARD URI ipp-everywhere.test
#
# run in a folder holding copies of the test files and the sample documents
# they name, CARD being the model's sample card as PWG raster.
#
# Sample documents: ipptool stops reading a test file at the first FILE it
# cannot read, even in a test it skips, so every name the files give must
# exist. The PWG raster samples at the resolutions and in the raster types the
# printers take are made here with the raster writer (4x6 in, A4 and Letter
# pages with patterns; "document-" samples have two pages). Every other name
# (other resolutions and raster types, the PDF, PostScript and JPEG documents
# of the IPP/1.1 tests, which a card printer skips for their media) is an empty
# file that no test may send: the script checks that exactly the print tests
# of made samples ran and that no job that started printing was aborted.
#
# The print tests only check that Print-Job is answered successful-ok, which
# PAPPL also answers for a streamed raster job that was aborted; the script
# also checks that each print test's job completed with one card per page on
# the virtual printer.
#
# Every test that fails fails the script.
#
# A PWG raster document sent to an idle printer is printed while it is
# received, and its Print-Job answered when the job has ended; one sent while
# another job prints waits in the queue, and ipptool goes on to the next test.
# The job check therefore waits until the printer's queue is empty. Busy
# answers (server-error-busy), which the tests would retry every five seconds,
# are counted in the summary and should be 0; the job check fails a test whose
# job never printed.
#
#   ipp-everywhere.sh APP PPD_DIR RASTERWRITER
#
# CVCP_IPPEVE_PORT sets the application's port (default: a free one).
set -uo pipefail

APP=$1 PPD_DIR=$2 RASTERWRITER=$3
HERE=$(cd "$(dirname "$0")" && pwd)
SUITE_DIR=/usr/share/cups/ipptool
SUITE_FILES=(ipp-everywhere.test ipp-2.0.test ipp-1.1.test)
MODELS=(velto nimsa)

command -v ipptool >/dev/null || { echo "FAIL: ipptool is missing (scripts/setup.sh installs cups-ipp-utils)"; exit 1; }
for file in "${SUITE_FILES[@]}"; do
  [ -r "$SUITE_DIR/$file" ] || { echo "FAIL: $SUITE_DIR/$file is missing (cups-ipp-utils)"; exit 1; }
done

W=$(mktemp -d /tmp/cvcp-ippeve.XXXXXX)
mkdir -p "$W/suite" "$W/app/spool" "$W/app/previews" "$W/results"
FAIL=0
bad() { FAIL=1; echo "  FAIL $*"; }
ok() { echo "  ok   $*"; }

# A port nobody listens on, over IPv4 and IPv6 loopback alike.
port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && ! (exec 3<>"/dev/tcp/::1/$1") 2>/dev/null
}
PORT=${CVCP_IPPEVE_PORT:-}
if [ -z "$PORT" ]; then
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 30000))
    if port_is_free "$candidate"; then PORT=$candidate; break; fi
  done
fi
[ -n "$PORT" ] || { echo "FAIL: no free local port"; exit 1; }

echo "== starting the application on localhost:$PORT (work folder $W)"
CORVALE_PPD_DIR=$PPD_DIR CORVALE_PREVIEW_DIR=$W/app/previews \
  "$APP" server -o server-port="$PORT" -o listen-hostname=localhost -o state-file="$W/app/state" \
  -o spool-directory="$W/app/spool" -o log-file="$W/app/log" -o socket="$W/app/socket" > "$W/app/console" 2>&1 &
APP_PID=$!
stop_app() {
  kill -TERM "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
}
teardown() {
  stop_app
  if [ "$FAIL" -ne 0 ]; then
    echo "   kept $W (ipptool: $W/results, application: $W/app/log)"
  else
    rm -rf "$W"
  fi
}
trap teardown EXIT

for _ in $(seq 1 200); do
  ! port_is_free "$PORT" && break
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$APP_PID" 2>/dev/null || { bad "the application did not start: $(cat "$W/app/console")"; exit 1; }

# The printers are created over IPP; this application's log then names them,
# which also shows that no other server answered on the port.
for model in "${MODELS[@]}"; do
  if ! ipptool -q -d name="$model" -d device="cardsim:/$model" -d driver="corvale_$model" \
         "ipp://localhost:$PORT/ipp/system" "$HERE/ipp/create-printer.test"; then
    bad "the application did not add the virtual $model"; exit 1
  fi
done
for model in "${MODELS[@]}"; do
  grep -q "Printer '$model' at resource path" "$W/app/log" 2>/dev/null ||
    { bad "the printer $model is not in this application's log: another server on port $PORT?"; exit 1; }
done
ok "virtual printers ${MODELS[*]} added"

# --- sample documents ---

# The resolutions and raster types a printer takes as the samples name them,
# one pair a line: "300dpi sgray-8".
printer_rasters() {
  local out resolutions types
  out=$(ipptool -t "ipp://localhost:$PORT/ipp/print/$1" "$HERE/ipp/raster-capabilities.test")
  resolutions=$(sed -n 's/.*pwg-raster-document-resolution-supported ([^)]*) = //p' <<< "$out" | tr ',' ' ')
  types=$(sed -n 's/.*pwg-raster-document-type-supported ([^)]*) = //p' <<< "$out" | tr ',' ' ')
  for resolution in $resolutions; do
    for type in $types; do echo "$resolution ${type//_/-}"; done
  done
}

# Writes one sample named as the IPP Everywhere tests name them:
# pwg-raster-samples-RES/TYPE/DOC-TYPE-RES.pwg
make_sample() {
  local path=$1 resolution=$2 type=$3 doc=$4 media pages=1 patterns colour
  case $doc in
    *4x6*) media=na_index-4x6_4x6in ;;
    *a4*) media=iso_a4_210x297mm ;;
    *letter*) media=na_letter_8.5x11in ;;
    *) return 1 ;;
  esac
  case $doc in
    color.jpg*) patterns=bars ;;
    gray.jpg*) patterns=gradient ;;
    onepage-*) patterns=checker ;;
    document-*) patterns=bars,gradient; pages=2 ;;
  esac
  case $type in
    sgray-8) colour="--colorspace sw --bits 8" ;;
    srgb-8) colour="--colorspace srgb --bits 8" ;;
    srgb-16) colour="--colorspace srgb --bits 16" ;;
    cmyk-8) colour="--colorspace cmyk --bits 8" ;;
    black-1) colour="--colorspace k --bits 1" ;;
    *) return 1 ;;
  esac
  # shellcheck disable=SC2086
  "$RASTERWRITER" --pwg "$media" --resolution "${resolution%dpi}" $colour --pages "$pages" \
    --pattern "$patterns" "$W/suite/$path"
}

echo "== sample documents"
for file in "${SUITE_FILES[@]}"; do cp "$SUITE_DIR/$file" "$W/suite/"; done
: > "$W/made-samples"
declare -A PRINTER_RASTERS
for model in "${MODELS[@]}"; do
  PRINTER_RASTERS[$model]=$(printer_rasters "$model")
  [ -n "${PRINTER_RASTERS[$model]}" ] || { bad "$model names no PWG raster resolution or type"; exit 1; }
done
names=$(sed -n 's/^[[:space:]]*FILE[[:space:]]\{1,\}\([^$][^[:space:]]*\).*/\1/p' "${SUITE_FILES[@]/#/$W/suite/}" | sort -u)
sample_re='^pwg-raster-samples-([0-9]+dpi)/([a-z0-9-]+)/(.+)-([a-z0-9-]+)-([0-9]+dpi)\.pwg$'
placeholders=0
for name in $names; do
  mkdir -p "$W/suite/$(dirname "$name")"
  made=no
  if [[ $name =~ $sample_re ]]; then
    resolution=${BASH_REMATCH[1]} type=${BASH_REMATCH[2]} doc=${BASH_REMATCH[3]}
    if printf '%s\n' "${PRINTER_RASTERS[@]}" | grep -qx "$resolution $type"; then
      make_sample "$name" "$resolution" "$type" "$doc" || { bad "the raster writer did not make $name"; exit 1; }
      echo "$name" >> "$W/made-samples"
      made=yes
    fi
  fi
  if [ "$made" = no ]; then
    : > "$W/suite/$name"
    placeholders=$((placeholders + 1))
  fi
done
ok "$(wc -l < "$W/made-samples") samples made, $placeholders names left empty"

# --- the runs ---

# What ipptool found wrong in a failed test: its EXPECTED and GOT lines.
failure_of() {
  awk -v name="$2" '
    /^    [^ ]/ || /^"/ { inside = 0 }
    inside && /^        (EXPECTED|GOT):/ { sub(/^        /, ""); print }
    /^    [^ ].*\[FAIL\]$/ { test = $0; sub(/^    /, "", test); sub(/ *\[FAIL\]$/, "", test); inside = (test == name) }
  ' "$1"
}

# The sample a print test of ipp-everywhere.test sends:
# "Print color.jpg-4x6 @ 300dpi, sgray-8, gzip" -> pwg-raster-samples-300dpi/sgray-8/color.jpg-4x6-sgray-8-300dpi.pwg
print_test_re='^Print (.+) @ ([0-9]+dpi), ([a-z0-9-]+)(, (deflate|gzip))?$'
sample_of_test() {
  [[ $1 =~ $print_test_re ]] || return 1
  echo "pwg-raster-samples-${BASH_REMATCH[2]}/${BASH_REMATCH[3]}/${BASH_REMATCH[1]}-${BASH_REMATCH[3]}-${BASH_REMATCH[2]}.pwg"
}
# Whether a printer takes a sample's resolution and raster type.
printer_takes() {
  [[ $2 =~ $sample_re ]] && grep -qx "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" <<< "${PRINTER_RASTERS[$1]}"
}
pages_of_sample() { case $(basename "$1") in document-*) echo 2 ;; *) echo 1 ;; esac; }

# One line per test, "RESULT<TAB>NAME", from ipptool's test output. A test
# that is repeated (server-error-busy) shows a line per try, "[0001]" and so
# on, before its result.
results_of() {
  sed -n 's/^    \(.*[^ ]\) *\[\(PASS\|FAIL\|SKIP\)\]$/\2\t\1/p' "$1"
}

run_printer() {
  local model=$1 uri="ipp://localhost:$PORT/ipp/print/$1" out=$W/results/$1.out
  local results=$W/results/$1.results expected=$W/results/$1.expected-pages
  echo "== $model: ipptool -I -t -f card-$model.pwg $uri ipp-everywhere.test"
  CORVALE_PPD_DIR=$PPD_DIR "$APP" sample-card -m "corvale_$model" > "$W/suite/card-$model.pwg" ||
    { bad "no sample card for $model"; return; }
  local started=$SECONDS
  (cd "$W/suite" && ipptool -I -t -f "card-$model.pwg" "$uri" ipp-everywhere.test) > "$out" 2>&1
  echo "   ipptool ran for $((SECONDS - started)) s"
  results_of "$out" > "$results"

  local result name sample other_skips=0
  while IFS=$'\t' read -r result name; do
    if [ "$result" = SKIP ] && sample_of_test "$name" > /dev/null; then
      other_skips=$((other_skips + 1))
    else
      echo "   $result  $name"
      [ "$result" = FAIL ] && failure_of "$out" "$name" | sed 's/^/           /'
    fi
  done < "$results"
  echo "   SKIP  $other_skips print tests of resolutions and raster types $model does not take"
  sed -n 's/^ipptool: /   ipptool: /p' "$out"
  local pass fail skip retries
  pass=$(grep -c '^PASS' "$results") fail=$(grep -c '^FAIL' "$results") skip=$(grep -c '^SKIP' "$results")
  retries=$(grep -cE '\[[0-9]{4}\]$' "$out")
  local counts="$pass pass, $fail fail, $skip skip; $retries busy retries"
  if [ "$fail" -eq 0 ] && [ "$pass" -gt 0 ] && ! grep -q '^ipptool: ' "$out"; then
    ok "$model: ipptool: $counts"
  else
    bad "$model: ipptool: $counts"
  fi

  # Exactly the print tests of the printer's samples ran: no test was sent an
  # empty file. Their pages, in test order, for the job check.
  : > "$expected"
  local wrong=0
  while IFS=$'\t' read -r result name; do
    sample=$(sample_of_test "$name") || continue
    if printer_takes "$model" "$sample"; then
      if [ "$result" = PASS ]; then
        pages_of_sample "$sample" >> "$expected"
      else
        wrong=1
        echo "   \"$name\" did not pass"
      fi
    elif [ "$result" != SKIP ]; then
      wrong=1
      echo "   \"$name\" ran with an empty file"
    fi
  done < "$results"
  if [ "$wrong" -eq 0 ] && [ -s "$expected" ]; then
    ok "$model: the $(wc -l < "$expected") print tests of its samples ran, no other"
  else
    bad "$model: print tests of the samples"
  fi
  check_jobs "$model" "$expected"
}

# Every job ended as it should: no job that started printing was aborted, the
# print tests' jobs (the jobs named after a sample, in the order of the tests)
# completed, each with one conforming card a page on the virtual printer. A
# request answered server-error-busy leaves an aborted job that never started
# printing; those are counted.
check_jobs() {
  local model=$1 expected=$2 jobs=$W/results/$1.jobs sample_jobs=$W/results/$1.sample-jobs
  # A raster job sent while another prints waits in the queue, so ipptool may
  # be done before the printer is: wait (at most two minutes) until no job is
  # pending (3), held (4) or processing (5).
  local waited
  for waited in $(seq 0 240); do
    ipptool -c "ipp://localhost:$PORT/ipp/print/$model" "$HERE/ipp/all-jobs.test" | tail -n +2 > "$jobs"
    awk -F, '$3 == "pending" || $3 == "pending-held" || $3 == "processing" { busy = 1 } END { exit !busy }' "$jobs" || break
    sleep 0.5
  done
  [ "$waited" -gt 0 ] && echo "   waited $((waited / 2)) s for the queued jobs to end"
  local failed refused
  failed=$(awk -F, '$3 == "aborted" && $5 != "no-value" { printf "%s (%s) ", $1, $2 }' "$jobs")
  refused=$(awk -F, '$3 == "aborted" && $5 == "no-value"' "$jobs" | wc -l)
  if [ -z "$failed" ]; then
    ok "$model: no job that started printing was aborted ($refused refused before printing)"
  else
    bad "$model: aborted jobs: $failed"
  fi
  awk -F, '$5 != "no-value" && $2 ~ /^(color\.jpg-4x6|gray\.jpg-4x6|onepage-a4|onepage-letter|document-a4|document-letter)$/' \
    "$jobs" | sort -t, -k1,1n > "$sample_jobs"
  if [ "$(wc -l < "$sample_jobs")" -ne "$(wc -l < "$expected")" ]; then
    bad "$model: $(wc -l < "$expected") print tests passed, but the printer has $(wc -l < "$sample_jobs") of their jobs"
    return
  fi
  local wrong=0 id name state impressions started pages folder cards
  while IFS=, read -r id name state impressions started && read -r pages <&3; do
    folder=$W/app/previews/$model/job-$id
    cards=$(grep -cx eject "$folder/summary.txt" 2>/dev/null)
    if [ "$state" != completed ] || [ "$impressions" != "$pages" ] || [ "$cards" != "$pages" ] ||
       ! grep -q '"ok": true' "$folder/report.json" 2>/dev/null; then
      wrong=1
      echo "   job $id ($name, started at $started s): $state, $impressions impressions, ${cards:-0} cards; $pages expected"
    fi
  done < "$sample_jobs" 3< "$expected"
  if [ "$wrong" -eq 0 ]; then
    ok "$model: each print test's job completed, one conforming card a page"
  else
    bad "$model: print jobs"
  fi
}

for model in "${MODELS[@]}"; do
  run_printer "$model"
done

# In a sanitizer build a finding shows on the application's console.
stop_app
if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$W/app/console"; then
  bad "the application's console shows a sanitizer finding:"
  head -20 "$W/app/console"
fi
exit $FAIL
