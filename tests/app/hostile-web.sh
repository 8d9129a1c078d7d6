#!/usr/bin/env bash
# Hostile clients on the web forms and job lists, tried as real system users:
#   - cross-site forms: every state-changing form, sent by an administrator
#     (root) with his own token, with another user's token, with another
#     site's Origin or Referer, and by another user (nobody) with his own;
#   - job privacy: a job's name and owner seen by its owner (daemon), another
#     user (nobody) and an administrator, over IPP (Get-Jobs and the events of
#     Get-Notifications) and on the printer page;
#   - printer names and device URIs refused with their reason;
#   - a setting that cannot be saved (the state on a full tmpfs) answered as
#     an error by Set-Printer-Attributes, the Printing Defaults page and
#     PAPPL's own system configuration page.
# Needs root (other users, mount), ipptool, curl and runuser; skipped (77)
# otherwise. Usage: hostile-web.sh APP PPD_DIR   (KEEP_WORK=1 keeps the folder;
# CVCP_HOSTILE_PORT sets the port, 8845 by default)
set -u
export LC_ALL=C  # names that are not UTF-8 pass through sed and grep as bytes
APP=$1
PPD_DIR=$2
HERE=$(cd "$(dirname "$0")" && pwd)
PORT=${CVCP_HOSTILE_PORT:-8845}

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root: it runs clients as other users and mounts a tmpfs"
for tool in ipptool curl runuser; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for user in daemon nobody bin; do
  id "$user" >/dev/null 2>&1 || skip "user $user does not exist"
done

WORK=$(mktemp -d /tmp/cvcp-hostile.XXXXXX)
chmod 755 "$WORK"
SERVER_PID=
STATE_FS=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  [ -n "$STATE_FS" ] && umount "$STATE_FS" 2>/dev/null
  [ "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
cp "$HERE"/access/*.test "$HERE"/hostile/*.test "$WORK"/
chmod 644 "$WORK"/*.test

# The state lives on a tmpfs of its own, to be filled up later; a plain
# folder where mounting is not allowed (the disk-full rows are then skipped).
STATE_DIR=$WORK/state-fs
mkdir -p "$STATE_DIR"
if mount -t tmpfs -o size=256k tmpfs "$STATE_DIR" 2>/dev/null; then
  STATE_FS=$STATE_DIR
else
  echo "note: cannot mount a tmpfs here; the disk-full rows are left out"
fi

echo "Starting the server on port $PORT, admin group bin"
CORVALE_PPD_DIR=$PPD_DIR CORVALE_PREVIEW_DIR=$WORK/previews "$APP" server \
  -o server-port="$PORT" -o admin-group=bin -o state-file="$STATE_DIR/state" \
  -o spool-directory="$WORK/spool" -o log-file="$WORK/server.log" -o log-level=debug \
  -o socket="$WORK/socket" > "$WORK/server.out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break
  sleep 0.2
done
BASE=http://127.0.0.1:$PORT

# Runs an ipptool file as a user against a path; prints ipptool's output.
ipp() {
  local user=$1 file=$2 path=$3; shift 3
  runuser -u "$user" -- ipptool -T 10 -t "$@" "ipp://127.0.0.1:$PORT$path" "$WORK/$file" 2>&1
}
# The IPP status in ipptool's output (a test that passed shows none).
status_of() {
  local out status
  out=$(cat)
  status=$(sed -n 's/.*status-code = \([a-z-]*\).*/\1/p' <<< "$out" | head -1)
  [ -z "$status" ] && grep -q '\[PASS\]' <<< "$out" && status=successful-ok
  echo "${status:-no-answer}"
}

failures=0
check() {
  local what=$1 expected=$2 got=$3 mark=ok
  [ "$got" = "$expected" ] || { mark="WRONG (expected $expected)"; failures=$((failures + 1)); }
  printf '%-48s %-30s %s\n' "$what" "$got" "$mark"
}

create_printer() {  # NAME DEVICE: the status and, for a refusal, its message
  local out message
  out=$(ipp root create-printer.test /ipp/system -d name="$1" -d device="$2")
  message=$(sed -n 's/.*status-message="\(.*\)"$/\1/p' <<< "$out" | head -1)
  local status
  status=$(status_of <<< "$out")
  echo "$status${message:+|$message}"
}
for printer in velto target held; do
  create_printer "$printer" cardsim:/velto > /dev/null
done

# ---- Cross-site forms ------------------------------------------------------
# The form token in a page fetched by a user.
token_of() {
  runuser -u "$1" -- curl -s "$BASE$2" | sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' | head -1
}
ROOT_TOKEN=$(token_of root /velto/printing)
NOBODY_TOKEN=$(token_of nobody /velto/)
[ -n "$ROOT_TOKEN" ] && [ -n "$NOBODY_TOKEN" ] || { echo "no form token found"; exit 1; }
check "nobody's token differs from root's" yes "$([ "$ROOT_TOKEN" != "$NOBODY_TOKEN" ] && echo yes || echo no)"

# What a form sent as USER with TOKEN and extra curl arguments did: refused
# (the form's check), asked for credentials (401), or the page's own words.
send_form() {
  local user=$1 path=$2 data=$3 token=$4; shift 4
  local body code
  body=$(runuser -u "$user" -- curl -s -w '\n%{http_code}' "$@" --data "session=$token&$data" "$BASE$path")
  code=$(tail -1 <<< "$body")
  if [ "$code" = 401 ]; then echo 401
  elif grep -q 'Invalid form submission' <<< "$body"; then echo refused
  elif [ "$code" = 302 ] || [ "$code" = 303 ]; then echo done-redirect
  else echo "done-$code"
  fi
}
FOREIGN=http://127.0.0.1:$((PORT + 1))
declare -A FORMS=(
  [printer-page:hold-new-jobs]="/velto/|action=hold-new-jobs"
  [printing-defaults]="/velto/printing|brightness-f=10"
  [jobs-page:cancel-all]="/velto/jobs|action=cancel-all-jobs"
  [delete-printer]="/target/delete|"
  [system-config]="/config|contact_name=intruder"
)
for form in "${!FORMS[@]}"; do
  IFS='|' read -r path data <<< "${FORMS[$form]}"
  check "$form: root, another site's Origin" refused "$(send_form root "$path" "$data" "$ROOT_TOKEN" -H "Origin: $FOREIGN")"
  check "$form: root, another site's Referer" refused "$(send_form root "$path" "$data" "$ROOT_TOKEN" -H "Referer: $FOREIGN/attack.html")"
  check "$form: root, nobody's token" refused "$(send_form root "$path" "$data" "$NOBODY_TOKEN")"
  check "$form: root, no token" refused "$(send_form root "$path" "$data" "")"
  check "$form: nobody, nobody's token" 401 "$(send_form nobody "$path" "$data" "$NOBODY_TOKEN")"
done
# A page of another site (another local port) that sends the printer page's
# form by itself, opened in an administrator's browser (headless Chromium as
# root), even with root's own token: refused, and the printer does not hold
# new jobs. Left out without chromium.
CHROMIUM=$(command -v chromium || command -v chromium-browser)
if [ -n "$CHROMIUM" ] && command -v python3 > /dev/null; then
  mkdir -p "$WORK/site"
  cat > "$WORK/site/attack.html" <<EOF_PAGE
<html><body><form id="f" method="post" action="$BASE/velto/">
<input type="hidden" name="session" value="$ROOT_TOKEN">
<input type="hidden" name="action" value="hold-new-jobs"></form>
<script>document.getElementById("f").submit();</script></body></html>
EOF_PAGE
  python3 -m http.server $((PORT + 1)) --bind 127.0.0.1 --directory "$WORK/site" > "$WORK/site.log" 2>&1 &
  SITE_PID=$!
  sleep 1
  timeout 120 "$CHROMIUM" --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$WORK/chromium" --virtual-time-budget=5000 \
    --dump-dom "$FOREIGN/attack.html" > "$WORK/chromium.out" 2> "$WORK/chromium.log"
  kill "$SITE_PID" 2>/dev/null
  check "browser: another site's page sends a form" refused \
    "$(grep -q "Form refused: sent from another site (Origin '$FOREIGN'" "$WORK/server.log" && echo refused || echo "not refused")"
  check "browser: the printer holds new jobs" no \
    "$(ipptool -tv "ipp://127.0.0.1:$PORT/ipp/print/velto" get-printer-attributes.test 2>/dev/null |
       grep -q 'hold-new-jobs' && echo yes || echo no)"
else
  echo "note: chromium is not installed; the browser row is left out"
fi
check "printer 'target' still listed after the refused deletes" yes \
  "$(curl -s "$BASE/" | grep -q '/target/' && echo yes || echo no)"
# Last, the forms an administrator sends from the server's own pages.
check "printing-defaults: root, own token and Origin" done-200 \
  "$(send_form root /velto/printing brightness-f=10 "$ROOT_TOKEN" -H "Origin: $BASE")"
check "delete-printer: root, own token" done-redirect "$(send_form root /target/delete '' "$ROOT_TOKEN" -H "Referer: $BASE/target/delete")"

# ---- Job privacy -----------------------------------------------------------
# Each user subscribes to the printer's job-created events before the job
# comes; the event carries the job's name and owner.
declare -A SUBSCRIPTION
for user in daemon nobody bin; do
  SUBSCRIPTION[$user]=$(ipp "$user" subscribe.test /ipp/print/held |
    sed -n 's/.*notify-subscription-id (integer) = \([0-9]*\).*/\1/p' | head -1)
done
ipp daemon named-job.test /ipp/print/held -d owner=daemon -d title=daemon-salary-2026.png > /dev/null
seen_by() {  # what a user sees of daemon's job over IPP
  local out
  out=$(ipp "$1" get-jobs.test /ipp/print/held)
  grep -q 'daemon-salary-2026.png' <<< "$out" && echo name-shown && return
  grep -q 'successful-ok\|PASS' <<< "$out" && echo withheld || echo "error"
}
check "Get-Jobs: the owner (daemon)" name-shown "$(seen_by daemon)"
check "Get-Jobs: another user (nobody)" withheld "$(seen_by nobody)"
check "Get-Jobs: an administrator (bin)" name-shown "$(seen_by bin)"
page_seen_by() {
  local body
  body=$(runuser -u "$1" -- curl -s "$BASE/held/")
  grep -q 'daemon-salary-2026.png' <<< "$body" && echo name-shown && return
  grep -q 'Withheld' <<< "$body" && echo withheld || echo "neither"
}
check "printer page: the owner (daemon)" name-shown "$(page_seen_by daemon)"
check "printer page: another user (nobody)" withheld "$(page_seen_by nobody)"
check "printer page: an administrator (root)" name-shown "$(page_seen_by root)"
notified_to() {  # what a user reads of daemon's job in the events of a subscription
  local out
  out=$(ipp "$1" get-notifications.test /ipp/print/held -d sub="${SUBSCRIPTION[$2]:-0}")
  grep -q 'job-created' <<< "$out" || { echo "no event"; return; }
  grep -q 'daemon-salary-2026.png' <<< "$out" && echo name-shown && return
  grep -q 'job-originating-user-name' <<< "$out" && echo owner-shown || echo withheld
}
check "Get-Notifications: the owner (daemon)" name-shown "$(notified_to daemon daemon)"
check "Get-Notifications: another user (nobody)" withheld "$(notified_to nobody nobody)"
check "Get-Notifications: nobody, daemon's subscription" withheld "$(notified_to nobody daemon)"
check "Get-Notifications: an administrator (bin)" name-shown "$(notified_to bin bin)"

# ---- Printer names and device URIs -----------------------------------------
# For a name that is not valid IPP text, ipptool's own check of the answer
# (which names the refused name) shows as client-error-bad-request; the
# server's status message is its refusal.
while IFS='|' read -r name device expected; do
  check "Create-Printer '$(printf '%q' "$name")' $device" "$expected" "$(create_printer "$name" "$device")"
done <<EOF_NAMES
|cardsim:/velto|client-error-attributes-or-values-not-supported|A printer needs a name.
.|cardsim:/velto|client-error-attributes-or-values-not-supported|'.' cannot name a printer: its pages could not be reached.
..|cardsim:/velto|client-error-attributes-or-values-not-supported|'..' cannot name a printer: its pages could not be reached.
a/b|cardsim:/velto|client-error-attributes-or-values-not-supported|Printer names cannot contain '/'.
$(printf 'latin\374')|cardsim:/velto|client-error-bad-request|Printer names must be UTF-8 text.
$(printf 'bell\a')|cardsim:/velto|client-error-bad-request|Printer names cannot contain control characters.
velto 2|cardsim:/velto|successful-ok
velto_2|cardsim:/velto|client-error-attributes-or-values-not-supported|The name would share its folder 'velto_2' with the printer 'velto 2'; choose another.
bad-model|cardsim:/nosuch|client-error-attributes-or-values-not-supported|The device cardsim:/nosuch cannot be used: unknown model "nosuch" in device URI (velto, veltorw, pellor, sarvo, quessa, nimsa, brimo).
bad-fault|cardsim:/velto?out=/etc|client-error-attributes-or-values-not-supported|The device cardsim:/velto?out=/etc cannot be used: The application's virtual printers write into CORVALE_PREVIEW_DIR; out= is not taken.
EOF_NAMES

# ---- A setting that cannot be saved -----------------------------------------
# The banner of PAPPL's own system configuration page after root sends it a
# contact name: saved, not-saved, or what it says instead.
config_banner() {
  local body
  body=$(curl -s --data "session=$ROOT_TOKEN&contact_name=${1// /+}" "$BASE/config")
  if grep -q 'could not be saved' <<< "$body"; then echo not-saved
  elif grep -q 'Changes saved' <<< "$body"; then echo saved
  else sed -n 's/.*<div class="banner">\(.*\)<\/div>.*/\1/p' <<< "$body" | head -1
  fi
}
if [ -n "$STATE_FS" ]; then
  # Each save first keeps the state as STATE.bak, which frees the earlier
  # copy's blocks; second names for every file keep those blocks taken, so
  # that the disk stays full for the saves below.
  for file in "$STATE_DIR"/*; do ln "$file" "$file.held"; done
  dd if=/dev/zero of="$STATE_DIR/filler" bs=4k 2>/dev/null
  check "Set-Printer-Attributes, state disk full" server-error-internal-error \
    "$(ipp root set-default.test /ipp/print/velto | status_of)"
  body=$(curl -s --data "session=$ROOT_TOKEN&brightness-f=10" "$BASE/velto/printing")
  check "Printing Defaults page, state disk full" not-saved \
    "$(grep -q 'could not be saved' <<< "$body" && echo not-saved || echo "$(grep -o 'Changes saved' <<< "$body")")"
  check "System configuration page, state disk full" not-saved "$(config_banner "Front desk")"
  rm -f "$STATE_DIR/filler" "$STATE_DIR"/*.held
  check "Set-Printer-Attributes, room again" successful-ok "$(ipp root set-default.test /ipp/print/velto | status_of)"
  check "System configuration page, room again" saved "$(config_banner "Back office")"
  check "System configuration page, contact saved" yes \
    "$(grep -q 'Back office' "$STATE_DIR/state" && echo yes || echo no)"
fi

# ---- submit --wait ------------------------------------------------------------
"$APP" sample-card > "$WORK/card.pwg"
head -c 3000 /dev/urandom > "$WORK/noise.png"
submit_wait() {  # the exit status and the last line of submit --wait
  local out rc
  out=$(CORVALE_PPD_DIR=$PPD_DIR "$APP" submit --wait -o socket="$WORK/socket" -d velto "$1" 2>&1)
  rc=$?
  echo "exit $rc: $(tail -1 <<< "$out" | sed 's/ [0-9][0-9]*\b/ N/g; s/:.*//')"
}
check "submit --wait, a card" "exit 0: Job N completed" "$(submit_wait "$WORK/card.pwg")"
got=$(submit_wait "$WORK/noise.png")
check "submit --wait, noise as a picture" "not 0" "$([ "${got#exit 0}" = "$got" ] && echo 'not 0' || echo "$got")"
echo "  (noise: $got)"
# A job held until further notice, cancelled while submit waits for it.
CORVALE_PPD_DIR=$PPD_DIR "$APP" submit --wait -o socket="$WORK/socket" -o job-hold-until=indefinite \
  -d velto "$WORK/card.pwg" \
  > "$WORK/wait.out" 2>&1 &
WAIT_PID=$!
for _ in $(seq 50); do
  grep -q '^velto-[0-9]' "$WORK/wait.out" && break
  sleep 0.2
done
job=$(sed -n 's/^velto-\([0-9]*\)$/\1/p' "$WORK/wait.out")
ipp root cancel-job.test /ipp/print/velto -d job="$job" > /dev/null
wait "$WAIT_PID"
rc=$?
check "submit --wait, a job cancelled while waiting" "exit 1: Job $job canceled: Job canceled." "exit $rc: $(tail -1 "$WORK/wait.out")"

[ $failures = 0 ] || { echo "$failures answers differ; server log: $WORK/server.log"; tail -40 "$WORK/server.log"; }
ipp root shutdown.test /ipp/system > /dev/null
[ $failures = 0 ]
