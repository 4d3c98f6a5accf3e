#!/usr/bin/env bash
# Makes the packages: a Debian package of the Linux build and a zip of the Windows build; then
# installs the Debian package as a user would, runs it, and takes it off again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
linux=${BUILD_DIR:-build}
windows=${WINDOWS_BUILD_DIR:-build-win}
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build() {
  if ! cmake --build "$1" -j "$(nproc)" --target kavix >"$1/build.log" 2>&1; then
    tail -n 60 "$1/build.log"
    exit 1
  fi
}
build "$linux"
cmake --no-warn-unused-cli -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build "$windows"
rm -f "$linux"/kavix_*.deb "$windows"/kavix-*.zip
(cd "$linux" && cpack -G DEB >/dev/null)
(cd "$windows" && cpack -G ZIP >/dev/null)
deb=$(ls "$linux"/kavix_*.deb)
zip=$(ls "$windows"/kavix-*.zip)
echo "-- $deb"
dpkg-deb -c "$deb" | awk '{print $NF}'
echo "-- $zip"
unzip -Z1 "$zip"

# A package already installed is somebody's: leave it alone.
if dpkg-query -W -f='${Status}' kavix 2>/dev/null | grep -q "install ok installed"; then
  echo "kavix is already installed here; not installing the package over it" >&2
  exit 1
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
remove() { "${as_root[@]}" apt-get purge -y -q kavix >/dev/null; }
trap remove EXIT
(cd "$linux" && "${as_root[@]}" apt-get install -y -q ./kavix_*.deb >/dev/null)
# The package's program, not the build's: from /usr/bin, in a directory with no game.
help=$(cd / && TERM=xterm /usr/bin/kavix --help 2>&1 </dev/null) || { echo "$help"; exit 1; }
grep -q "usage: Kavix \[options\]" <<<"$help"
echo "-- installed $(dpkg-query -W -f='${Package} ${Version}' kavix); /usr/bin/kavix --help runs"
# The manual page as a user reads it, and the copyright file where Debian keeps it.
page=$(cd / && MANPAGER=cat MANWIDTH=80 man kavix 2>&1) || { echo "$page"; exit 1; }
grep -q "install mods and work with the files of Infinity Engine games" <<<"$page"
grep -q "^EXIT STATUS" <<<"$page"
grep -q "^Upstream-Name: kavix" /usr/share/doc/kavix/copyright
echo "-- man kavix shows the manual page ($(wc -l <<<"$page") lines); /usr/share/doc/kavix/copyright is there"
remove
trap - EXIT
if dpkg-query -W -f='${Status}' kavix 2>/dev/null | grep -q "install ok installed"; then
  echo "the package is still installed" >&2
  exit 1
fi
echo "-- removed again"
