#!/usr/bin/env bash
# Whole-process benchmarks: each kavix run beside its floor, the machine doing the same bytes
# with a plain tool, measured in one hyperfine session (warm cache, several runs, medians).
# Prints each pair's medians, their ratio and kavix's peak resident set.
#
#   bash bench/whole_process.sh [BUILD_DIR]     (default build-bench, configured here)
#
# Each benchmark runs at full size, at a quarter of it and on an (almost) empty input; the growth
# line compares the quarter run with a quarter of the full one, both less the empty run (start-up),
# so that 1.00 is linear cost.
#
# With BEFORE=path/to/another/kavix, each run is also timed with that program in the same session
# and the table adds its median and the ratio of this build's to it (a change's before and after).
#
# Needs hyperfine (scripts/install-deps.sh installs it). For measuring only: CI does not run it.
# The work folder is made by mktemp (TMPDIR): put it on a disk, not a tmpfs, for the sync costs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVIX_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-6}" --target kavix mkgame bifc_expand english_tlk >/dev/null
kavix=$(realpath "$build/kavix")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-15}
echo "work folder: $work ($(df -T "$work" | awk 'NR == 2 { print $2 }'))"

# A full-size game (40,000 resources) for the installs; its strings are English-like texts, the
# texts also one per line for grep.
"$build/mkgame" --out "$work/game" --strings 100 --resources 40000 >/dev/null
for size in full:100000 quarter:25000 empty:0; do
  "$build/english_tlk" "${size#*:}" "$work/${size%:*}.tlk" "$work/${size%:*}.txt"
done
# Games of one compressed archive holding 16,000, 4,000 and 1 small resources; the floor of
# extracting them is tar -x of the same files.
for size in full:16000 quarter:4000 empty:1; do
  s=${size%:*}
  "$build/mkgame" --out "$work/bifc-$s" --strings 100 --resources "${size#*:}" --biffs 1 --compressed 1 \
    --override 0 >/dev/null
  mkdir -p "$work/files-$s"
  (cd "$work/bifc-$s" && "$kavix" --biff-get '.*' --out "$work/files-$s" >/dev/null 2>&1)
  tar -cf "$work/files-$s.tar" -C "$work/files-$s" .
done

# Mods of 100, 25 and 0 components, each patching one item of the full-size game into override; the
# floor copies the same files out and back, as installing and uninstalling do.
mkdir -p "$work/items" "$work/copies"
(cd "$work/game" && "$kavix" --biff-get ITM000 --biff-get ITM00100 --out "$work/items" >/dev/null)
for size in full:100 quarter:25 empty:0; do
  s=${size%:*}
  mkdir -p "$work/game/bench$s/backup" "$work/items-$s" "$work/copies-$s"
  {
    echo "BACKUP ~bench$s/backup~ AUTHOR ~bench~"
    for i in $(seq 1 "${size#*:}"); do
      printf 'BEGIN ~item %d~ COPY_EXISTING ~ITM%05d.ITM~ ~override~ WRITE_LONG 0x34 ~%d~\n' "$i" "$i" "$i"
      cp "$(printf '%s/items/ITM%05d.ITM' "$work" "$i")" "$work/items-$s/"
    done
  } >"$work/game/BENCH$s.TP2"
  touch "$work/items-$s/.keep" "$work/copies-$s/.keep"
done

# name | kavix command | floor command | prepare (before each run of every command); SIZE is
# replaced by full, quarter and empty.
clean="rm -rf $work/out $work/tout && mkdir $work/out $work/tout"
benchmarks=(
  "TLK load + append + save|$kavix --nogame --tlkin $work/SIZE.tlk --strapp 'A new string' --tlkout $work/o.tlk|cp $work/SIZE.tlk $work/c.tlk|true"
  "--strfind over all strings|$kavix --nogame --tlkin $work/SIZE.tlk --strfind 'water been call'|grep -c -i 'water been call' $work/SIZE.txt|true"
  "--biff-get of a compressed archive|cd $work/bifc-SIZE && $kavix --biff-get '.*' --out $work/out|tar -xf $work/files-SIZE.tar -C $work/tout|$clean"
  "install + uninstall|cd $work/game && $kavix BENCHSIZE.TP2 --yes </dev/null && $kavix BENCHSIZE.TP2 --uninstall </dev/null|cp $work/items-SIZE/.keep $work/items-SIZE/* $work/copies-SIZE/ && cp $work/copies-SIZE/.keep $work/copies-SIZE/* $work/items-SIZE/|true"
)

medians() {  # the median of each command's runs in a hyperfine JSON export, in ms, one a line
  grep -o '"median": *[0-9.e+-]*' "$1" | awk -F: '{printf "%.1f\n", $2 * 1000}'
}

before=${BEFORE:+$(realpath "$BEFORE")}
printf '\n%-46s %10s %10s %7s %12s' "run" "kavix ms" "floor ms" "ratio" "peak RSS MB"
[ -n "$before" ] && printf ' %10s %7s %12s' "before ms" "/before" "before MB"
printf '\n'
peak_of() {  # peak resident set of one run of a command, in MB
  /usr/bin/time -o "$work/peak" -f %M bash -c "$1" >/dev/null 2>&1 || true
  awk '{ m = $1 } END { printf "%.1f", m / 1024 }' "$work/peak"
}
for b in "${benchmarks[@]}"; do
  IFS='|' read -r name run0 floor0 prepare <<<"$b"
  declare -A ms=()
  for s in full quarter empty; do
    run=${run0//SIZE/$s} floor=${floor0//SIZE/$s}
    old=()
    [ -n "$before" ] && old=("${run//$kavix/$before}")
    hyperfine -i -w 3 -r "$runs" --prepare "$prepare" --export-json "$work/r.json" "$run" "$floor" "${old[@]}" \
      >/dev/null 2>&1
    { read -r k; read -r f; read -r o || o=; } < <(medians "$work/r.json")
    ms[$s]=$k ms[old$s]=$o
    eval "$prepare"
    peak=$(peak_of "$run")
    awk -v n="$name ($s)" -v k="$k" -v f="$f" -v m="$peak" \
      'BEGIN { printf "%-46s %10.1f %10.1f %6.2fx %12.1f", n, k, f, k / f, m }'
    if [ -n "$o" ]; then
      eval "$prepare"
      awk -v k="$k" -v o="$o" -v m="$(peak_of "${run//$kavix/$before}")" \
        'BEGIN { printf " %10.1f %6.2fx %12.1f", o, k / o, m }'
    fi
    printf '\n'
  done
  awk -v n="$name" -v f="${ms[full]}" -v q="${ms[quarter]}" -v e="${ms[empty]}" \
    'BEGIN { printf "%-46s %10.2f (quarter less start-up / a quarter of full less start-up)\n", n " growth", (q - e) / ((f - e) / 4) }'
  unset ms
done
