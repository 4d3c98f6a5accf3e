#!/usr/bin/env bash
# Whole-process benchmarks: each kavix run beside its floor, the machine doing the same bytes
# with a plain tool, measured in one hyperfine session (warm cache, several runs, medians).
# Prints each pair's medians, their ratio and kavix's peak resident set.
#
#   bash bench/whole_process.sh [BUILD_DIR]     (default build-bench, configured here)
#
# With BEFORE=path/to/another/kavix, each run is also timed with that program in the same session
# and the table adds its median and the ratio of this build's to it (a change's before and after).
#
# Needs hyperfine (scripts/install-deps.sh installs it). For measuring only: CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVIX_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target kavix mkgame bifc_expand >/dev/null
kavix=$(realpath "$build/kavix")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-15}

# A full-size game (100,000 strings, 40,000 resources) and a game of one compressed archive
# holding 16,000 resources, about 10 MB expanded.
"$build/mkgame" --out "$work/game" --strings 100000 --resources 40000 >/dev/null
"$build/mkgame" --out "$work/bifc" --strings 100 --resources 16000 --biffs 1 --compressed 1 --override 0 >/dev/null
tlk="$work/game/dialog.tlk"
# The texts of the table as they lie in the file: everything after the string data offset.
offset=$(od -An -t u4 -j 14 -N 4 "$tlk" | tr -d ' ')
tail -c +$((offset + 1)) "$tlk" >"$work/texts"
mkdir -p "$work/out"

# A mod of 100 components, each patching one item of the full-size game into override; the
# floor copies the same 100 files out and back, as installing and uninstalling do.
mkdir -p "$work/game/benchmod/backup" "$work/items" "$work/copies"
(cd "$work/game" && "$kavix" --biff-get ITM000 --biff-get ITM00100 --out "$work/items" >/dev/null)
{
  echo "BACKUP ~benchmod/backup~ AUTHOR ~bench~"
  for i in $(seq 1 100); do
    printf 'BEGIN ~item %d~ COPY_EXISTING ~ITM%05d.ITM~ ~override~ WRITE_LONG 0x34 ~%d~\n' "$i" "$i" "$i"
  done
} >"$work/game/BENCHMOD.TP2"

# name | kavix command | floor command
pairs=(
  "TLK load + append + save|$kavix --nogame --tlkin $tlk --strapp 'A new string' --tlkout $work/o.tlk|cp $tlk $work/c.tlk"
  "--strfind over all strings|$kavix --nogame --tlkin $tlk --strfind 'water been call'|grep -c -i 'water been call' $work/texts"
  "--biff-get of a compressed archive|cd $work/bifc && $kavix --biff-get '.*' --out $work/out|$build/bifc_expand $work/bifc/data/BIFC00.bif $work/plain.bif"
  "100-component install + uninstall|cd $work/game && $kavix BENCHMOD.TP2 --yes </dev/null && $kavix BENCHMOD.TP2 --uninstall </dev/null|cp $work/items/* $work/copies/ && cp $work/copies/* $work/items/"
)

medians() {  # the median of each command's runs in a hyperfine JSON export, in ms, one a line
  grep -o '"median": *[0-9.e+-]*' "$1" | awk -F: '{printf "%.1f\n", $2 * 1000}'
}

before=${BEFORE:+$(realpath "$BEFORE")}
printf '\n%-36s %10s %10s %7s %12s' "run" "kavix ms" "floor ms" "ratio" "peak RSS MB"
[ -n "$before" ] && printf ' %10s %7s' "before ms" "/before"
printf '\n'
for p in "${pairs[@]}"; do
  IFS='|' read -r name run floor <<<"$p"
  old=()
  [ -n "$before" ] && old=("${run//$kavix/$before}")
  hyperfine -i -w 3 -r "$runs" --export-json "$work/r.json" "$run" "$floor" "${old[@]}" >/dev/null 2>&1
  { read -r k; read -r f; read -r b || b=; } < <(medians "$work/r.json")
  /usr/bin/time -o "$work/peak" -f %M bash -c "$run" >/dev/null 2>&1
  peak=$(tail -n 1 "$work/peak")
  awk -v n="$name" -v k="$k" -v f="$f" -v m="$peak" 'BEGIN { printf "%-36s %10.1f %10.1f %6.2fx %12.1f", n, k, f, k / f, m / 1024 }'
  [ -n "$b" ] && awk -v k="$k" -v b="$b" 'BEGIN { printf " %10.1f %6.2fx", b, k / b }'
  printf '\n'
done
