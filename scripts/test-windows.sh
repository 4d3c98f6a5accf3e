#!/usr/bin/env bash
# Cross-builds kavix.exe and its tests with MinGW-w64 and runs the whole suite under Wine, in a
# Wine prefix of its own that is thrown away afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
build=${BUILD_DIR:-build-win}
cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j "${JOBS:-6}" --target kavix kavix_tests mkgame >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log"
  exit 1
fi

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
prefix=$(mktemp -d)
export WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -w 2>/dev/null || true  # the prefix's own server goes once its last program has
  rm -rf "$prefix"
}
trap cleanup EXIT
"$wine" wineboot --init >/dev/null 2>&1
log="$build/windows-tests.log"
status=0
"$wine" "$build/kavix_tests.exe" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -B2 -A20 -E '^[^ ]*: Failure$|^unknown file: Failure$' "$log" | head -n 300 || true
fi
# The test runner's own summary: counts, and every skipped or failed test by name.
sed -n '/^\[==========\] .* ran\./,$p' "$log"
[ "$status" -eq 0 ]
