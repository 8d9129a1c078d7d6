#!/usr/bin/env bash
# Runs valgrind memcheck on one duplex job (two pages, replies on) of each model
# family, against the virtual printer: Velto (also Pellor and Sarvo), VeltoRW,
# Quessa, Nimsa (framed commands) and Brimo. Exits non-zero when valgrind
# reports any error or leak, or a job fails.
#
# Usage: scripts/memcheck.sh [BUILD_DIR]   (default: build; run scripts/setup.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
FILTER="$PWD/$BUILD_DIR/src/filter/rastertocorvcp"
CARDSIM="$PWD/$BUILD_DIR/tools/cardsim/cardsim"
WRITER="$PWD/$BUILD_DIR/tools/rasterwriter/rasterwriter"
PPDS="$PWD/$BUILD_DIR/ppd"
for tool in "$FILTER" "$CARDSIM" "$WRITER" valgrind; do
  command -v "$tool" >/dev/null || { echo "memcheck: $tool not found (build first; valgrind comes with scripts/setup.sh)" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/cvcp_memcheck_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The filter under valgrind, started by the virtual printer like the filter itself.
cat > "$WORK/filter" <<WRAP
#!/bin/sh
exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  --track-origins=yes --log-file="\$MEMCHECK_LOG" "$FILTER" "\$@"
WRAP
chmod +x "$WORK/filter"

# model  ppd-options  resolution
JOBS=(
  "velto    Rbn=YMCKO          300x300"
  "veltorw  Rbn=YMCKO          300x300"
  "quessa   Rbn=YMCKHalf       600x600"
  "nimsa    Rbn=YMCKOHalf      600x600"
  "brimo    Rbn=YMCKO          300x300"
)

failed=0
for job in "${JOBS[@]}"; do
  read -r model options dpi <<<"$job"
  ppd="$PPDS/$model.ppd"
  # The rewritable model's PPD offers no duplex option; a duplex job must still be handled.
  if ! grep -q 'DualSidePrinting' "$ppd"; then
    cp "$ppd" "$WORK/$model.ppd"
    printf '%s\n' '*OpenUI *DualSidePrinting/Print both sides: PickOne' \
      '*DefaultDualSidePrinting: Simplex' \
      '*DualSidePrinting Simplex/One side per card: "0"' \
      '*DualSidePrinting Duplex/Two pages per card: "1"' \
      '*CloseUI: *DualSidePrinting' >> "$WORK/$model.ppd"
    ppd="$WORK/$model.ppd"
  fi
  raster="$WORK/$model.ras"
  "$WRITER" --pages 2 --pattern bars --resolution "$dpi" "$raster"
  echo "memcheck: $model duplex job ($dpi dpi, $options) ..."
  start=$SECONDS
  status=0
  MEMCHECK_LOG="$WORK/$model.valgrind" "$CARDSIM" run --ppd "$ppd" \
    --options "DualSidePrinting=Duplex Bidi=True $options" --filter "$WORK/filter" \
    --out "$WORK/$model.out" "$raster" >"$WORK/$model.cardsim" 2>&1 || status=$?
  summary=$(grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost' "$WORK/$model.valgrind" | sed 's/^==[0-9]*== */    /')
  echo "$summary"
  if [ "$status" -ne 0 ]; then
    echo "memcheck: $model FAILED (exit status $status) after $((SECONDS - start)) s; valgrind says:" >&2
    sed 's/^/    /' "$WORK/$model.valgrind" | tail -60 >&2
    cat "$WORK/$model.cardsim" "$WORK/$model.out/filter.stderr" 2>/dev/null | sed 's/^/    /' >&2 || true
    failed=1
  else
    echo "memcheck: $model clean in $((SECONDS - start)) s"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "memcheck: errors or leaks found" >&2
  exit 1
fi
echo "memcheck: every model family clean"
