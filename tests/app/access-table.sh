#!/usr/bin/env bash
# Who may do what on the Printer Application: each operation tried by each
# kind of user, from a loopback address and from another address, and the
# answer compared with the expected one.
#   users: owner (daemon, owns the job), other (nobody), group (bin, in the
#          admin group the server is given), root, other+password (nobody
#          giving root's name and a password, checked by a test PAM service
#          that takes any password)
#   other address: 10.77.0.1 in a network namespace of the test's own, where
#          the server listens on every address.
# Needs root (other users, /etc/pam.d, the namespace), ipptool and curl;
# skipped (77) otherwise.
# Usage: access-table.sh APP PPD_DIR   (KEEP_WORK=1 keeps the server's folder)
set -u
APP=$1
PPD_DIR=$2
HERE=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root: it runs clients as other users, a PAM service and a network namespace"
for tool in ipptool curl runuser unshare ip; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for user in daemon nobody bin; do
  id "$user" >/dev/null 2>&1 || skip "user $user does not exist"
done

if [ -z "${ACCESS_TABLE_NETNS:-}" ]; then
  echo "Entering a network namespace of the test's own"
  ACCESS_TABLE_NETNS=1 unshare -n bash "$0" "$@"
  rc=$?
  [ $rc = 1 ] || [ $rc = 0 ] || [ $rc = 77 ] || echo "the namespace could not be made (exit $rc)"
  [ $rc = 0 ] || [ $rc = 1 ] || exit 77
  exit $rc
fi
# The other address sits on the namespace's loopback interface: a client that
# connects to it comes from it, an address that is not a loopback one.
ip link set lo up && ip addr add 10.77.0.1/32 dev lo || exit 2
OTHER=10.77.0.1
PORT=8631

WORK=$(mktemp -d /tmp/cvcp-access.XXXXXX)
chmod 755 "$WORK"
PAM_SERVICE=cvcp-access-test-$$
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  rm -f "/etc/pam.d/$PAM_SERVICE"
  [ "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
printf 'auth required pam_permit.so\naccount required pam_permit.so\n' > "/etc/pam.d/$PAM_SERVICE"
cp "$HERE"/access/*.test "$WORK"/
chmod 644 "$WORK"/*.test
"$APP" sample-card > "$WORK/card.pwg" && chmod 644 "$WORK/card.pwg"

echo "Starting the server on every address, port $PORT, admin group bin"
CORVALE_PPD_DIR=$PPD_DIR CORVALE_PREVIEW_DIR=$WORK/previews "$APP" server \
  -o server-port=$PORT -o 'listen-hostname=*' -o admin-group=bin -o auth-service=$PAM_SERVICE \
  -o state-file="$WORK/state" -o spool-directory="$WORK/spool" -o log-file="$WORK/server.log" \
  -o log-level=debug -o socket="$WORK/socket" > "$WORK/server.out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break
  sleep 0.2
done

# Runs an ipptool file as a user ("user" or "user:password" for Basic
# credentials) against host; prints the IPP status and, for Create-Job, the job id.
ipp() {
  local who=$1 host=$2 file=$3 path=$4; shift 4
  local user=${who%%:*} userinfo=
  [ "$who" != "$user" ] && userinfo="root:${who#*:}@"
  local out
  out=$(runuser -u "$user" -- ipptool -T 10 -t -d card="$WORK/card.pwg" "$@" \
          "ipp://$userinfo$host:$PORT$path" "$WORK/$file" 2>&1)
  local status
  status=$(sed -n 's/.*status-code = \([a-z-]*\).*/\1/p' <<< "$out" | head -1)
  [ -z "$status" ] && grep -q '\[PASS\]' <<< "$out" && status=successful-ok
  echo "${status:-no-answer} $(sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p' <<< "$out" | head -1)"
}

# The HTTP status of the Printing Defaults page for a user.
web() {
  local who=$1 host=$2 user=${1%%:*} credentials=()
  [ "$who" != "$user" ] && credentials=(-u "root:${who#*:}")
  runuser -u "$user" -- curl -s -o /dev/null -w '%{http_code}' "${credentials[@]}" "http://$host:$PORT/velto/printing"
}

# The HTTP status of the printer page's Identify Printer form sent by a user
# (with the form token of the page as that user sees it: tokens are each
# user's own).
web_form() {
  local who=$1 host=$2 user=${1%%:*} credentials=() token
  [ "$who" != "$user" ] && credentials=(-u "root:${who#*:}")
  token=$(runuser -u "$user" -- curl -s "${credentials[@]}" "http://$host:$PORT/velto/" |
            sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' | head -1)
  runuser -u "$user" -- curl -s -o /dev/null -w '%{http_code}' "${credentials[@]}" \
    --data "session=$token&action=identify-printer" "http://$host:$PORT/velto/"
}

ipp root 127.0.0.1 create-printer.test /ipp/system -d name=velto -d device=cardsim:/velto > /dev/null

failures=0
check() {
  local what=$1 expected=$2 got=$3
  local mark=ok
  [ "$got" = "$expected" ] || { mark="WRONG (expected $expected)"; failures=$((failures + 1)); }
  printf '%-14s %-15s %-22s %-32s %s\n' "$ADDRESS" "$WHO" "$what" "$got" "$mark"
}

declare -A USER_OF=([owner]=daemon [other]=nobody [group]=bin [root]=root [other+password]=nobody:secret)
printf '%-14s %-15s %-22s %-32s %s\n' address user operation answer check
for ADDRESS in loopback other-address; do
  host=127.0.0.1
  [ "$ADDRESS" = other-address ] && host=$OTHER
  for WHO in owner other group root other+password; do
    who=${USER_OF[$WHO]}
    admin=no
    case $WHO in group|root|other+password) admin=yes ;; esac
    remote=no
    [ "$ADDRESS" = other-address ] && remote=yes
    # A request that needs a user is asked for credentials (401); from the
    # other address only over TLS: ipptool follows the server's 426 to TLS,
    # a web page is sent to its https address (301), a form is answered 426.
    allowed=$admin
    [ $remote = yes ] && [ "$WHO" != other+password ] && allowed=no
    page=401
    [ $remote = yes ] && page=301

    read -r status _ <<< "$(ipp "$who" $host print-job.test /ipp/print/velto)"
    check Print-Job successful-ok "$status"

    read -r _ job <<< "$(ipp daemon 127.0.0.1 create-job.test /ipp/print/velto -d owner=daemon)"
    read -r status _ <<< "$(ipp "$who" $host cancel-job.test /ipp/print/velto -d job="$job")"
    expected=client-error-not-authenticated
    { [ $allowed = yes ] || { [ "$WHO" = owner ] && [ $remote = no ]; }; } && expected=successful-ok
    check "Cancel-Job (owner's)" "$expected" "$status"
    ipp root 127.0.0.1 cancel-job.test /ipp/print/velto -d job="$job" > /dev/null

    expected=client-error-not-authenticated
    [ $allowed = yes ] && expected=successful-ok
    read -r status _ <<< "$(ipp "$who" $host set-default.test /ipp/print/velto)"
    check Set-Printer-Attr "$expected" "$status"
    # A printer of its own for each row, left in place.
    read -r status _ <<< "$(ipp "$who" $host create-printer.test /ipp/system \
                             -d name="extra-$ADDRESS-${WHO/+/-}" -d device=cardsim:/velto)"
    check Create-Printer "$expected" "$status"
    if [ $allowed = no ]; then
      read -r status _ <<< "$(ipp "$who" $host shutdown.test /ipp/system)"
      check Shutdown-All-Printers "$expected" "$status"
    fi
    expected=$page
    [ $allowed = yes ] && [ $remote = no ] && expected=200
    check "web: Printing Defaults" "$expected" "$(web "$who" $host)"
    # A form sent without TLS from the other address is answered 426.
    [ $remote = yes ] && expected=426
    check "web: Identify form" "$expected" "$(web_form "$who" $host)"
  done
done
[ $failures = 0 ] || { echo "$failures answers differ; server log: $WORK/server.log"; tail -50 "$WORK/server.log"; }
ipp root 127.0.0.1 shutdown.test /ipp/system > /dev/null
[ $failures = 0 ]
