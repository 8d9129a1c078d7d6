#!/usr/bin/env bash
# A driverless CUPS queue on the Printer Application, as users meet it: a
# private cupsd (own configuration tree under a temporary folder, loopback port
# and a local socket) makes the queue with "lpadmin -m everywhere" from the
# application's IPP attributes; the PPD CUPS makes must name a default page
# size it lists. Then a PWG raster card, CUPS's PDF test page and four
# documents made here print on it: a full-bleed badge PDF of the CR80 card's
# size, a Letter PDF with a mark in each corner, a landscape JPEG photo and a
# text file. Each lands as a card on the application's virtual Velto, and the
# front of each card is measured (card_ink): the badge covers at least 90 % of
# the card each way, the Letter page shows whole (its four corner marks, its
# proportions), the photo is turned upright and fills the card's width or
# height, and the text's lines are tall enough to read. The checks measure the
# card, not the path a document took (CUPS's filters or the application).
#
#   cups-everywhere.sh APP PPD_DIR CARD_INK      (as root; exits 77 when not root)
#
# CVCP_EVERYWHERE_PORT sets cupsd's port (default 8651; the application takes the next).
set -uo pipefail

APP=$1 PPD_DIR=$2 CARD_INK=$3
. "$(cd "$(dirname "$0")" && pwd)/../support/private-cupsd.sh"
CUPS_PORT=${CVCP_EVERYWHERE_PORT:-8651}
APP_PORT=$((CUPS_PORT + 1))

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the private scheduler needs root"
  exit 77
fi
for tool in cupsd lpadmin lp lpstat ipptool gs; do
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

# The PPD CUPS made: its default page size must be one of its page sizes, or
# every document is laid out on Letter and reduced onto the card. The scheduler
# makes it from the printer's attributes after lpadmin has returned.
ppd=$W/etc/ppd/cards.ppd
for _ in $(seq 1 200); do
  grep -q '^\*CloseUI: \*PageSize' "$ppd" 2>/dev/null && break
  sleep 0.05
done
default_size=$(sed -n 's/^\*DefaultPageSize: *//p' "$ppd")
sizes=$(sed -n 's/^\*PageSize \([^:/]*\).*/\1/p' "$ppd" | paste -sd ' ' -)
echo "   PPD page sizes: $sizes; default: $default_size"
if [ -n "$default_size" ] && grep -q "^\*PageSize $default_size[:/]" "$ppd"; then
  ok "the queue's default page size $default_size is one it lists"
else
  bad "the queue's default page size '$default_size' is not among its page sizes ($sizes)"
fi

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

# The documents, made with ghostscript: PostScript to PDF, and to JPEG.
make_documents() {
  local d=$W/docs
  mkdir -p "$d"
  cat > "$d/badge.ps" <<'PS'
%!PS
% A full-bleed badge of the CR80 card's size (54 x 85.6 mm): a blue ground to
% every edge, a photo frame and a name.
<< /PageSize [153.07 242.65] >> setpagedevice
0.10 0.25 0.60 setrgbcolor 0 0 153.07 242.65 rectfill
1 1 1 setrgbcolor 36.5 120 80 100 rectfill
0.85 0.55 0.20 setrgbcolor 46.5 130 60 80 rectfill
1 1 1 setrgbcolor /Helvetica-Bold findfont 16 scalefont setfont 20 70 moveto (ADA EXAMPLE) show
showpage
PS
  cat > "$d/letter.ps" <<'PS'
%!PS
% A Letter page: a black square of 3/4 inch in each corner, a title in the middle.
<< /PageSize [612 792] >> setpagedevice
0 setgray
0 0 54 54 rectfill 558 0 54 54 rectfill 0 738 54 54 rectfill 558 738 54 54 rectfill
/Helvetica-Bold findfont 48 scalefont setfont 160 380 moveto (LETTER PAGE) show
showpage
PS
  cat > "$d/photo.ps" <<'PS'
%!PS
% A landscape photo, 4:3, inked everywhere: red to yellow beside blue to green.
0 1 99 { /i exch def
  1 i 100 div 0.8 mul 0.1 setrgbcolor i 2.4 mul 0 2.5 360 rectfill
  0.1 i 100 div 0.7 mul 0.8 setrgbcolor i 2.4 mul 240 add 0 2.5 360 rectfill } for
showpage
PS
  printf '%s\n' "Visitor badge" "Name: Ada Example" "Company: Example" "Host: Reception" \
    "Valid: one day" "Floor: 3" > "$d/visitor.txt"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$d/badge.pdf" "$d/badge.ps" &&
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$d/letter.pdf" "$d/letter.ps" &&
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -dJPEGQ=90 -r300 -dDEVICEWIDTHPOINTS=480 \
      -dDEVICEHEIGHTPOINTS=360 -dFIXEDMEDIA -o "$d/photo.jpg" "$d/photo.ps"
}

# measure JOB: the ink of the card's front (card_ink's key=value pairs as
# variables: size, ink, width_pct, height_pct, aspect, corners, bands, band_px).
measure() {
  local preview=$W/app/previews/cards/job-$1/card1-front.png
  size=? ink=none width_pct=0 height_pct=0 aspect=0 corners=0 bands=0 band_px=0
  local line
  line=$("$CARD_INK" "$preview") || { bad "no preview of job $1 to measure ($preview)"; return; }
  eval "$line"
  echo "   $(basename "$2"): card $size px, ink box $ink, ${width_pct}% x ${height_pct}% of the card," \
       "aspect $aspect, $corners inked corners, $bands row bands of median $band_px px"
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
between() { awk -v a="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(a >= lo && a <= hi) }'; }

echo "== printing"
"$APP" sample-card -m corvale_velto > "$W/card.pwg"
print_and_wait "$W/card.pwg" 1
print_and_wait /usr/share/cups/data/default-testpage.pdf 2
make_documents || { bad "ghostscript could not make the documents"; exit 1; }

print_and_wait "$W/docs/badge.pdf" 3
measure 3 badge.pdf
if at_least "$width_pct" 90 && at_least "$height_pct" 90; then
  ok "the badge covers the card"
else
  bad "the badge covers ${width_pct}% x ${height_pct}% of the card, not 90% each way"
fi

print_and_wait "$W/docs/letter.pdf" 4
measure 4 letter.pdf
# Whole: the four corner marks are on the card, in the page's proportions
# (8.5 x 11 in, 0.773), and the page is not a small picture on the card.
if [ "$corners" = 4 ] && between "$aspect" 0.74 0.81 && at_least "$width_pct" 80; then
  ok "the Letter page shows whole on the card"
else
  bad "the Letter page does not show whole: $corners corner marks, aspect $aspect, ${width_pct}% wide"
fi

print_and_wait "$W/docs/photo.jpg" 5
measure 5 photo.jpg
if between "$aspect" 0 0.99 && { at_least "$width_pct" 90 || at_least "$height_pct" 90; }; then
  ok "the landscape photo is turned and fitted to the card"
else
  bad "the photo is not turned and fitted: aspect $aspect, ${width_pct}% x ${height_pct}% of the card"
fi

print_and_wait "$W/docs/visitor.txt" 6
measure 6 visitor.txt
# Each of the six lines is a band of its own, at the usual 12 point a line
# about 3.5 mm tall (some 40 pixels at 300 dpi); laid out on Letter and reduced
# onto the card, lines shrink to a quarter and run together.
if [ "$bands" -ge 6 ] && [ "$band_px" -ge 30 ]; then
  ok "the text's lines are readable"
else
  bad "the text is not readable: $bands lines of $band_px px (6 lines of at least 30 px expected)"
fi
exit $FAIL
