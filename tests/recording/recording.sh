#!/usr/bin/env bash
# Recordings that carry their world: a game that sets the record, recorded headless in a folder
# whose record it beats, replays and verifies the same in a folder with a better record and in one
# with no record file, and leaves their files as they were; a key moved by one checkpoint fails
# --verify naming the checkpoint and the game; damaged recordings are refused with status 2.
# Usage: recording.sh VUREK
set -euo pipefail
vurek=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A meal, a new record under a typed name, a second game ended with F10 on its results.
cat > played.script <<'SCRIPT'
ticks 1000
key a
idle
key 0
steps 21
key Down
steps 5
wait Ваше имя:
type Vurek
key Enter
idle
key Space
idle
key a
idle
key 1
steps 10
key Left
run 300000
wait Ваше имя:
type Zz
key Enter
idle
key F10
end
SCRIPT

folder() {  # folder NAME [RECORD LINE]
  rm -rf "$1"; mkdir "$1"
  if [ $# -gt 1 ]; then printf '%s\r\n' "$2" > "$1/vurek.ini"; fi
}
fail() { echo "$*"; exit 1; }

folder live '"XYZ",0'
(cd live && "$vurek" --script ../played.script --record ../run.rec)
printf '"Vurek",1\r\n' | cmp - live/vurek.ini || fail "the recorded game did not set the record"
head -2 run.rec | grep -Eq '^head 2 program=[^ ]+ build=[^ ]+ seed=1000 speed=100 front=headless$' ||
  fail "no head: $(head -2 run.rec)"
grep -q '^file read 2020 done 9 2258595a222c300d0a$' run.rec || fail "the read is not recorded"
grep -q '^result 1 class=0 rabbits=1 record=stored state=.* name=Vurek$' run.rec ||
  fail "no result of game 1"

# The same screens, the same verified games, everywhere; the folders' files untouched.
{ cat played.script; echo screen; } > played-screen.script
folder again '"XYZ",0'
(cd again && "$vurek" --script ../played-screen.script > ../expected.out)
{ cat run.rec; echo screen; } > run-screen.rec
for where in better none; do
  if [ $where = better ]; then folder $where '"XYZ",9'; else folder $where; fi
  (cd $where && "$vurek" --script ../run-screen.rec > ../$where.out) || fail "--script in $where"
  cmp expected.out $where.out || { diff expected.out $where.out; fail "replay in $where differs"; }
  (cd $where && "$vurek" --verify ../run.rec > ../$where.verify) || fail "--verify in $where"
done
printf '"XYZ",9\r\n' | cmp - better/vurek.ini || fail "the replay wrote the record file"
[ -z "$(ls -A none)" ] || fail "the replay left files: $(ls -A none)"
cmp better.verify none.verify
grep -qx 'game 1: class 0, 1 rabbits, name "Vurek", a new record stored: verified' none.verify ||
  fail "$(cat none.verify)"
grep -q '^game 2: .*: verified$' none.verify || fail "$(cat none.verify)"
[ "$(tail -1 none.verify)" = verified ] || fail "$(cat none.verify)"

# A record file step that failed fails the same on the replay, whatever the folder holds.
printf 'ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\nsteps 5\nend\n' > missing.script
folder bare
(cd bare && "$vurek" --script ../missing.script --record ../missing.rec 2> /dev/null)
grep -qx 'file open 2010 error 53' missing.rec || fail "no failed open in the recording"
printf 'state\n' >> missing.rec
folder present '"XYZ",0'
(cd present && "$vurek" --script ../missing.rec > ../missing.out 2> ../missing.err)
grep -q 'ended=yes status=53$' missing.out || fail "the failed open replayed as $(cat missing.out)"
grep -q '^Error 53  at pgm-ctr: 2010' missing.err || fail "$(cat missing.err)"
printf '"XYZ",0\r\n' | cmp - present/vurek.ini || fail "the failed replay touched the file"

# A save that another game's better record refused is replayed refused: the read again gives
# that record, and the game drops its line. The result says so, and is verified.
better_hex=$(printf '"XYZ",9\r\n' | od -An -tx1 | tr -d ' \n')
awk -v hex="$better_hex" '
  /^file reopen 2060 done$/ { reopened = 1; print; next }
  reopened && /^file read 2020 done [1-9]/ { print "file read 2020 done 9 " hex; next }
  reopened && /^file close 2060 done$/ && !closed { closed = 1; print; next }
  reopened && /^file close 2060 done$/ { print "file discard 2060 done"; reopened = 0; next }
  /^result 1 / { sub(/record=stored/, "record=refused") }
  { print }' run.rec > refused.rec
grep -q '^file discard 2060 done$' refused.rec || fail "no refused save made"
# Its checks were taken where the save was stored; played again and recorded anew, it gives the
# recording of a refused save up to that game's end (where the old checks stop it).
status=0
(cd none && "$vurek" --script ../refused.rec --record ../genuine.rec 2> /dev/null) || status=$?
[ $status = 3 ] || fail "the refused save's replay exits $status"
grep -q '^result 1 .* record=refused ' genuine.rec || fail "no refused result recorded"
(cd none && "$vurek" --verify ../genuine.rec > ../refused.out) || fail "$(cat refused.out)"
grep -qx 'game 1: class 0, 1 rabbits, name "Vurek", a new record refused (a better one was stored): verified' \
  refused.out || fail "$(cat refused.out)"
# The same refusal with the close kept as it was recorded is a divergence.
sed 's/^file discard 2060 done$/file close 2060 done/' genuine.rec > unrefused.rec
status=0
(cd none && "$vurek" --verify ../unrefused.rec > ../unrefused.out) || status=$?
[ $status = 1 ] || fail "--verify of a save refused against its recording exits $status"
grep -q "^game 1: diverged at checkpoint [0-9]* in game 1: the game took the record file step 'discard' at 2060 where the recording has 'close' at 2060$" unrefused.out ||
  fail "$(cat unrefused.out)"
[ -z "$(ls -A none)" ] || fail "a served save left files"

# One key moved by one checkpoint: --verify names where, --script exits 3.
line=$(grep -n '^key Down$' run.rec | cut -d: -f1)
checked=$((line - 1))
run_line=$((line - 2))
sed -n "${run_line}p" run.rec | grep -q '^run ' || fail "no run before the key"
n=$(sed -n "${run_line}s/^run //p" run.rec)
at=$(sed -n "${checked}s/^check \([0-9]*\) .*/\1/p" run.rec)
sed -e "${run_line}s/.*/run $((n + 1))/" -e "${checked}s/^check $at /check $((at + 1)) /" \
  run.rec > moved.rec
status=0
(cd none && "$vurek" --verify ../moved.rec > ../moved.out) || status=$?
[ $status = 1 ] || fail "--verify of a moved key exits $status"
grep -q "^game 1: diverged at checkpoint $((at + 1)) in game 1: " moved.out || fail "$(cat moved.out)"
status=0
(cd none && "$vurek" --script ../moved.rec > /dev/null 2> ../moved.err) || status=$?
[ $status = 3 ] || fail "--script of a moved key exits $status"
grep -q "diverged at checkpoint" moved.err || fail "$(cat moved.err)"
[ -z "$(ls -A none)" ] || fail "a diverged replay left files"

# Bad recordings: a clear message, status 2, nothing written.
bad() {  # bad NAME SED-EXPRESSION EXPECTED-MESSAGE
  sed -e "$2" run.rec > "$1.rec"
  status=0
  (cd none && "$vurek" --verify "../$1.rec" > /dev/null 2> "../$1.err") || status=$?
  [ $status = 2 ] || fail "--verify of $1 exits $status"
  grep -q "$3" "$1.err" || fail "$1: $(cat "$1.err")"
}
bad damaged-head '2s/ seed=1000/ seed=x/' "a damaged head"
bad unknown-format '2s/^head 2 /head 7 /' "a recording of format 7"
bad bad-hash '0,/^check /s/^check \([0-9]*\) [0-9a-f]*/check \1 zz/' "a check that is not"
bad big-read 's/^file read 2020 done 9 .*/file read 2020 done 9999 00/' "a read gives 0 to"
status=0
(cd none && "$vurek" --verify ../played.script > /dev/null 2> ../plain.err) || status=$?
[ $status = 2 ] || fail "--verify of a script without a head exits $status"
grep -q "is no recording" plain.err || fail "$(cat plain.err)"
status=0
(cd none && "$vurek" --verify ../absent.rec 2> /dev/null) || status=$?
[ $status = 2 ] || fail "--verify of a missing file exits $status"
[ -z "$(ls -A none)" ] || fail "a refused recording left files"
echo "recordings: all held"
