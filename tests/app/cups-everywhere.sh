#!/usr/bin/env bash
# A driverless CUPS queue on the Printer Application: a private cupsd (own
# configuration tree under a temporary folder, loopback port and a local
# socket) makes the queue with "lpadmin -m everywhere" from the application's
# IPP attributes, and a PWG raster card and a PDF page printed on it land as
# cards on the application's virtual Velto (the PDF rasterized by CUPS's
# filters, as for any driverless queue).
#
#   cups-everywhere.sh APP PPD_DIR      (as root; exits 77 when not root)
#
# CVCP_EVERYWHERE_PORT sets cupsd's port (default 8651; the application takes the next).
set -uo pipefail

APP=$1 PPD_DIR=$2
. "$(cd "$(dirname "$0")" && pwd)/../support/private-cupsd.sh"
CUPS_PORT=${CVCP_EVERYWHERE_PORT:-8651}
APP_PORT=$((CUPS_PORT + 1))

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the private scheduler needs root"
  exit 77
fi
for tool in cupsd lpadmin lp lpstat ipptool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

W=$(mktemp -d /tmp/cvcp-everywhere.XXXXXX)
private_cupsd_tree "$W" app/spool app/previews
cp -a /usr/lib/cups/backend/ipp "$W/bin/backend/ipp"
SOCK=$W/run/cups.sock
private_cupsd_config "$W" "$CUPS_PORT" "$SOCK"
export CUPS_SERVER=$SOCK CUPS_SERVERROOT=$W/etc

FAIL=0
bad() { FAIL=1; echo "  FAIL $*"; }
ok() { echo "  ok   $*"; }

echo "== starting cupsd on 127.0.0.1:$CUPS_PORT and the application on localhost:$APP_PORT"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
  cupsd -f -c "$W/etc/cupsd.conf" -s "$W/etc/cups-files.conf" > "$W/log/cupsd.out" 2>&1 &
CUPSD_PID=$!
CORVALE_PPD_DIR=$PPD_DIR CORVALE_PREVIEW_DIR=$W/app/previews \
  "$APP" server -o server-port="$APP_PORT" -o listen-hostname=localhost -o state-file="$W/app/state" \
  -o spool-directory="$W/app/spool" -o log-file="$W/app/log" -o socket="$W/app/socket" > "$W/app/console" 2>&1 &
APP_PID=$!
teardown() {
  kill -TERM "$APP_PID" "$CUPSD_PID" 2>/dev/null
  wait "$APP_PID" "$CUPSD_PID" 2>/dev/null
  if [ "$FAIL" -ne 0 ]; then
    echo "   kept $W (cupsd: $W/log/error_log, application: $W/app/log)"
  else
    rm -rf "$W"
  fi
}
trap teardown EXIT

printer=ipp://localhost:$APP_PORT/ipp/print/cards
# Both servers are up when the scheduler says so and the application's port
# takes connections (its status sub-command exits 0 also when it is not running).
for _ in $(seq 1 200); do
  lpstat -r 2>/dev/null | grep -q 'is running' && (exec 3<>"/dev/tcp/localhost/$APP_PORT") 2>/dev/null && break
  sleep 0.05
done
# The printer is created over IPP, as the add sub-command does it.
if ! ipptool -q -d name=cards -d device=cardsim:/velto -d driver=corvale_velto \
       "ipp://localhost:$APP_PORT/ipp/system" "$(dirname "$0")/ipp/create-printer.test"; then
  bad "the application did not add the virtual Velto"; exit 1
fi

echo "== lpadmin -p cards -E -v $printer -m everywhere"
if lpadmin -p cards -E -v "$printer" -m everywhere; then ok "driverless queue made"; else bad "lpadmin"; exit 1; fi

cards_done() { ls -d "$W"/app/previews/cards/job-* 2>/dev/null | wc -l; }
print_and_wait() {
  local file=$1 expected=$2
  lp -d cards "$file" > /dev/null || { bad "lp $file"; return; }
  for _ in $(seq 1 600); do
    [ "$(cards_done)" -ge "$expected" ] && [ -s "$W/app/previews/cards/job-$expected/summary.txt" ] && break
    sleep 0.1
  done
  local summary=$W/app/previews/cards/job-$expected/summary.txt
  if [ -s "$summary" ] && grep -qx feed "$summary" && grep -qx eject "$summary" && \
     ! grep -q . "$W/app/previews/cards/job-$expected/violations.txt"; then
    ok "$(basename "$file") printed as a conforming card"
  else
    bad "$(basename "$file") did not arrive as a card"
  fi
}
echo "== printing"
"$APP" sample-card -m corvale_velto > "$W/card.pwg"
print_and_wait "$W/card.pwg" 1
print_and_wait /usr/share/cups/data/default-testpage.pdf 2
exit $FAIL
