#!/usr/bin/env bash
# The main job: installs what is missing, builds, and prints a sample card
# (front and back) through the filter and the virtual card printer, the way
# CUPS would run it: the filter's commands go to the printer, the printer's
# replies come back on the filter's back channel.
#
#   bash scripts/demo.sh [OUTPUT_FOLDER] [MODEL]     (defaults: build/demo, velto)
#
# The folder then holds the raster job, the previews of each panel and of both
# card sides (PNG), the command summary (summary.txt), the printer's report
# (report.json), the captured command stream and the filter's log.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the card needs: the filter, the virtual printer, the raster writer,
# the PPDs and the model data (scripts/test.sh builds everything).
TARGETS="rastertocorvcp cardsim rasterwriter corvale_ppds corvale_data" bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=${1:-$BUILD_DIR/demo}
MODEL=${2:-velto}
PPD_FILE="$BUILD_DIR/ppd/$MODEL.ppd"
OPTIONS="DualSidePrinting=Duplex Bidi=True"

if [ ! -f "$PPD_FILE" ]; then
  echo "No PPD for model '$MODEL' ($PPD_FILE)." >&2
  exit 1
fi
# The PPD says what the model needs: the raster resolution, and on a card with
# a rewritable area (print-area options) a stripe band where no colour goes.
DPI=$(sed -n 's/^\*DefaultResolution: *\([0-9]*\)dpi.*/\1/p' "$PPD_FILE")
RESOLUTION="${DPI:-300}x${DPI:-300}"
grep -q '^\*OpenUI \*PrintArea/' "$PPD_FILE" && OPTIONS="$OPTIONS Erase=ISO EraseBack=ISO"
rm -rf "$OUT_DIR"
mkdir -p "$OUT_DIR"

# The sample card: colour bars on the front, a colour gradient on the back.
"$BUILD_DIR/tools/rasterwriter/rasterwriter" --pages 2 --pattern bars,gradient \
    --resolution "$RESOLUTION" "$OUT_DIR/sample.ras"

set +e
"$BUILD_DIR/tools/cardsim/cardsim" run --ppd "$PPD_FILE" --options "$OPTIONS" --previews panels \
    --filter "$BUILD_DIR/src/filter/rastertocorvcp" --out "$OUT_DIR" "$OUT_DIR/sample.ras"
status=$?
set -e

echo "Command summary ($OUT_DIR/summary.txt):"
sed 's/^/  /' "$OUT_DIR/summary.txt" 2>/dev/null || true
if [ -s "$OUT_DIR/violations.txt" ]; then
  echo "Protocol violations ($OUT_DIR/violations.txt):"
  sed 's/^/  /' "$OUT_DIR/violations.txt"
fi
echo
echo "model:            $MODEL  (options: $OPTIONS)"
echo "raster job:       $OUT_DIR/sample.ras"
echo "card previews:    $(cd "$OUT_DIR" && ls card*-front.png card*-back.png 2>/dev/null | tr '\n' ' ')"
echo "panel previews:   $(cd "$OUT_DIR" && ls card*-*-[0-9]*-*.png 2>/dev/null | wc -l) PNG files in $OUT_DIR"
echo "printer report:   $OUT_DIR/report.json"
echo "filter log:       $OUT_DIR/cp.log"
echo "filter exit:      $status"
exit "$status"
