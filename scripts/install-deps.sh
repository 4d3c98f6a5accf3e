#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing; with "windows", also
# those of the Windows cross build, its tests under Wine and the packages.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev nlohmann-json3-dev libgraphviz-dev pkg-config clang libclang-rt-14-dev hyperfine time strace)
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 dpkg-dev unzip man-db chromium nodejs)
  command -v npm >/dev/null || packages+=(npm)  # a nodejs of its own may carry npm
fi
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q "${missing[@]}"
fi
# The browser test's driver, from the npm registry, beside the test.
browser=$(dirname "$0")/../tests/browser
if [ "${1:-}" = windows ] && [ ! -d "$browser/node_modules/puppeteer-core" ] && command -v npm >/dev/null; then
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
