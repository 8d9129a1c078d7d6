#!/usr/bin/env bash
# Installs the Debian package built by scripts/package.sh on this machine,
# checks what it installed, prints cards through it under a private CUPS
# scheduler (tests/scheduler/run.sh with the installed filter, backend and
# PPDs), then purges it and checks that nothing is left. Needs root; meant for
# the CI machine, as it installs into the system.
set -euo pipefail
cd "$(dirname "$0")/.."
PKG_DIR=${PKG_BUILD_DIR:-build-pkg}
NAME=printer-driver-corvcp
[ "$(id -u)" -eq 0 ] || { echo "package-test.sh installs a package: run it as root" >&2; exit 1; }
DEB=$(ls "$PKG_DIR"/${NAME}_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || { echo "no package in $PKG_DIR: run scripts/package.sh first" >&2; exit 1; }

FAIL=0
ok()  { echo "  ok   $*"; }
bad() { FAIL=1; echo "  FAIL $*"; }

FILES=(/usr/lib/cups/filter/rastertocorvcp /usr/lib/cups/backend/cardsim /usr/bin/cardsim
       /usr/share/ppd/corvale/velto.ppd /usr/share/ppd/corvale/brimo.ppd
       /opt/corvale/velto_driver/bin/cms.icc /opt/corvale/cardbrimo_driver/bin/kValid.bmp)

echo "== installing $DEB"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$DEB" >/dev/null
for f in "${FILES[@]}"; do
  [ -e "$f" ] && ok "$f" || bad "$f is missing"
done
for f in /usr/lib/cups/filter/rastertocorvcp /usr/lib/cups/backend/cardsim; do
  mode=$(stat -c '%a %U:%G' "$f")
  [ "$mode" = "755 root:root" ] && ok "$f: $mode" || bad "$f: $mode, expected 755 root:root"
done
[ "$(stat -c '%U' /var/spool/cardsim)" = lp ] && ok "/var/spool/cardsim belongs to lp" || bad "/var/spool/cardsim is not lp's"
/usr/lib/cups/backend/cardsim | grep -q '^direct cardsim:/ ' && ok "the backend lists its device" || bad "the backend lists no device"

echo "== the installed driver under a private scheduler"
CVCP_CUPS_INSTALLED=1 bash tests/scheduler/run.sh /usr/lib/cups/filter/rastertocorvcp \
  /usr/lib/cups/backend/cardsim /usr/share/ppd/corvale || bad "scheduler test with the installed package"

echo "== purging"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$NAME" >/dev/null
left=0
while read -r f; do
  [ -e "$f" ] && [ ! -d "$f" ] && { bad "left behind: $f"; left=1; }
done < <(dpkg-deb -c "$DEB" | awk '{print substr($6, 2)}')
[ $left = 0 ] && ok "none of the package's $(dpkg-deb -c "$DEB" | grep -vc '^d') files is left"
for f in /usr/share/ppd/corvale /opt/corvale /var/spool/cardsim /usr/share/doc/$NAME; do
  [ ! -e "$f" ] && ok "gone: $f" || bad "left behind: $f"
done
[ "$FAIL" -eq 0 ] && echo "package test passed" || { echo "package test FAILED"; exit 1; }
