#!/usr/bin/env bash
# The demo's runs, with the kavix and mkgame of the build directory given (default: build); the
# game goes into BUILD/demo-game and the results into BUILD/demo-out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rm -rf "$build/demo-game" "$build/demo-out"
mkdir -p "$build/demo-out"
"$build/mkgame" --out "$build/demo-game"
cd "$build/demo-game"
kavix=../kavix
show() { printf '\n$ kavix %s\n' "$*"; "$kavix" "$@"; }
show --list-biffs
show --string 4 --string 1
show --strfind "captain of the guard"
show --biff-get DEMOSWRD.ITM --biff-get XPLEVEL.2DA --out ../demo-out
show --biff-type ITM --biff-str "ITM V1" --biff-name 0x0c
cat > ../demo-out/guard.baf <<'BAF'
IF
  See([ENEMY])
  !Dead("Brother")
THEN
  RESPONSE #100
    Attack(LastSeenBy(Myself))
    DisplayStringHead(Myself,9)
END
BAF
show ../demo-out/guard.baf --out ../demo-out
show ../demo-out/guard.bcs --out ../demo-out --log ../demo-out/decompile.log
cat ../demo-out/guard.baf
show DLG00001.DLG --trans --out ../demo-out --log ../demo-out/dlg.log
head -n 30 ../demo-out/DLG00001.D
cat > ../demo-out/innkeeper.d <<'D'
// A new dialogue, and a way to it from an existing one.
BEGIN ~INNKEEP~
IF ~NumTimesTalkedTo(0)~ THEN BEGIN hello
  SAY ~Welcome to the Friendly Arm, traveller.~ = ~The beds are clean and the ale is cold.~
  IF ~~ THEN REPLY ~A room for the night.~ DO ~SetGlobal("InnRoom","GLOBAL",1)~ GOTO room
  IF ~~ THEN REPLY @1 EXIT
END
IF ~~ THEN BEGIN room
  SAY @2
  IF ~~ THEN EXTERN ~DLG00001~ 0
END
EXTEND_BOTTOM DLG00001 0
  IF ~~ THEN REPLY ~Is the innkeeper around?~ EXTERN ~INNKEEP~ hello
END
D
cat > ../demo-out/innkeeper.tra <<'TRA'
@1 = ~Maybe later.~
@2 = ~Up the stairs, second door on the left.~
TRA
show ../demo-out/innkeeper.tra ../demo-out/innkeeper.d --out ../demo-out --tlkout ../demo-out/dialog.tlk --ftlkout ../demo-out/dialogf.tlk --graph INNKEEP.DLG --graph DLG00001.DLG
grep -o '<g id="INNKEEP_[a-z0-9]*" class="node"' ../demo-out/INNKEEP.svg
show INNKEEP.DLG DLG00001.DLG --search ../demo-out --tlkin ../demo-out/dialog.tlk --ftlkin ../demo-out/dialogf.tlk --noheader --out ../demo-out
cat ../demo-out/INNKEEP.D
grep -n INNKEEP ../demo-out/DLG00001.D

# Install the example mod (English) as the README says, look at what changed, then take it out again.
cp -r "$root/examples/DEMOMOD.TP2" "$root/examples/demomod" "$root/examples/NIGHTWATCH.TP2" "$root/examples/nightwatch" .
snapshot() {
  find . -type f ! -name Kavix.log ! -name 'dialog*.tlk' ! -path './demomod/backup/*' ! -path './nightwatch/backup/*' |
    sort | xargs md5sum
}
# Every entry the string tables hold now, whole: flags, sound, volume and pitch as stored in both
# tables, and the texts as Kavix shows them.
entries=$(od -An -t u4 -j 10 -N 4 dialog.tlk | tr -d ' ')
string_entries() {
  for table in dialog.tlk dialogf.tlk; do
    od -An -v -t x1 -w26 -j 18 -N $((26 * entries)) "$table" | cut -d' ' -f2-19
  done
  "$kavix" $(seq -f '--string %g' 0 $((entries - 1))) | sed -n '/^String #/,$p'
}
expect_string() {
  if ! "$kavix" --string "$1" | grep -F "String #$1 is ~$2~" >/dev/null; then
    echo "ERROR: string #$1 is not ~$2~" >&2
    exit 1
  fi
}
snapshot > ../demo-out/before.md5
string_entries > ../demo-out/before.strings
printf '0\n' | "$kavix" DEMOMOD.TP2 --yes --log ../demo-out/install.log \
  | grep -E 'strings are written|Installing|SUCCESSFULLY|Copied|Compiling|Changing|innkeeper|Kit|Extended'
printf '\n$ cat Kavix.log\n'
cat Kavix.log
name=$(od -An -t d4 -j 12 -N 4 override/DEMOSWRD.ITM | tr -d ' ')
printf '\noverride/DEMOSWRD.ITM: name #%s, price %s\n' "$name" "$(od -An -t d4 -j 52 -N 4 override/DEMOSWRD.ITM | tr -d ' ')"
show --string "$name" --string 3
expect_string "$name" "Sharpened Long Sword"
expect_string 3 "Halt! Nobody passes the gate after dark."
show INNKEEP.DLG --out ../demo-out --noheader
cat ../demo-out/INNKEEP.D
printf '\n$ tail -n 2 override/KITLIST.2DA\n'
tail -n 2 override/KITLIST.2DA
kit_name=$(tail -n 1 override/KITLIST.2DA | awk '{print $4}')
show --string "$kit_name"
expect_string "$kit_name" "Demo Blade"
show override/DEMOSCR.BCS --out ../demo-out
cat ../demo-out/DEMOSCR.baf
printf '0\n' | "$kavix" DEMOMOD.TP2 --uninstall --log ../demo-out/uninstall.log | grep -E 'Removing|REMOVED|Restoring|Deleting'
snapshot > ../demo-out/after.md5
string_entries > ../demo-out/after.strings
same_as_before() {
  if cmp -s ../demo-out/before.md5 ../demo-out/after.md5 &&
    cmp -s ../demo-out/before.strings ../demo-out/after.strings; then
    echo "Every game file is back as it was before the mod, and so is every entry the string tables had (the"
    echo "strings the mod added stay, as other mods may name them)."
  else
    diff ../demo-out/before.md5 ../demo-out/after.md5 || true
    diff ../demo-out/before.strings ../demo-out/after.strings || true
    exit 1
  fi
}
same_as_before

# A mod written as published mods are: a version, ALWAYS, numbered components, a choice of three
# warnings (the third only for another game), variables and a patch that reads before it writes.
price() { od -An -t d4 -j 52 -N 4 override/DEMOSWRD.ITM | tr -d ' '; }
printf '\n$ kavix NIGHTWATCH.TP2 --yes\n'
"$kavix" NIGHTWATCH.TP2 --yes --log ../demo-out/nightwatch.log </dev/null |
  grep -E 'version|Installing|Skipping|SUCCESSFULLY|costs|Changing'
printf '\noverride/DEMOSWRD.ITM: price %s\n' "$(price)"
expect_string 3 "Halt! The gate stays shut until dawn."
show --list-components NIGHTWATCH.TP2 --language 0
printf '\n$ kavix NIGHTWATCH.TP2 --language 0 --components 21\n'
"$kavix" NIGHTWATCH.TP2 --language 0 --components 21 --log ../demo-out/nightwatch-21.log </dev/null |
  grep -E 'Installing|replaces|SUCCESSFULLY|Changing'
expect_string 3 "The gate's shut. Come back in the morning, friend."
printf '\n$ cat Kavix.log\n'
cat Kavix.log
printf '\n$ kavix NIGHTWATCH.TP2 --uninstall\n'
"$kavix" NIGHTWATCH.TP2 --uninstall --language 0 --log ../demo-out/nightwatch-uninstall.log </dev/null |
  grep -E 'Removing|REMOVED|Restoring|Deleting'
snapshot > ../demo-out/after.md5
string_entries > ../demo-out/after.strings
same_as_before
