#!/usr/bin/env bash
# Installs the Debian packages built by scripts/package.sh on this machine over
# a stand-in of the single package of 1.0.0 (the upgrade), checks what they
# installed, prints cards through the driver under a private CUPS scheduler
# (tests/scheduler/run.sh with the installed filter, backend and PPDs), runs
# the Printer Application as its systemd unit would (its user, groups,
# environment and command; systemd need not run), then purges the packages and
# checks that nothing they made is left and nothing else changed. Needs root;
# meant for the CI machine, as it installs into the system.
#   CVCP_SERVICE_PORT=N   the service's port instead of the unit's (8000)
set -euo pipefail
cd "$(dirname "$0")/.."
PKG_DIR=${PKG_BUILD_DIR:-build-pkg}
PACKAGES=(printer-driver-corvcp corvale-printer-app cardsim)
[ "$(id -u)" -eq 0 ] || { echo "package-test.sh installs packages: run it as root" >&2; exit 1; }
DEBS=()
for name in "${PACKAGES[@]}"; do
  deb=$(ls "$PKG_DIR"/${name}_*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "no $name package in $PKG_DIR: run scripts/package.sh first" >&2; exit 1; }
  DEBS+=("./$deb")
done
WORK=$(mktemp -d /tmp/cvcp-package-test.XXXXXX)
chmod 755 "$WORK"

FAIL=0
ok()  { echo "  ok   $*"; }
bad() { FAIL=1; echo "  FAIL $*"; }

# What the system holds outside the package manager's own books and the
# scheduler's folders, to compare after the purge (the project's tests' own
# temporary files, named cvcp-*, come and go meanwhile).
system_files() {
  { find /etc /usr /lib /opt /var/lib /var/spool /var/log -xdev \
      \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/log/apt -o -path /var/log/dpkg.log \
         -o -path /var/lib/systemd/deb-systemd-helper-enabled -o -path /var/spool/cups -o -path /var/log/cups \
         -o -path /etc/ld.so.cache -o -path /etc/cups -o -name 'cvcp-*' \) -prune -o -print 2>/dev/null || true; } | sort
}
echo "== listing the system's files before installing"
system_files > "$WORK/before.txt"
echo "   $(wc -l < "$WORK/before.txt") paths"

echo "== installing a stand-in of printer-driver-corvcp 1.0.0 (one package for all)"
OLD=$WORK/old
for f in usr/bin/corvale-printer-app usr/bin/cardsim usr/share/man/man1/cardsim.1.gz \
         usr/share/man/man1/corvale-printer-app.1.gz usr/share/doc/printer-driver-corvcp/copyright; do
  mkdir -p "$OLD/$(dirname "$f")" && echo "1.0.0" > "$OLD/$f"
done
mkdir -p "$OLD/DEBIAN"
printf 'Package: printer-driver-corvcp\nVersion: 1.0.0\nArchitecture: %s\nMaintainer: test <test@example.org>\nDescription: stand-in of the single package\n' \
  "$(dpkg --print-architecture)" > "$OLD/DEBIAN/control"
dpkg-deb --build --root-owner-group "$OLD" "$WORK/old.deb" >/dev/null
dpkg -i "$WORK/old.deb" >/dev/null

echo "== installing ${DEBS[*]} over it"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${DEBS[@]}" >/dev/null
for pair in /usr/bin/corvale-printer-app:corvale-printer-app /usr/bin/cardsim:cardsim \
            /usr/lib/cups/filter/rastertocorvcp:printer-driver-corvcp; do
  owner=$(dpkg-query -S "${pair%%:*}" | cut -d: -f1)
  [ "$owner" = "${pair#*:}" ] && ok "${pair%%:*} belongs to $owner" || bad "${pair%%:*} belongs to $owner"
done
[ "$(dpkg-query -W -f='${Version}' printer-driver-corvcp)" != 1.0.0 ] && ok "printer-driver-corvcp upgraded" \
  || bad "printer-driver-corvcp is still 1.0.0"

FILES=(/usr/lib/cups/filter/rastertocorvcp /usr/lib/cups/backend/cardsim /usr/bin/cardsim
       /usr/share/ppd/corvale/velto.ppd /usr/share/ppd/corvale/brimo.ppd
       /opt/corvale/velto_driver/bin/cms.icc /opt/corvale/cardbrimo_driver/bin/kValid.bmp
       /usr/bin/corvale-printer-app /lib/systemd/system/corvale-printer-app.service
       /etc/systemd/system/multi-user.target.wants/corvale-printer-app.service)
for f in "${FILES[@]}"; do
  [ -e "$f" ] && ok "$f" || bad "$f is missing"
done
for f in /usr/lib/cups/filter/rastertocorvcp /usr/lib/cups/backend/cardsim; do
  mode=$(stat -c '%a %U:%G' "$f")
  [ "$mode" = "755 root:root" ] && ok "$f: $mode" || bad "$f: $mode, expected 755 root:root"
done
[ "$(stat -c '%U' /var/spool/cardsim)" = lp ] && ok "/var/spool/cardsim belongs to lp" || bad "/var/spool/cardsim is not lp's"
/usr/lib/cups/backend/cardsim | grep -q '^direct cardsim:/ ' && ok "the backend lists its device" || bad "the backend lists no device"

UNIT=/lib/systemd/system/corvale-printer-app.service
echo "== systemd-analyze verify $UNIT"
if systemd-analyze verify "$UNIT" > "$WORK/verify.log" 2>&1 && [ ! -s "$WORK/verify.log" ]; then
  ok "the unit verifies without a remark"
else
  bad "systemd-analyze verify: $(cat "$WORK/verify.log")"
fi

echo "== the installed driver under a private scheduler"
CVCP_CUPS_INSTALLED=1 bash tests/scheduler/run.sh /usr/lib/cups/filter/rastertocorvcp \
  /usr/lib/cups/backend/cardsim /usr/share/ppd/corvale || bad "scheduler test with the installed package"

echo "== the Printer Application as its unit runs it"
unit_value() { sed -n "s/^$1=//p" "$UNIT" | tail -1; }
SERVICE_USER=$(unit_value User)
RUNTIME_NAME=$(unit_value RuntimeDirectory)
[ -n "$SERVICE_USER" ] && [ -n "$RUNTIME_NAME" ] || { echo "the unit names no User= or RuntimeDirectory=" >&2; exit 1; }
RUNTIME_DIR=/run/$RUNTIME_NAME
SERVICE_HOME=$(getent passwd "$SERVICE_USER" | cut -d: -f6)
read -r -a COMMAND <<<"$(unit_value ExecStart)"
[ -n "${CVCP_SERVICE_PORT:-}" ] && COMMAND+=(-o "server-port=$CVCP_SERVICE_PORT")
PORT=${CVCP_SERVICE_PORT:-$(printf '%s\n' "${COMMAND[@]}" | sed -n 's/^server-port=//p' | tail -1)}
SOCKET=$(printf '%s\n' "${COMMAND[@]}" | sed -n 's/^socket=//p')
STATE=$(printf '%s\n' "${COMMAND[@]}" | sed -n 's/^state-file=//p')
PREVIEWS=$(unit_value Environment | sed -n 's/^CORVALE_PREVIEW_DIR=//p')
# What systemd makes before it starts the service.
install -d -o "$SERVICE_USER" -g "$(unit_value Group)" -m "$(unit_value RuntimeDirectoryMode)" "$RUNTIME_DIR"
install -d -o "$SERVICE_USER" -g "$(unit_value Group)" -m "$(unit_value StateDirectoryMode)" "/var/lib/$(unit_value StateDirectory)"
APP_LOG=$WORK/service.log
start_service() {
  (cd / && umask "$(unit_value UMask)" &&
   exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$SERVICE_HOME" USER="$SERVICE_USER" LOGNAME="$SERVICE_USER" \
     "$(unit_value Environment)" \
     setpriv --reuid="$SERVICE_USER" --regid="$(unit_value Group)" --groups="$(unit_value SupplementaryGroups)" \
       --no-new-privs --inh-caps=-all --bounding-set=-all "${COMMAND[@]}") >> "$APP_LOG" 2>&1 &
  SERVICE_PID=$!
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && return 0
    sleep 0.1
  done
  bad "the service does not listen on $PORT (log: $APP_LOG)"
  return 1
}
stop_service() {
  kill -TERM "$SERVICE_PID"
  local status=0
  wait "$SERVICE_PID" || status=$?
  [ $status -eq 0 ] && ok "SIGTERM: the service ended with status 0" || bad "SIGTERM: the service ended with status $status"
}
APP=(/usr/bin/corvale-printer-app)
PRINTER_URI=ipp://localhost:$PORT/ipp/print/velto
attribute() { ipptool -tv "$PRINTER_URI" get-printer-attributes.test 2>/dev/null | sed -n "s/^ *$1 ([^)]*) = //p"; }
if start_service; then
  ok "the service runs as $(ps -o user= -p "$SERVICE_PID"), groups $(ps -o supgrp= -p "$SERVICE_PID")"
  addresses=$(ss -Hltn "sport = :$PORT" | awk '{print $4}' | sort -u)
  if [ -n "$addresses" ] && ! grep -qvE '^(127\.0\.0\.1|\[::1\]):' <<<"$addresses"; then
    ok "it listens on loopback addresses only:" $addresses
  else
    bad "it listens on:" $addresses
  fi
  "${APP[@]}" add -o socket="$SOCKET" -d velto -v cardsim:/velto -m corvale_velto && ok "printer velto added (cardsim:/velto)" \
    || bad "printer velto not added"
  "${APP[@]}" modify -o socket="$SOCKET" -d velto -o print-color-mode=monochrome && ok "default print-color-mode set to monochrome" \
    || bad "the default was not set"
  "${APP[@]}" sample-card -m corvale_velto > "$WORK/card.pwg"
  "${APP[@]}" submit -o socket="$SOCKET" -d velto "$WORK/card.pwg" >/dev/null
  for _ in $(seq 1 300); do
    ls "$PREVIEWS"/velto/job-*/card1-front.png >/dev/null 2>&1 && break
    sleep 0.1
  done
  card=$(ls "$PREVIEWS"/velto/job-*/card1-front.png 2>/dev/null | head -1)
  [ -n "$card" ] && ok "a card printed: $card ($(stat -c %U "$card")'s)" || bad "no card in $PREVIEWS (log: $APP_LOG)"
  stop_service
  [ -s "$STATE" ] && ok "state saved: $STATE ($(stat -c '%U %a' "$STATE"))" || bad "no state in $STATE"
  if start_service; then
    [ "$(attribute printer-name)" = velto ] && ok "after the restart: printer velto is back" || bad "printer velto is gone after the restart"
    [ "$(attribute print-color-mode-default)" = monochrome ] && ok "after the restart: print-color-mode-default = monochrome" \
      || bad "print-color-mode-default after the restart: '$(attribute print-color-mode-default)'"
    stop_service
  fi
fi

echo "== purging ${PACKAGES[*]}"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${PACKAGES[@]}" >/dev/null
rm -rf "$RUNTIME_DIR"   # systemd removes it when the service stops
left=0
for deb in "${DEBS[@]}"; do
  while read -r f; do
    [ -e "$f" ] && [ ! -d "$f" ] && { bad "left behind: $f"; left=1; }
  done < <(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}')
done
[ $left = 0 ] && ok "none of the packages' files is left"
for f in /usr/share/ppd/corvale /opt/corvale /var/spool/cardsim /usr/share/doc/printer-driver-corvcp \
         /var/lib/corvale-printer-app /var/spool/corvale-printer-app; do
  [ ! -e "$f" ] && ok "gone: $f" || bad "left behind: $f"
done
getent passwd "$SERVICE_USER" >/dev/null && bad "the user $SERVICE_USER is left" || ok "gone: the user $SERVICE_USER"
system_files > "$WORK/after.txt"
if diff "$WORK/before.txt" "$WORK/after.txt" > "$WORK/changed.txt"; then
  ok "the system's files are as before the installation"
else
  bad "the system's files changed: $(head -20 "$WORK/changed.txt")"
fi
[ "$FAIL" -eq 0 ] && { rm -rf "$WORK"; echo "package test passed"; } || { echo "package test FAILED (files in $WORK)"; exit 1; }
