#!/usr/bin/env bash
# Runs as links (#game=...): a recording's link is a fraction of it, verifies and replays (headless,
# in the window) as the recording does, given as text, as an address or in a file, in a folder
# whose record file it leaves as it was; a key moved in the link's run is still caught at the
# game's end; bad links are refused with a message and status 2, writing nothing.
# Usage: link.sh VUREK
set -euo pipefail
vurek=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
fail() { echo "$*"; exit 1; }

# A meal and a new record under a typed name, then F10 in the second game's title.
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
key F10
end
SCRIPT
mkdir live none better
printf '"XYZ",0\r\n' > live/vurek.ini
printf '"XYZ",9\r\n' > better/vurek.ini
(cd live && "$vurek" --script ../played.script --record ../run.rec)

"$vurek" --link run.rec > run.link
link=$(cat run.link)
[[ $link =~ ^#game=[A-Za-z0-9_-]+$ ]] || fail "not a link: $link"
[ ${#link} -lt $(($(wc -c < run.rec) / 2)) ] || fail "the link is ${#link} bytes"
# A link of the link is the same link.
[ "$("$vurek" --link "$link")" = "$link" ] || fail "the link's link differs"

(cd none && "$vurek" --verify ../run.rec > ../expected.verify)
grep -q 'a new record stored: verified$' expected.verify || fail "$(cat expected.verify)"
for given in "$link" "https://example.org/vurek/index.html$link" ../run.link; do
  for where in none better; do
    (cd $where && "$vurek" --verify "$given" > ../got.verify) || fail "--verify $given in $where"
    cmp expected.verify got.verify || { diff expected.verify got.verify; fail "--verify $given"; }
  done
done
[ -z "$(ls -A none)" ] || fail "a verified link left files: $(ls -A none)"
printf '"XYZ",9\r\n' | cmp - better/vurek.ini || fail "a verified link wrote the record file"

# The window replays the link (five times the pace) to its F10, leaving the record file.
(cd better && timeout 60 "$vurek" --replay "$link" --speed 500 --mute --no-keep) ||
  fail "--replay of the link exits $?"
printf '"XYZ",9\r\n' | cmp - better/vurek.ini || fail "a replayed link wrote the record file"

# One key moved by one checkpoint: the checks between are not in the link, the game's end is.
line=$(grep -n '^key Down$' run.rec | cut -d: -f1)
n=$(sed -n "$((line - 2))s/^run //p" run.rec)
[ -n "$n" ] || fail "no run before the key"
sed -e "$((line - 2))s/.*/run $((n + 1))/" -e "$((line - 1))d" run.rec > moved.rec
moved=$("$vurek" --link moved.rec)
status=0
(cd none && "$vurek" --verify "$moved" > ../moved.out) || status=$?
[ $status = 1 ] || fail "--verify of a moved key's link exits $status"
grep -q '^game 1: diverged at checkpoint [0-9]* in game 1: ' moved.out || fail "$(cat moved.out)"
status=0
(cd better && timeout 60 "$vurek" --replay "$moved" --speed 1000 --mute --no-keep \
  2> ../moved.err) || status=$?
[ $status = 2 ] || fail "--replay of a moved key's link exits $status"
grep -q 'diverged at checkpoint' moved.err || fail "$(cat moved.err)"
printf '"XYZ",9\r\n' | cmp - better/vurek.ini || fail "a diverged link wrote the record file"

# Bad links: each refused by --verify and --replay with its message, status 2.
packed() {  # packed WBITS: standard input deflated (-15 raw, 15 zlib) in base64url
  python3 -c 'import sys, zlib, base64
z = zlib.compressobj(9, zlib.DEFLATED, int(sys.argv[1]))
data = z.compress(sys.stdin.buffer.read()) + z.flush()
print(base64.urlsafe_b64encode(data).decode().rstrip("="))' "$1"
}
# zlib's form is read as well as raw deflate.
zlibbed="#game=$(grep -v '^check\|^#' run.rec | packed 15)"
(cd none && "$vurek" --verify "$zlibbed" > ../got.verify) || fail "--verify of zlib's form"
cmp expected.verify got.verify || fail "zlib's form verifies otherwise"

long="#game=$(head -c 70000 /dev/zero | tr '\0' A)"
printf '%s\n' "$long" > long.link
bomb="#game=$(head -c 20000000 /dev/zero | packed -15)"
[ ${#bomb} -lt 65536 ] || fail "the bomb is ${#bomb} bytes"
cases=(
  "#game=|the link is empty"
  "#game=abc!def|not base64url at 4"
  "#game=$(printf 'not deflate at all' | base64 | tr '+/' '-_' | tr -d '=')|does not unpack"
  "${link:0:$((${#link} - 8))}|"
  "#game=$(printf 'key a\nend\n' | packed -15)|does not begin with a head"
  "$long|the link is over 64 kB"
  "../long.link|the link is over 64 kB"
  "$bomb|unpacks to more than 16 MB"
)
for entry in "${cases[@]}"; do
  given=${entry%|*} message=${entry##*|}
  for mode in --verify --replay; do
    status=0
    if [ $mode = --verify ]; then
      (cd none && "$vurek" --verify "$given" > /dev/null 2> ../bad.err) || status=$?
    else
      (cd better && timeout 20 "$vurek" --replay "$given" --mute --no-keep \
        2> ../bad.err) || status=$?
    fi
    [ $status = 2 ] || fail "$mode ${given:0:40}... exits $status"
    grep -q "^vurek: .*$message" bad.err || fail "$mode ${given:0:40}...: $(cat bad.err)"
  done
done
[ -z "$(ls -A none)" ] || fail "a bad link left files: $(ls -A none)"
printf '"XYZ",9\r\n' | cmp - better/vurek.ini || fail "a bad link wrote the record file"
echo "links: ${#link} bytes for $(wc -c < run.rec) bytes of recording"
