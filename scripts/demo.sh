#!/usr/bin/env bash
# The main job: installs what is missing, builds, makes a sample two-page card
# job (front and back) with the raster writer, runs the filter on it the way
# CUPS would, and shows the filter's log. Results go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR="$BUILD_DIR/demo"
mkdir -p "$OUT_DIR"

PPD_FILE="$BUILD_DIR/ppd/velto.ppd"
if [ ! -f "$PPD_FILE" ]; then
  # The generated PPDs are missing: fall back to a minimal Velto PPD.
  PPD_FILE="$OUT_DIR/velto-minimal.ppd"
  cat > "$PPD_FILE" <<'PPD'
*PPD-Adobe: "4.3"
*ModelName: "Corvale Velto"
*NickName: "Corvale Velto"
*cupsModelNumber: 1
*OpenUI *DualSidePrinting/Print both sides: PickOne
*DefaultDualSidePrinting: Simplex
*DualSidePrinting Simplex/One side per card: "0"
*DualSidePrinting Duplex/Two pages per card: "1"
*CloseUI: *DualSidePrinting
PPD
fi

"$BUILD_DIR/tools/rasterwriter/rasterwriter" --pages 2 --pattern bars,gradient "$OUT_DIR/sample.ras"

set +e
PPD="$PPD_FILE" "$BUILD_DIR/src/filter/rastertocorvcp" 1 demo "sample card" 1 "DualSidePrinting=Duplex" \
    "$OUT_DIR/sample.ras" > "$OUT_DIR/commands.bin" 2> "$OUT_DIR/stderr.txt" 3< /dev/null
status=$?
set -e

cp /tmp/cvcp_log/cp.log "$OUT_DIR/cp.log" 2>/dev/null || true
cat "$OUT_DIR/cp.log"
echo
echo "PPD:              $PPD_FILE"
echo "raster job:       $OUT_DIR/sample.ras"
echo "printer commands: $OUT_DIR/commands.bin ($(stat -c %s "$OUT_DIR/commands.bin") bytes)"
echo "filter log:       $OUT_DIR/cp.log"
echo "exit status:      $status"
if [ -s "$OUT_DIR/stderr.txt" ]; then
  cat "$OUT_DIR/stderr.txt"
fi
exit "$status"
