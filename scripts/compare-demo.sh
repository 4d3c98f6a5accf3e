#!/usr/bin/env bash
# Runs the demo with the programs of two revisions and compares what each printed and every file
# it left (the logs without their timing tables, whose figures vary, and with the random part of
# temporary file names masked). Usage:
#   bash scripts/compare-demo.sh OLD_REVISION [NEW_REVISION]   (NEW: the working tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=${1:?usage: compare-demo.sh OLD_REVISION [NEW_REVISION]}
new=${2:-}
work=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$work/old-src" >/dev/null 2>&1 || true
      git -C "$root" worktree remove --force "$work/new-src" >/dev/null 2>&1 || true
      rm -rf "$work"' EXIT

# The programs of a revision (or of the working tree) into $work/NAME-bin.
build() {
  local name=$1 rev=$2 src
  if [ -n "$rev" ]; then
    src=$work/$name-src
    git -C "$root" worktree add --detach -q "$src" "$rev"
  else
    src=$root
  fi
  cmake -S "$src" -B "$work/$name-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$work/$name-build" -j "$(nproc)" --target kavix mkgame >/dev/null
  mkdir -p "$work/$name-bin"
  cp "$work/$name-build/kavix" "$work/$name-build/mkgame" "$work/$name-bin/"
}

mask() { LC_ALL=C sed 's/Kavix_[0-9A-Za-z]\{6\}/Kavix_XXXXXX/g'; }

# One run of the demo in $work/run, its output and files summed up into $work/NAME.txt.
run() {
  local name=$1
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cp "$work/$name-bin/kavix" "$work/$name-bin/mkgame" "$work/run/"
  bash "$root/scripts/demo-run.sh" "$work/run" 2>&1 | mask >"$work/$name.txt"
  (cd "$work/run" && find demo-game demo-out -type f | LC_ALL=C sort | while read -r f; do
    printf '%s ' "$f"
    sed '/Kavix Timings/,$d' "$f" | mask | md5sum
  done) >>"$work/$name.txt"
}

build old "$old"
build new "$new"
run old
run new
if cmp -s "$work/old.txt" "$work/new.txt"; then
  echo "The demo printed and wrote the same with both programs ($(wc -l <"$work/new.txt") lines compared)."
else
  diff "$work/old.txt" "$work/new.txt" || true
  echo "The demo differs between the two programs." >&2
  exit 1
fi
