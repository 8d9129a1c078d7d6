#!/usr/bin/env bash
# Rebuilds the seed corpus under fuzz/corpus/ from a build of the project
# (default build/): small raster jobs for every model, the model PPDs with a few
# option strings, small BMP files and the generated ICC profiles, and short
# command streams of the real filter. Seeds stay small so that they can live in
# the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
CORPUS=fuzz/corpus
WRITER=$BUILD_DIR/tools/rasterwriter/rasterwriter
FILTER=$BUILD_DIR/src/filter/rastertocorvcp
# The models of the generated PPDs by model number, which is the order of the
# model table: the raster target's model byte counts in that order.
mapfile -t MODELS < <(grep -H '^\*cupsModelNumber:' "$BUILD_DIR"/ppd/*.ppd |
  sed -E 's|^.*/([^/]+)\.ppd:\*cupsModelNumber: *([0-9]+).*|\2 \1|' | sort -n | cut -d' ' -f2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Number of option bytes the raster target reads for a model: one per PPD
# option except Bidi.
option_count() {
  local n
  n=$(grep -c '^\*OpenUI' "$BUILD_DIR/ppd/$1.ppd")
  grep -q '^\*OpenUI \*Bidi' "$BUILD_DIR/ppd/$1.ppd" && n=$((n - 1))
  echo "$n"
}

# prefix FILE MODEL_INDEX OPTION_COUNT BYTE: the model byte and the option bytes.
prefix() {
  printf "$(printf '\\%03o' "$2")" > "$1"
  head -c "$3" /dev/zero | tr '\0' "$(printf '\\%03o' "$4")" >> "$1"
}

echo "Raster seeds"
mkdir -p $CORPUS/raster
"$WRITER" --size 40x24 --pages 2 --pattern bars,black "$work/duplex.ras"
"$WRITER" --size 24x40 --landscape --compressed --pattern gradient "$work/landscape.ras"
"$WRITER" --size 30x60 --resolution 300x600 --pattern checker "$work/600.ras"
"$WRITER" --size 20x20 --pages 3 --duplex --pattern white,000000,ff8000 "$work/three.ras"
"$WRITER" --size 20x20 --pages 2 --last-page-rows 5 "$work/cut.ras"
for i in "${!MODELS[@]}"; do
  model=${MODELS[$i]}
  count=$(option_count "$model")
  n=0
  for ras in duplex landscape 600 three cut; do
    prefix "$work/p" "$i" "$count" "$n"
    cat "$work/p" "$work/$ras.ras" > "$CORPUS/raster/$model-$ras"
    n=$((n + 1))
  done
done

echo "Settings seeds"
mkdir -p $CORPUS/settings
for model in "${MODELS[@]}"; do
  { cat "$BUILD_DIR/ppd/$model.ppd"; printf '\0'; } > "$CORPUS/settings/$model-defaults"
  { cat "$BUILD_DIR/ppd/$model.ppd"; printf '\0DualSidePrinting=1 Rbn=K Rotation=Both MonoPrint=True BrightnessF=50 Erase=ISO'; } \
    > "$CORPUS/settings/$model-options"
done

echo "Data file seeds"
mkdir -p $CORPUS/datafiles
# bmp FILE BITS WIDTH HEIGHT: a small uncompressed BMP with a black corner.
bmp() {
  python3 - "$@" <<'PY'
import struct, sys
path, bits, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
palette = b''
if bits == 1:
    palette = b'\x00\x00\x00\x00\xff\xff\xff\x00'
elif bits == 8:
    palette = b''.join(bytes((i, i, i, 0)) for i in range(256))
row = ((width * bits + 31) // 32) * 4
pixels = bytearray(b'\xff' * row * height)
for y in range(height // 2):
    for x in range(width // 2):
        if bits == 1:
            pixels[y * row + x // 8] &= ~(0x80 >> (x % 8)) & 0xff
        else:
            for b in range(bits // 8):
                pixels[y * row + x * (bits // 8) + b] = 0
offset = 14 + 40 + len(palette)
header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
open(path, 'wb').write(header + info + palette + pixels)
PY
}
bmp "$work/mono.bmp" 1 24 40
bmp "$work/grey.bmp" 8 16 24
bmp "$work/colour.bmp" 24 20 12
for loader in 0 1 2 3; do
  for image in mono grey colour; do
    { printf "$(printf '\\%03o' "$loader")\\001"; cat "$work/$image.bmp"; } > "$CORPUS/datafiles/loader$loader-$image"
  done
done
for loader in 4 5; do
  for profile in sRGB cms; do
    { printf "$(printf '\\%03o' "$loader")\\000"; cat "$BUILD_DIR/data/velto_driver/bin/$profile.icc"; } \
      > "$CORPUS/datafiles/loader$loader-$profile"
  done
done

echo "Decoder seeds (the filter's streams of small jobs; a few seconds each)"
mkdir -p $CORPUS/decoder
"$WRITER" --size 40x24 --pages 2 --pattern white,white "$work/white.ras"
"$WRITER" --size 40x24 --pattern black "$work/black.ras"
for i in "${!MODELS[@]}"; do
  model=${MODELS[$i]}
  for job in "white:DualSidePrinting=1" "black:Rbn=K"; do
    ras=${job%%:*}
    PPD="$BUILD_DIR/ppd/$model.ppd" "$FILTER" 1 fuzz fuzz 1 "${job#*:}" "$work/$ras.ras" > "$work/stream" 2>/dev/null || true
    # Only the first 8 KB: enough for every command kind, small for the repository.
    { printf "$(printf '\\%03o' "$i")\\000\\017"; head -c 8192 "$work/stream"; } > "$CORPUS/decoder/$model-$ras"
  done
done
du -sh $CORPUS/*
