#!/usr/bin/env bash
# Starts the Printer Application on a local port with a virtual card printer
# added, prints a sample card on it and shows where the card's previews are.
# The server then keeps running until Ctrl-C (or "corvale-printer-app shutdown").
#
#   bash scripts/app-demo.sh                 Velto on http://localhost:8631/
#   PORT=9000 MODEL=quessa bash scripts/app-demo.sh
#   EXIT_AFTER_CARD=1 bash scripts/app-demo.sh   stops the server after the card
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PORT=${PORT:-8631}
MODEL=${MODEL:-velto}
WORK=${WORK:-$PWD/$BUILD_DIR/app-demo}
APP=$PWD/$BUILD_DIR/src/app/corvale-printer-app

if [ ! -x "$APP" ]; then
  echo "The application is not built yet: building it into $BUILD_DIR"
  BUILD_DIR=$BUILD_DIR TARGETS="corvale-printer-app corvale_ppds corvale_data" bash scripts/setup.sh
fi
mkdir -p "$WORK/spool"
export CORVALE_PPD_DIR=$PWD/$BUILD_DIR/ppd
export CORVALE_PREVIEW_DIR=$WORK/previews
printer_uri=ipp://localhost:$PORT/ipp/print/cards

echo "Starting the Printer Application on http://localhost:$PORT/ (log: $WORK/server.log)"
"$APP" server -o server-port="$PORT" -o listen-hostname=localhost -o state-file="$WORK/state" \
       -o spool-directory="$WORK/spool" -o log-file="$WORK/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
# The server is up once its port takes connections (the status sub-command
# exits 0 also while it is not running).
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/localhost/$PORT") 2>/dev/null && break
  sleep 0.1
done

if ipptool -q "$printer_uri" get-printer-attributes.test 2>/dev/null; then
  echo "Printer 'cards' is there from an earlier run (state in $WORK/state)"
else
  echo "Adding printer 'cards': the virtual $MODEL (cardsim:/$MODEL)"
  "$APP" add -d cards -v "cardsim:/$MODEL" -m "corvale_$MODEL"
fi

echo "Printing a sample card"
"$APP" sample-card -m "corvale_$MODEL" > "$WORK/sample-card.pwg"
job_folders() { ls -td "$CORVALE_PREVIEW_DIR"/cards/job-* 2>/dev/null || true; }
before=$(job_folders | wc -l)
"$APP" submit -d cards "$WORK/sample-card.pwg"
for _ in $(seq 1 300); do
  [ "$(job_folders | wc -l)" -gt "$before" ] && break
  sleep 0.1
done
folder=$(job_folders | head -1)
if [ -z "$folder" ]; then
  echo "The card did not arrive; see $WORK/server.log" >&2
  exit 1
fi
sleep 0.5
echo "The card arrived: $folder"
ls "$folder"
[ -f "$folder/summary.txt" ] && cat "$folder/summary.txt"

if [ "${EXIT_AFTER_CARD:-0}" = 1 ]; then
  "$APP" shutdown
  wait $server || true
  trap - EXIT
  exit 0
fi
echo
echo "Web interface: http://localhost:$PORT/   IPP: $printer_uri"
echo "Add it to CUPS: lpadmin -p cards -E -v $printer_uri -m everywhere"
echo "Stop: Ctrl-C, or $APP shutdown"
wait $server
