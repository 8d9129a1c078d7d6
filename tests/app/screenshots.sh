#!/usr/bin/env bash
# The web interface as an office worker sees it: screenshots with headless
# Chromium of the home page, a printer's page (with a job that failed),
# Printing Defaults of a Velto and a Brimo, the Media and Supplies pages and a
# printer in error, and a check that the text of
# those pages shows no raw attribute name (the vendor options' IPP names, their
# choices' keywords, the card's PWG media name).
#   Usage: screenshots.sh APP PPD_DIR OUT_DIR
# The pictures and pages are left in OUT_DIR. Needs ipptool, curl, python3 and
# chromium (Debian's package: apt-get install -y chromium); skipped (77)
# without them.
set -u
APP=$1
PPD_DIR=$2
OUT=$3
HERE=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
CHROMIUM=$(command -v chromium || command -v chromium-browser) || skip "chromium is not installed"
for tool in ipptool curl python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/*.html
WORK=$(mktemp -d /tmp/cvcp-screens.XXXXXX)
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free port of the loopback interface.
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "Starting the server on port $PORT"
CORVALE_PPD_DIR=$PPD_DIR CORVALE_PREVIEW_DIR=$WORK/previews "$APP" server -o server-port="$PORT" \
  -o state-file="$WORK/state" -o spool-directory="$WORK/spool" -o log-file="$WORK/server.log" \
  -o socket="$WORK/socket" > "$WORK/server.out" 2>&1 &
SERVER_PID=$!
BASE=http://localhost:$PORT
for _ in $(seq 50); do
  curl -s -o /dev/null "$BASE/" && break
  sleep 0.2
done

echo "Adding a Velto, a Brimo and a Velto whose status reports an error"
for printer in velto:velto brimo:brimo broken:velto?status=error; do
  name=${printer%%:*} model=${printer#*:}
  ipptool -t -d name="$name" -d device="cardsim:/$model" -d driver="corvale_${model%%\?*}" \
    "ipp://localhost:$PORT/ipp/system" "$HERE/ipp/create-printer.test" > /dev/null || { echo "cannot add $name"; exit 1; }
done
"$APP" sample-card > "$WORK/card.pwg"
# The printer's status is only read with bidirectional communication on.
cat > "$WORK/bidi.test" <<'TEST'
{
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  GROUP printer-attributes-tag
  ATTR keyword bidi-default true
  STATUS successful-ok
}
TEST
ipptool -t "ipp://localhost:$PORT/ipp/print/broken" "$WORK/bidi.test" > /dev/null || { echo "cannot turn bidi on"; exit 1; }
echo "Sending a card to the printer in error and waiting until it reports the error"
ipptool -t -d file="$WORK/card.pwg" -d format=image/pwg-raster "ipp://localhost:$PORT/ipp/print/broken" \
  "$HERE/ipp/submit-job.test" > /dev/null &
for _ in $(seq 100); do
  curl -s "$BASE/broken/" | grep -q "reports an error" && break
  sleep 0.3
done

echo "Sending a damaged PDF to the Velto and waiting until its job is aborted"
printf '%%PDF-1.4\n%%%%EOF\n' > "$WORK/document.pdf"
ipptool -t -d file="$WORK/document.pdf" -d format=application/pdf "ipp://localhost:$PORT/ipp/print/velto" \
  "$HERE/ipp/submit-job.test" > /dev/null || { echo "cannot send the PDF"; exit 1; }
for _ in $(seq 100); do
  curl -s "$BASE/velto/" | grep -q "job-reason" && break
  sleep 0.3
done

pages=("home /" "printer /velto/" "defaults-velto /velto/printing" "defaults-brimo /brimo/printing"
       "media /velto/media" "supplies /velto/supplies" "printer-in-error /broken/")
failures=0
for page in "${pages[@]}"; do
  name=${page%% *} path=${page#* }
  echo "Taking $name ($path)"
  curl -s "$BASE$path" > "$OUT/$name.html"
  timeout 120 "$CHROMIUM" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$WORK/chromium" --screenshot="$OUT/$name.png" --window-size=1280,1600 \
    "$BASE$path" > "$WORK/chromium.log" 2>&1
  [ -s "$OUT/$name.png" ] || { echo "no screenshot of $name"; tail -5 "$WORK/chromium.log"; failures=$((failures + 1)); }
done

echo "Checking the pages' text for raw names"
# A vendor option's IPP name (the form fields of both Printing Defaults pages)
# as the whole text of an element ("bidi:", "card-type"), a choice shown as its
# keyword ("Ymckhalf" for ymckhalf) where the PPD has other words for it, the
# card's PWG name.
python3 - "$OUT" "$PPD_DIR" <<'CHECK' || failures=$((failures + 1))
import glob, html, re, sys
pages = {p: open(p, encoding="utf-8").read() for p in sorted(glob.glob(sys.argv[1] + "/*.html"))}
# The PPDs' own words for choices ("Threshold/Threshold") are words, not keywords.
words = set()
for ppd in glob.glob(sys.argv[2] + "/*.ppd"):
    words |= set(re.findall(r"^\*[A-Za-z]+ [^/:\n]+/([^:\n]+):", open(ppd, encoding="latin-1").read(), re.M))
names = set()
for page in pages.values():
    names |= set(re.findall(r'<select name="([a-z0-9-]+)"', page))
problems = []
if len(names) < 20:
    problems.append("the Printing Defaults pages list too few options: %s" % sorted(names))
for path, page in pages.items():
    for text in (html.unescape(t).strip() for t in re.findall(r">([^<>]*)<", page)):
        if text.rstrip(":").strip().lower() in names or "om_cr80" in text:
            problems.append("%s shows the raw name %r" % (path, text))
    for value, text in re.findall(r'<option value="([^"]*)"[^>]*>([^<]*)</option>', page):
        if re.search("[a-z]", value) and text in (value, value[:1].upper() + value[1:]) and text not in words:
            problems.append("%s shows the choice %r as its keyword" % (path, value))
for problem in problems:
    print(problem)
print("checked %d pages for %d option names" % (len(pages), len(names)))
sys.exit(1 if problems else 0)
CHECK
grep -q "The PDF document is damaged or cut off" "$OUT/printer.html" || { echo "the printer's page does not say why its job failed"; failures=$((failures + 1)); }
grep -q "Ribbon YMCKO" "$OUT/supplies.html" || { echo "the Supplies page does not name the ribbon"; failures=$((failures + 1)); }
grep -qE "reports an error \(0x[0-9a-fA-F]+\); printing resumes when it is cleared" "$OUT/printer-in-error.html" || { echo "the printer in error does not say so"; failures=$((failures + 1)); }
echo "Screenshots in $OUT"
[ $failures = 0 ]
