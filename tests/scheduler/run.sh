#!/usr/bin/env bash
# End to end through a real CUPS scheduler: a private cupsd (own configuration
# tree under a temporary folder, loopback port and a local socket only) with one
# queue per model, each with the model's PPD and the cardsim backend. Prints
# PDF and PNG cards on every model, a duplex job, two copies and bidirectional
# jobs, then a printer that stops answering and a job canceled during a card.
# Every wait is an ipptool request repeated until the job's state says so.
#
#   run.sh FILTER BACKEND PPD_DIR [CARDSIM]   (as root; exits 77 when not root)
#
# With CARDSIM (the virtual printer's program), cards also go through CUPS's
# own socket backend to `cardsim serve` on loopback ports: a base-language
# model and Nimsa with Bidi on, and a printer that stops answering.
#
# CVCP_CUPS_PORT sets the port (default 8631); CVCP_CUPS_KEEP=1 keeps the tree.
# CVCP_CUPS_INSTALLED=1: the driver is installed (the package test); the queues
# then take their PPDs by name from lpinfo -m, as a user's would.
set -uo pipefail

FILTER=$1 BACKEND=$2 PPD_DIR=$3 CARDSIM=${4:-}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/private-cupsd.sh"
PORT=${CVCP_CUPS_PORT:-8631}
KEEP=${CVCP_CUPS_KEEP:-0}
INSTALLED=${CVCP_CUPS_INSTALLED:-0}
# Every model: the PPDs of PPD_DIR, by model number.
mapfile -t MODELS < <(grep -H '^\*cupsModelNumber:' "$PPD_DIR"/*.ppd 2>/dev/null |
  sed -E 's|^.*/([^/]+)\.ppd:\*cupsModelNumber: *([0-9]+).*|\2 \1|' | sort -n | cut -d' ' -f2)
SECONDS=0

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the private scheduler needs root (cupsd checks that filters are root's)"
  exit 77
fi
for tool in cupsd lpadmin lp cancel lpstat ipptool gs; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ ${#MODELS[@]} -gt 0 ] || { echo "FAIL: no PPD with a model number in $PPD_DIR"; exit 1; }

PASS=0 FAIL=0
ok()  { PASS=$((PASS + 1)); echo "  ok   $*"; }
bad() { FAIL=$((FAIL + 1)); echo "  FAIL $*"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
step() { echo "== [${SECONDS}s] $*"; }

# --- tree and configuration ------------------------------------------------
W=$(mktemp -d /tmp/cvcp-cups.XXXXXX)
# The filter logs into a fixed folder. Run by cupsd as lp, it creates that folder
# as lp when it is missing, and a filter run as root afterwards rightly refuses a
# log folder owned by another user: a folder this test made goes again at the end.
FILTER_LOG_DIR=/tmp/cvcp_log
FILTER_LOG_DIR_EXISTED=0
[ -e "$FILTER_LOG_DIR" ] && FILTER_LOG_DIR_EXISTED=1
private_cupsd_tree "$W" in cards
chown lp:lp "$W/cards"
rm -f "$W/bin/filter/rastertocorvcp"
# cupsd runs only root-owned programs that nobody else may write
install -o root -g root -m 0755 "$FILTER" "$W/bin/filter/rastertocorvcp"
install -o root -g root -m 0755 "$BACKEND" "$W/bin/backend/cardsim"
ln -s /usr/lib/cups/backend/socket "$W/bin/backend/socket"
SOCK=$W/run/cups.sock

private_cupsd_config "$W" "$PORT" "$SOCK"
export CUPS_SERVER=$SOCK CUPS_SERVERROOT=$W/etc
IPP_HOST=$(printf '%s' "$SOCK" | sed 's|/|%2F|g')

# --- scheduler ---------------------------------------------------------------
step "starting cupsd on 127.0.0.1:$PORT and $SOCK"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
  cupsd -f -c "$W/etc/cupsd.conf" -s "$W/etc/cups-files.conf" > "$W/log/cupsd.stdout" 2>&1 &
CUPSD_PID=$!

teardown() {
  stop_network_printers
  if [ -n "${CUPSD_PID:-}" ] && kill -0 "$CUPSD_PID" 2>/dev/null; then
    kill -TERM "$CUPSD_PID"
    wait "$CUPSD_PID" 2>/dev/null
  fi
  CUPSD_PID=""
  if [ "$FILTER_LOG_DIR_EXISTED" = 0 ] && [ -d "$FILTER_LOG_DIR" ]; then
    cp -r "$FILTER_LOG_DIR" "$W/log/filter" 2>/dev/null
    rm -rf "$FILTER_LOG_DIR"
  fi
  if [ "$KEEP" = 1 ] || [ "$FAIL" -ne 0 ]; then
    echo "   kept $W (scheduler log: $W/log/error_log, job folders: $W/cards, filter log: $W/log/filter)"
  else
    rm -rf "$W"
  fi
}
trap teardown EXIT
trap 'exit 130' INT TERM

# cupsd answers within milliseconds; give it up to 10 s on a loaded machine
for _ in $(seq 1 200); do
  lpstat -r 2>/dev/null | grep -q 'is running' && break
  kill -0 "$CUPSD_PID" 2>/dev/null || break
  sleep 0.05
done
if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
  bad "cupsd did not start"; cat "$W/log/cupsd.stdout"; tail -20 "$W/log/error_log"; exit 1
fi
ok "cupsd (pid $CUPSD_PID) answers"

step "one queue per model (cardsim:/MODEL, the model's PPD)"
if [ "$INSTALLED" = 1 ]; then
  check "lpinfo -m lists the ${#MODELS[@]} installed PPDs" \
    test "$(lpinfo -m 2>/dev/null | grep -c '^lsb/usr/corvale/')" = "${#MODELS[@]}"
fi
for m in "${MODELS[@]}"; do
  if [ "$INSTALLED" = 1 ]; then ppd=(-m "lsb/usr/corvale/$m.ppd"); else ppd=(-P "$PPD_DIR/$m.ppd"); fi
  lpadmin -p "$m" -E -v "cardsim:/$m?out=$W/cards" "${ppd[@]}" 2>/dev/null
done
check "${#MODELS[@]} queues with the cardsim backend" test "$(lpstat -v 2>/dev/null | grep -c 'cardsim:/')" = "${#MODELS[@]}"
[ "$FAIL" -eq 0 ] || { step "no queues, no jobs: $PASS passed, $FAIL failed"; exit 1; }

# --- inputs ------------------------------------------------------------------
step "inputs"
cat > "$W/in/card.ps" <<'PS'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 157 244
%%Pages: 2
%%EndComments
%%Page: 1 1
<< /PageSize [157.45 243.85] >> setpagedevice
1 0 0 setrgbcolor 0 0 157.45 61 rectfill
0 1 0 setrgbcolor 0 61 157.45 61 rectfill
0 0 1 setrgbcolor 0 122 157.45 61 rectfill
0 setgray /Helvetica findfont 14 scalefont setfont 10 210 moveto (FRONT) show
showpage
%%Page: 2 2
<< /PageSize [157.45 243.85] >> setpagedevice
0 setgray 10 20 137 40 rectfill
/Helvetica findfont 14 scalefont setfont 10 210 moveto (BACK) show
showpage
%%EOF
PS
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
( cd "$W/in" &&
  $GS -sDEVICE=pdfwrite -o duplex.pdf card.ps &&
  $GS -sDEVICE=pdfwrite -dLastPage=1 -o card.pdf card.ps &&
  $GS -sDEVICE=png16m -r300 -dLastPage=1 -o card.png card.ps ) || { bad "making the inputs with gs"; exit 1; }

# --- jobs --------------------------------------------------------------------
# submit QUEUE FILE [lp options...] -> prints the job id
submit() {
  local q=$1 f=$2; shift 2
  lp -d "$q" "$@" "$f" 2>&1 | sed -n "s/^request id is $q-\([0-9]*\) .*/\1/p"
}
wait_job()  { [ -n "$2" ] && ipptool -q -d job="$2" "ipp://$IPP_HOST/printers/$1" "$HERE/ipp/wait-job.test"; }
job_state() { [ -n "$2" ] && ipptool -c -d job="$2" "ipp://$IPP_HOST/printers/$1" "$HERE/ipp/job-state.test" 2>/dev/null | tail -1; }
cards_in()  { ls "$W/cards/job-$1"/card*-front.png 2>/dev/null | wc -l; }
moves()     { grep -E '^(feed|turn|eject|rewritable card out)$' "$W/cards/job-$1/summary.txt" | paste -sd' '; }

# expect_cards NAME QUEUE JOB CARDS [MOVES]: the job completed and the virtual
# printer got a conforming stream of CARDS cards (and these card movements)
expect_cards() {
  local name=$1 q=$2 job=$3 n=$4 mv=${5:-}
  if [ -z "$job" ]; then bad "$name: lp refused the job"; return; fi
  wait_job "$q" "$job" || { bad "$name: no end state within 120 s"; return; }
  local state; state=$(job_state "$q" "$job")
  local dir=$W/cards/job-$job
  if [[ "$state" != completed,* ]]; then bad "$name (job $job): $state"; return; fi
  if [ ! -s "$dir/summary.txt" ] || [ -s "$dir/violations.txt" ]; then
    bad "$name (job $job): the stream does not conform: $(head -3 "$dir/violations.txt" 2>/dev/null)"; return
  fi
  if [ "$(cards_in "$job")" != "$n" ]; then bad "$name (job $job): $(cards_in "$job") cards, expected $n"; return; fi
  if [ -n "$mv" ] && [ "$(moves "$job")" != "$mv" ]; then bad "$name (job $job): moves \"$(moves "$job")\", expected \"$mv\""; return; fi
  ok "$name (job $job): completed, $n conforming card(s)${mv:+, $mv}"
}

# expect_error_end QUEUE JOB: the job did not complete, its state message is
# the text of one of its "ERROR:" lines (logged as E), and a job left
# processing-stopped is cancelled so that the queue goes on. cupsd may read
# the filter's exit before its last lines and then says "Filter failed"
# instead (a race between the stderr pipe and SIGCHLD); the ERROR: line is in
# its log either way.
expect_error_end() {
  local q=$1 job=$2
  wait_job "$q" "$job"
  local state; state=$(job_state "$q" "$job")
  echo "   job $job: $state"
  check "job $job did not end completed" test "${state%%,*}" != completed
  local message=${state#*,*,}
  if [ "$message" = "Filter failed" ]; then message=""; fi
  check "job $job: its state message \"${state#*,*,}\" is an ERROR: line of the job" \
    grep -qF "] [Job $job] $message" <(grep '^E ' "$W/log/error_log")
  [ "${state%%,*}" = processing-stopped ] && cancel "$q-$job" 2>/dev/null
}

step "a PDF and a PNG card on every model, all queues at once"
declare -A PDF_JOB PNG_JOB
for m in "${MODELS[@]}"; do
  PDF_JOB[$m]=$(submit "$m" "$W/in/card.pdf")
  PNG_JOB[$m]=$(submit "$m" "$W/in/card.png")
done
DUPLEX=$(submit velto "$W/in/duplex.pdf" -o DualSidePrinting=Duplex)
COPIES=$(submit pellor "$W/in/card.png" -n 2)
BIDI300=$(submit velto "$W/in/card.pdf" -o Bidi=True)
BIDI600=$(submit quessa "$W/in/card.png" -o Bidi=True)
for m in "${MODELS[@]}"; do
  expect_cards "$m PDF" "$m" "${PDF_JOB[$m]}" 1
  expect_cards "$m PNG" "$m" "${PNG_JOB[$m]}" 1
done
expect_cards "velto duplex" velto "$DUPLEX" 1 "feed turn eject"
check "velto duplex: a front and a back preview" test -e "$W/cards/job-$DUPLEX/card1-back.png"
expect_cards "pellor -n 2" pellor "$COPIES" 2 "feed eject feed eject"
expect_cards "velto Bidi on (300 dpi)" velto "$BIDI300" 1
expect_cards "quessa Bidi on (600 dpi)" quessa "$BIDI600" 1
for job in "$BIDI300" "$BIDI600"; do
  check "job $job: the printer answered on the back channel" grep -q '"kind": *"reply"' "$W/cards/job-$job/report.json"
done

step "a printer that stops answering during a card"
# command 3 is the first command of the card after the status query and the feed
SILENT=$(submit velto "$W/in/card.pdf" -o Bidi=True -o cardsim-fault=close=3,stopread=3)
expect_error_end velto "$SILENT"

step "cancel during a card, then the next job"
HELD=$(submit quessa "$W/in/card.pdf" -o Bidi=True -o cardsim-fault=noreply=4)
[ -n "$HELD" ] && ipptool -q -d job="$HELD" -d match="does not answer" "ipp://$IPP_HOST/printers/quessa" "$HERE/ipp/wait-message.test" \
  || bad "job $HELD: the printer never held back a reply"
cancel "quessa-$HELD"
wait_job quessa "$HELD"
STATE=$(job_state quessa "$HELD")
echo "   job $HELD: $STATE"
check "job $HELD ended canceled" test "${STATE%%,*}" = canceled
NEXT=$(submit quessa "$W/in/card.png")
expect_cards "the job after the canceled one" quessa "$NEXT" 1
# the canceled job's backend has written its folder: the queue started the next job
check "job $HELD: the printer had fed the card and never ejected it" \
  test "$(moves "$HELD")" = feed

# --- network printers ------------------------------------------------------
# start_network_printer NAME PORT MODEL [serve options...]: `cardsim serve` on
# 127.0.0.1:PORT writing into $W/net-NAME/job-N (N counts its connections)
declare -A SERVE_PID
start_network_printer() {
  local name=$1 port=$2 model=$3; shift 3
  "$CARDSIM" serve --model "$model" --port "$port" --out "$W/net-$name" "$@" 2>> "$W/log/serve-$name.log" &
  SERVE_PID[$name]=$!
  for _ in $(seq 1 100); do
    grep -q "listening on" "$W/log/serve-$name.log" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
stop_network_printer() {
  local pid=${SERVE_PID[$1]:-}
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  SERVE_PID[$1]=""
}
stop_network_printers() {
  local name
  for name in "${!SERVE_PID[@]}"; do stop_network_printer "$name"; done
}
# the files of the network printer NAME's latest job
net_job_dir() { ls -d "$W/net-$1"/job-* 2>/dev/null | sort -V | tail -1; }

# expect_net_card NAME QUEUE JOB PRINTER [REPLIES]: the job completed and the
# network printer got one conforming card and answered on the connection
# (with REPLIES=no the filter does not wait for them: a network printer
# answers all the same, and the answers stay unread)
expect_net_card() {
  local name=$1 q=$2 job=$3 printer=$4 replies=${5:-yes}
  if [ -z "$job" ]; then bad "$name: lp refused the job"; return; fi
  wait_job "$q" "$job" || { bad "$name: no end state within 120 s"; return; }
  local state; state=$(job_state "$q" "$job")
  local dir; dir=$(net_job_dir "$printer")
  if [[ "$state" != completed,* ]]; then bad "$name (job $job): $state"; return; fi
  if [ -z "$dir" ] || [ ! -s "$dir/summary.txt" ] || [ -s "$dir/violations.txt" ]; then
    bad "$name (job $job): the stream does not conform: $(head -3 "$dir/violations.txt" 2>/dev/null)"; return
  fi
  if [ "$(ls "$dir"/card*-front.png 2>/dev/null | wc -l)" != 1 ]; then bad "$name (job $job): not one card in $dir"; return; fi
  if [ "$replies" = yes ] && ! grep -q '"kind": *"reply"' "$dir/report.json"; then bad "$name (job $job): no reply reached the filter"; return; fi
  ok "$name (job $job): completed, one conforming card, replies $([ "$replies" = yes ] && echo "over the connection" || echo "not awaited")"
}

if [ -z "$CARDSIM" ]; then
  step "no cardsim program given: the socket backend part is skipped"
else
  step "CUPS's socket backend to cardsim serve, Bidi on and off"
  NET_PORT=$((PORT + 1))
  for m in velto nimsa; do
    start_network_printer "$m" "$NET_PORT" "$m" || bad "cardsim serve for $m did not start"
    if [ "$INSTALLED" = 1 ]; then ppd=(-m "lsb/usr/corvale/$m.ppd"); else ppd=(-P "$PPD_DIR/$m.ppd"); fi
    lpadmin -p "$m-net" -E -v "socket://127.0.0.1:$NET_PORT" "${ppd[@]}" 2>/dev/null
    NET_PORT=$((NET_PORT + 1))
  done
  for m in velto nimsa; do
    JOB=$(submit "$m-net" "$W/in/card.png" -o Bidi=True)
    expect_net_card "$m over socket://" "$m-net" "$JOB" "$m"
  done
  JOB=$(submit velto-net "$W/in/card.png" -o Bidi=False)
  expect_net_card "velto over socket://, Bidi off" velto-net "$JOB" velto no

  step "a network printer that stops answering, then the next job"
  MUTE_PORT=$NET_PORT
  # command 3 is the first command of the card after the status query and the feed
  start_network_printer mute "$MUTE_PORT" velto --fault noreply=3 || bad "cardsim serve (mute) did not start"
  lpadmin -p mute-net -E -v "socket://127.0.0.1:$MUTE_PORT" -P "$PPD_DIR/velto.ppd" 2>/dev/null
  MUTE=$(submit mute-net "$W/in/card.png" -o Bidi=True)
  expect_error_end mute-net "$MUTE"
  # the printer answers again
  stop_network_printer mute
  start_network_printer mute "$MUTE_PORT" velto || bad "cardsim serve (mute) did not start again"
  NEXT=$(submit mute-net "$W/in/card.png" -o Bidi=True)
  expect_net_card "the job after the silent printer" mute-net "$NEXT" mute
fi

step "done: $PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
