#!/usr/bin/env bash
# The command line as a user meets it: one help for -h and --help whatever else is given, the
# "--option=value" form, options refused for the wrong front end, and the manual page made from
# the same options rendering cleanly with man.
set -u
vurek=$1
man_page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$vurek" --help >help.txt || fail "--help exits $?"
[ -s help.txt ] || fail "--help prints nothing"
for arguments in "-h" "--mute --help" "--help --mute" "--scale=3 -h" "--script x --help"; do
  # shellcheck disable=SC2086
  "$vurek" $arguments >other.txt || fail "$arguments exits $?"
  cmp -s help.txt other.txt || fail "'vurek $arguments' prints another help"
done
export LC_ALL=C.UTF-8
while IFS= read -r line; do
  [ "${#line}" -le 79 ] || fail "help line wider than 79 columns: $line"
done <help.txt

# The "=" form: the same value read either way, and the same complaint about a bad one.
printf 'echo from the script\n' >echo.script
[ "$("$vurek" --script=echo.script)" = "from the script" ] || fail "--script=FILE"
[ "$("$vurek" --script echo.script)" = "from the script" ] || fail "--script FILE"
"$vurek" --speed=0 2>equals.err && fail "--speed=0 accepted"
"$vurek" --speed 0 2>spaced.err && fail "--speed 0 accepted"
grep -q "from 1 to" equals.err || fail "--speed=0 says: $(cat equals.err)"
cmp -s equals.err spaced.err || fail "--speed=0 and --speed 0 complain differently"

# Options of another front end, unknown options and stray words are refused with status 2.
for arguments in "--script echo.script --scale 3" "--bogus" "play" "--mute=maybe" "--help=no" "--scale"; do
  # shellcheck disable=SC2086
  "$vurek" $arguments >/dev/null 2>refused.err
  status=$?
  [ "$status" = 2 ] || fail "'vurek $arguments' exits $status, not 2"
  grep -q "^vurek: " refused.err || fail "'vurek $arguments' says: $(cat refused.err)"
done

# With no display and no terminal the window cannot start, and the program's own line is the
# only one: no library tries a display first and complains about it.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER \
  "$vurek" --mute </dev/null >no-display.out 2>no-display.err || status=$?
[ "$status" = 2 ] || fail "no display: exits $status, not 2"
[ "$(wc -l <no-display.err)" = 1 ] && grep -q "^vurek: no display to open a window on" \
  no-display.err || fail "no display: standard error is: $(cat no-display.err)"

# The settings file: its bad lines reported once on standard error before the front end starts
# (here the terminal, which then finds no terminal), none with --no-config, --script never
# reading it; --write-config writes it, never over a file.
export XDG_CONFIG_HOME=$work/config
"$vurek" --scale 3 --mute --steer wasd --write-config >written.out ||
  fail "--write-config exits $?"
conf=$XDG_CONFIG_HOME/vurek/vurek.conf
grep -qx "scale = 3" "$conf" && grep -qx "mute = yes" "$conf" && grep -qx "steer = wasd" "$conf" ||
  fail "--write-config wrote: $(cat "$conf")"
"$vurek" --write-config >/dev/null 2>again.err && fail "--write-config wrote over the file"
grep -q "is there already" again.err || fail "--write-config over a file says: $(cat again.err)"
grep -qx "scale = 3" "$conf" || fail "a refused --write-config changed the file"
printf 'scale = 3\nsclae = 4\nup = Enter\n' >"$conf"
"$vurek" --terminal </dev/null >/dev/null 2>settings.err
grep -c "vurek.conf line" settings.err | grep -qx 2 &&
  grep -q "line 2: no setting is called 'sclae'" settings.err &&
  grep -q "line 3: up: 'Enter' cannot be bound" settings.err ||
  fail "the bad settings lines are reported as: $(cat settings.err)"
"$vurek" --terminal --no-config </dev/null >/dev/null 2>settings.err
grep -q "vurek.conf" settings.err && fail "--no-config reads the file: $(cat settings.err)"
printf 'nonsense\n' >other.conf
"$vurek" --terminal --config other.conf </dev/null >/dev/null 2>settings.err
grep -q "other.conf line 1: has no '='" settings.err || fail "--config FILE: $(cat settings.err)"
[ "$("$vurek" --script echo.script 2>&1)" = "from the script" ] ||
  fail "--script reads the settings file"
"$vurek" --terminal --up Foo </dev/null >/dev/null 2>refused.err
[ $? = 2 ] && grep -q "^vurek: --up: no key is called 'Foo'" refused.err ||
  fail "--up Foo: $(cat refused.err)"
unset XDG_CONFIG_HOME
grep -q 'XDG_CONFIG_HOME/vurek/vurek.conf' help.txt || fail "the help does not name the settings file"

# The manual page renders without warnings and lists every option the help lists.
MANWIDTH=80 man --warnings -l "$man_page" >man.txt 2>man.err ||
  fail "man -l exits $?"
[ -s man.err ] && fail "man -l warns: $(cat man.err)"
for option in $(grep -oE '^ +(-[a-z], )?--[a-z-]+' help.txt | grep -oE -- '--[a-z-]+'); do
  grep -q -- "$option" man.txt || fail "the manual page lacks $option"
done
grep -q "vurek.ini" man.txt || fail "the manual page lacks the record file"
grep -q "XDG_CONFIG_HOME/vurek/vurek.conf" man.txt || fail "the manual page lacks the settings file"
# ... and every key the help lists, with the same meaning.
sed -n '/^Keys:$/,/^$/p' help.txt | sed -n 's/^  \([^ ].*[^ ]\)\(  .*\)\{0,1\}$/\1/p' |
  sed 's/  .*//' >keys.txt
[ -s keys.txt ] || fail "the help lists no keys"
while IFS= read -r key; do
  grep -qF -- "$key" man.txt || fail "the manual page lacks the key $key"
done <keys.txt
grep -q "^EXIT STATUS" man.txt || fail "the manual page has no EXIT STATUS"
for status in 0 2 3 6 53 61 62 67 70 75 76 128; do
  grep -qE "^ +$status\b" man.txt || fail "the manual page's EXIT STATUS lacks $status"
done

[ "$failed" = 0 ] && echo "command line: all checks passed"
exit "$failed"
