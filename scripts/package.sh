#!/usr/bin/env bash
# Builds the Debian packages into build-pkg/ (release build, installed paths
# under /usr and /opt/corvale/) and checks them with lintian when it is there.
#   bash scripts/package.sh        -> build-pkg/printer-driver-corvcp_<version>_<arch>.deb (the CUPS driver)
#                                     build-pkg/corvale-printer-app_<version>_<arch>.deb (the service)
#                                     build-pkg/cardsim_<version>_<arch>.deb (the virtual printer's tool)
set -euo pipefail
cd "$(dirname "$0")/.."
PKG_DIR=${PKG_BUILD_DIR:-build-pkg}

echo "== configuring $PKG_DIR (release, prefix /usr, no tests)"
# Debian's hardening flags (fortified libc calls, read-only relocations)
if command -v dpkg-buildflags >/dev/null; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
fi
cmake -S . -B "$PKG_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCORVCP_BUILD_TESTS=OFF -DCORVCP_BUILD_BENCHMARKS=OFF
echo "== building"
if ! cmake --build "$PKG_DIR" -j"$(nproc)" > "$PKG_DIR/build.log" 2>&1; then
  cat "$PKG_DIR/build.log"
  echo "Build failed (log: $PKG_DIR/build.log)" >&2
  exit 1
fi
echo "== packaging"
rm -f "$PKG_DIR"/*.deb
(cd "$PKG_DIR" && cpack -G DEB > cpack.log 2>&1) || { cat "$PKG_DIR/cpack.log"; exit 1; }
DEBS=("$PKG_DIR"/*.deb)
printf '   %s\n' "${DEBS[@]}"
if command -v lintian >/dev/null; then
  echo "== lintian"
  # lintian exits non-zero for errors only (with the default --fail-on error)
  lintian --info --display-info "${DEBS[@]}" | tee "$PKG_DIR/lintian.log"
else
  echo "== lintian is not installed (apt-get install lintian): package not checked"
fi
