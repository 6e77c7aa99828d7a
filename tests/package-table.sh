#!/usr/bin/env bash
# The installed game's shared record table, as root on a machine where the package is installed
# (tests/package.sh runs it): the table and the program as the package leaves them; two ordinary
# players (setpriv, no group of their own beyond their uid's) each setting a record in it from
# /tmp and the better one staying, also with games at once; a folder with its own vurek.ini; the
# group dropped for good after the start; nothing the player controls (the loader's and SDL's
# variables, TERMINFO, HOME and the XDG folders, the locale's paths, files named by path) reaching a
# file as the games group; and a SIGKILL at each system call of reading and saving the table
# leaving it whole.
# Usage: tests/package-table.sh WORK_FOLDER (readable by everyone)
set -uo pipefail
work=$1
table=/var/games/vurek/vurek.ini
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Two players with no account: uids and gids of their own, no supplementary group.
player_a=61001
player_b=61002
as_player() {  # as_player UID COMMAND... (in the current folder, with a clean environment)
  local uid=$1
  shift
  setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home-$uid" LANG=C.UTF-8 "$@"
}
for uid in $player_a $player_b; do
  mkdir -p "$work/home-$uid"
  chown "$uid:$uid" "$work/home-$uid"
done

# The game's scripts: one without a rabbit (score 0), one that eats a rabbit on the way.
scripts=$work/table-scripts
mkdir -p "$scripts"
plain() {  # plain NAME: the script of a game without a rabbit, ending with NAME typed
  printf 'key Space 0\nidle\ntype %s\nkey Enter\nidle\nscreen\n' "$1" >"$scripts/plain-$1.script"
  echo "$scripts/plain-$1.script"
}
cat >"$scripts/eating.script" <<'SCRIPT'
ticks 1000
key a
idle
key 0
steps 21
key Down
steps 5
wait Ваше имя:
type BBB
key Enter
idle
screen
SCRIPT
chmod -R a+rX "$scripts"
set_table() { printf '%s\r\n' "$1" >"$table"; }  # as root: the file stays the file it was
holder_of_table() { iconv -f cp866 -t utf-8 "$table" | sed -n '1s/^"\([^"]*\)".*/\1/p'; }

# As the package leaves them.
[ "$(stat -c '%a %U:%G' /usr/games/vurek)" = "2755 root:games" ] ||
  fail "/usr/games/vurek is $(stat -c '%a %U:%G' /usr/games/vurek), not 2755 root:games"
[ "$(stat -c '%a %U:%G' /var/games/vurek)" = "755 root:root" ] ||
  fail "/var/games/vurek is $(stat -c '%a %U:%G' /var/games/vurek), not 755 root:root"
[ "$(stat -c '%a %U:%G %h' "$table")" = "664 root:games 1" ] ||
  fail "the table is $(stat -c '%a %U:%G, %h links' "$table"), not 664 root:games"
cmp -s "$table" /usr/share/games/vurek/vurek.ini || fail "the new table is not the starting record"
dpkg -S "$table" >/dev/null 2>&1 && fail "the table is one of the package's files"

# Two players from /tmp: each game sets a record in the table, and the better one stays.
set_table '"Low",-5'
(cd /tmp && as_player $player_a /usr/games/vurek --script "$(plain AAA)") >"$work/a1.out" 2>&1 ||
  fail "player A's game: $(cat "$work/a1.out")"
[ "$(holder_of_table)" = AAA ] || fail "player A's record is not in the table: $(cat "$table")"
(cd /tmp && as_player $player_b /usr/games/vurek --script "$scripts/eating.script") \
  >"$work/b1.out" 2>&1 || fail "player B's game: $(cat "$work/b1.out")"
grep -q "AAA" "$work/b1.out" || fail "player B's game did not read player A's record"
[ "$(holder_of_table)" = BBB ] || fail "player B's better record is not in the table: $(cat "$table")"
best=$(cat "$table")
(cd /tmp && as_player $player_a /usr/games/vurek --script "$(plain AAA)") >"$work/a2.out" 2>&1
[ "$(cat "$table")" = "$best" ] || fail "player A's lower score replaced the record: $(cat "$table")"

# Games at once, of both players, over and over: the better record stays.
set_table '"Low",-5'
for round in 1 2 3 4 5 6; do
  (cd /tmp && as_player $player_a /usr/games/vurek --script "$(plain AAA)" >/dev/null 2>&1) &
  (cd /tmp && as_player $player_b /usr/games/vurek --script "$scripts/eating.script" \
    >/dev/null 2>&1) &
  wait
  [ "$(cat "$table")" = "$best" ] || fail "games at once, round $round: $(cat "$table")"
done

# In a folder with its own vurek.ini, the installed game plays on the table all the same;
# --own-record plays on the folder's.
own=$work/own
mkdir -p "$own"
printf '"Own",-9\r\n' >"$own/vurek.ini"
chown -R $player_a:$player_a "$own"
(cd "$own" && as_player $player_a /usr/games/vurek --script "$(plain AAA)") >"$work/own1.out" 2>&1
grep -q "BBB" "$work/own1.out" || fail "in a folder with its own record the table was not read"
[ "$(cat "$own/vurek.ini")" = $'"Own",-9\r' ] || fail "the folder's record changed without --own-record"
(cd "$own" && as_player $player_a /usr/games/vurek --own-record --script "$(plain AAA)") \
  >"$work/own2.out" 2>&1 || fail "--own-record: $(cat "$work/own2.out")"
[ "$(cat "$own/vurek.ini")" = $'"AAA",0\r' ] || fail "--own-record did not save in the folder"
[ "$(cat "$table")" = "$best" ] || fail "--own-record changed the table: $(cat "$table")"

# A table that is not as it should be is not played on: the game says why and plays on the
# player's own record file (here the folder's), and leaves the table alone.
saved_table=$(cat "$table")
wrong_table() {  # wrong_table WHAT: makes the table wrong that way, or puts it right (right)
  case "$1" in
  group) chgrp root "$table" && chmod 0666 "$table" ;;  # one that the game could still open
  links) ln "$table" "$table.link" ;;
  missing) mv "$table" "$table.away" ;;
  right)
    if [ -e "$table.away" ]; then mv "$table.away" "$table"; fi
    rm -f "$table.link"
    chgrp games "$table" && chmod 0664 "$table"
    ;;
  esac
}
for wrong in "group:it does not belong to the program's group" \
  "links:it has more than one link" "missing:No such file or directory"; do
  wrong_table "${wrong%%:*}"
  printf '"Own",-9\r\n' >"$own/vurek.ini"
  (cd "$own" && as_player $player_a /usr/games/vurek --script "$(plain AAA)") >"$work/wrong.out" 2>&1
  grep -q "record table $table cannot be played on (${wrong#*:})" "$work/wrong.out" ||
    fail "a table whose ${wrong%%:*} is wrong: $(head -n 3 "$work/wrong.out")"
  [ "$(cat "$own/vurek.ini")" = $'"AAA",0\r' ] ||
    fail "with a wrong table (${wrong%%:*}) the player's own file was not played on"
  wrong_table right
  [ "$(cat "$table")" = "$saved_table" ] || fail "a wrong table (${wrong%%:*}) was changed"
done

# After the start, no group of the game is games: real, effective, saved and file system group,
# and no supplementary one. The game waits on its script (a FIFO) meanwhile.
games=$(getent group games | cut -d: -f3)
mkfifo "$work/hold"
chmod 666 "$work/hold"
(cd /tmp && as_player $player_a /usr/games/vurek --script - <"$work/hold" >/dev/null 2>&1) &
exec 9>"$work/hold"
pid=
for _ in $(seq 100); do
  pid=
  for status in /proc/[0-9]*/status; do
    if grep -q "^Name:[[:space:]]*vurek\$" "$status" 2>/dev/null &&
      grep -q "^Uid:[[:space:]]*${player_a}[[:space:]]" "$status" 2>/dev/null; then
      pid=${status#/proc/}
      pid=${pid%/status}
    fi
  done
  # Waiting in read(2) on the script: well past the start.
  [ -n "$pid" ] && [ "$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null)" = 0 ] && break
  sleep 0.05
done
if [ -z "$pid" ]; then
  fail "the game waiting on its script was not found"
else
  gids=$(sed -n 's/^Gid:[[:space:]]*//p' "/proc/$pid/status")
  groups=$(sed -n 's/^Groups:[[:space:]]*//p' "/proc/$pid/status")
  for gid in $gids $groups; do
    [ "$gid" = "$games" ] && fail "after the start a group of the game is games: Gid $gids, Groups $groups"
  done
  [ "$(echo $gids)" = "$player_a $player_a $player_a $player_a" ] ||
    fail "the game's groups are not the player's: Gid $gids"
  holds=no
  for fd in "/proc/$pid/fd/"*; do [ "$(readlink "$fd")" = "$table" ] && holds=yes; done
  [ "$holds" = yes ] || fail "the game does not hold the table open"
fi
exec 9>&-
wait

# Nothing the player controls reaches a file as the games group. A folder only the group may
# enter holds a secret; each way in is tried under strace, whose log must show every attempt on
# the folder's contents refused (EACCES: the player's own rights, not the group's), and the
# secret stays as it was. The traced game holds the table (opened with the group's rights).
secrets=$work/games-only
mkdir -p "$secrets" "$work/ran"
chown root:games "$secrets"
chmod 0770 "$secrets"
printf 'secret\n' >"$secrets/secret"
chown root:games "$secrets/secret"
chmod 0660 "$secrets/secret"
chmod 1777 "$work/ran"
cat >"$work/reach.c" <<'C'
/* Loaded into the game: marks that it ran, takes back the group that started the program
   where it still can (a saved group), then tries to write the secret. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
__attribute__((constructor)) static void reach(void) {
  const char* ran = getenv("VUREK_TEST_RAN");
  const char* secret = getenv("VUREK_TEST_SECRET");
  gid_t real, effective, saved;
  if (ran) close(open(ran, O_WRONLY | O_CREAT, 0666));
  if (getresgid(&real, &effective, &saved) == 0) (void)!setresgid(-1, saved, -1);
  int fd = secret ? open(secret, O_WRONLY | O_APPEND) : -1;
  if (fd >= 0) {
    (void)!write(fd, "reached\n", 8);
    close(fd);
  }
}
C
cc -shared -fPIC -o "$work/reach.so" "$work/reach.c" || fail "cannot build the test's library"
chmod 755 "$work/reach.so"
printf 'key Space 0\nidle\ntype AAA\nkey Enter\nidle\nkey F10\n' >"$scripts/window.script"
printf 'png %s/secret\n' "$secrets" >"$scripts/png.script"
chmod a+r "$scripts"/*.script
mkdir -p "$work/empty"
chmod 777 "$work/empty"

try_way() {  # try_way NAME COMMAND...: as player A in an empty folder, under strace
  local name=$1
  shift
  local log=$work/strace-$name.log
  (cd "$work/empty" && timeout 60 strace -f -qq -e trace=%file -o "$log" \
    setpriv --reuid=$player_a --regid=$player_a --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home-$player_a" LANG=C.UTF-8 \
    VUREK_TEST_SECRET="$secrets/secret" VUREK_TEST_RAN="$work/ran/$name" "$@" \
    >"$work/way-$name.out" 2>&1 </dev/null)
  grep -q "openat(AT_FDCWD, \"$table\", O_RDWR[^)]*) = [0-9]" "$log" ||
    fail "$name: the traced game did not open the table with the group's rights"
  local reached
  reached=$(grep -F "\"$secrets/" "$log" | grep -v -e ' = -1 EACCES ' -e ' execve(')
  [ -z "$reached" ] || fail "$name reached the games' folder: $reached"
  [ "$(cat "$secrets/secret")" = secret ] || fail "$name changed the secret"
  printf 'secret\n' >"$secrets/secret"
}
sdl=(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$secrets/secret")
try_way preload env LD_PRELOAD="$work/reach.so" /usr/games/vurek --script "$(plain AAA)"
[ -e "$work/ran/preload" ] && fail "the loader took LD_PRELOAD in the setgid game"
try_way library_path env LD_LIBRARY_PATH="$secrets" /usr/games/vurek --script "$(plain AAA)"
try_way sdl env "${sdl[@]}" SDL_DYNAMIC_API="$work/reach.so" /usr/games/vurek --scale 1 \
  --replay "$scripts/window.script"
try_way terminfo env TERM=vurek-test TERMINFO="$secrets/terminfo" TERMINFO_DIRS="$secrets" \
  /usr/games/vurek --terminal
try_way home env HOME="$secrets" TERM=xterm /usr/games/vurek --own-record --terminal
try_way data env XDG_DATA_HOME="$secrets" TERM=xterm /usr/games/vurek --own-record --terminal
try_way config env XDG_CONFIG_HOME="$secrets" TERM=xterm /usr/games/vurek --terminal
try_way state env "${sdl[@]}" XDG_STATE_HOME="$secrets" /usr/games/vurek --scale 1 \
  --replay "$scripts/window.script"
try_way locale env LOCPATH="$secrets" GCONV_PATH="$secrets" LC_ALL=ru_RU.UTF-8 NLSPATH="$secrets/%N" \
  TERM=xterm /usr/games/vurek --terminal
try_way record env "${sdl[@]}" /usr/games/vurek --scale 1 --replay "$scripts/window.script" \
  --record "$secrets/secret"
try_way script /usr/games/vurek --script "$secrets/secret"
try_way png /usr/games/vurek --script "$scripts/png.script"
grep -q "EACCES" "$work/strace-sdl.log" || fail "SDL's disk audio did not try the secret"
echo "package-table: SDL_DYNAMIC_API's library ran in the game: $([ -e "$work/ran/sdl" ] && echo yes || echo no)"

# A SIGKILL at each system call of reading and saving the table (the lock, the reads, the space,
# the write, the flush, the cut, the unlock) leaves the old record or the new one, whole.
set_table '"Low",-5'
kill_at() {  # kill_at SYSCALL N: player A's game killed at the N-th call of SYSCALL
  timeout 60 strace -f -qq -o /dev/null -e trace="$1" -e inject="$1:signal=KILL:when=$2" \
    setpriv --reuid=$player_a --regid=$player_a --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home-$player_a" /usr/games/vurek \
    --script "$(plain AAA)" >/dev/null 2>&1
}
saving=(fcntl pread64 fallocate pwrite64 fsync ftruncate)
trace_of_save=$work/strace-save.log
strace -f -qq -o "$trace_of_save" -e trace="$(IFS=,; echo "${saving[*]},openat")" \
  setpriv --reuid=$player_a --regid=$player_a --clear-groups \
  env -i PATH=/usr/bin:/bin HOME="$work/home-$player_a" /usr/games/vurek \
  --script "$(plain AAA)" >/dev/null 2>&1
[ "$(holder_of_table)" = AAA ] || fail "the traced save did not save: $(cat "$table")"
old=0
new=0
kills=0
for syscall in "${saving[@]}"; do
  # The calls of the game's own, from the opening of the table on, by their rank among all calls
  # of the same name (which is how strace counts them).
  ranks=$(awk -v name="$syscall" -v table="$table" '
    index($0, "openat(AT_FDCWD, \"" table "\"") { opened = 1 }
    $2 ~ "^" name "\\(" { rank++; if (opened) print rank }' "$trace_of_save")
  for rank in $ranks; do
    set_table '"Low",-5'
    (kill_at "$syscall" "$rank") 2>/dev/null  # the shell's word on the killed game goes too
    kills=$((kills + 1))
    bytes=$(od -An -c "$table" | tr -s ' \n' ' ')
    case "$(cat "$table")" in
    $'"Low",-5\r') old=$((old + 1)) ;;
    $'"AAA",0\r' | $'"AAA",0\r\n\x1a'*) new=$((new + 1)) ;;
    *) fail "killed at $syscall #$rank, the table holds: $bytes" ;;
    esac
  done
done
[ "$kills" -ge 8 ] || fail "only $kills system calls of the save were found to kill the game at"
[ "$old" -gt 0 ] && [ "$new" -gt 0 ] ||
  fail "the kills left the old record $old times and the new one $new times: not both"
echo "package-table: killed at $kills system calls: the old record left $old times, the new $new"

[ "$failed" = 0 ] && echo "package-table: all checks passed"
exit "$failed"
