#!/usr/bin/env bash
# The script driver's `png FILE` never destroys a file: a symbolic link is followed (in a shared
# sticky folder only the player's or the folder owner's), a regular file is replaced whole
# (keeping its mode, and its owner where the player may give it), a pipe or a character device
# is written as it is, a block device never, and a failure (exit status 3 and a message) leaves
# every file that was there as it was. Run as root, the cases run as the user nobody (a player has no power
# over files of others) and root's own cases follow: the owner kept, a device node of its own.
# Usage: png-files.sh VUREK
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy of the program that another user may run, whatever folder the build is in.
cp "$1" "$work/vurek"
vurek=$work/vurek
failed=0
fail() { echo "FAIL: $*"; failed=1; }

player=()
if [ "$(id -u)" = 0 ]; then
  player=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

# Each case runs in a fresh folder of the player's; `png NAME` writes the title picture's start.
fresh() {
  rm -rf "$work/case"
  mkdir "$work/case"
  [ ${#player[@]} -eq 0 ] || chown nobody:nogroup "$work/case"
  cd "$work/case" || exit 1
}
as_player() { "${player[@]}" "$@"; }
png() {  # png NAME [LIMIT]: runs the driver as the player, status in $status, stderr in $said
  said=$(as_player timeout 20 bash -c 'ulimit -f "$3"; printf "run 50\npng %s\n" "$2" | "$1" --script - \
    2>&1 >/dev/null' png "$vurek" "$1" "${2:-unlimited}")
  status=$?
}
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ]; }
only_files() {  # only_files NAME...: the folder holds these names and nothing else
  local expected got
  expected=$(printf '%s\n' "$@" | sort)
  got=$(ls -A | sort)
  [ "$got" = "$expected" ] || fail "$case: the folder holds '$(echo $got)', not '$*'"
}
refused() {  # refused MESSAGE: status 3 and this line on standard error
  [ "$status" = 3 ] || fail "$case: exits $status, not 3"
  [ "$said" = "script line 2: cannot write $1" ] || fail "$case: says '$said'"
}

case="a new file"
fresh
png new.png
[ "$status" = 0 ] || fail "$case: exits $status: $said"
is_png new.png || fail "$case: no PNG written"
[ "$(as_player bash -c 'umask 022; stat -c %a new.png')" = 644 ] ||
  fail "$case: mode $(stat -c %a new.png)"
only_files new.png
cp new.png "$work/picture.png"

case="over an earlier picture"
fresh
as_player bash -c 'echo earlier >old.png; chmod 640 old.png; ln -s old.png link.png'
png link.png
[ "$status" = 0 ] || fail "$case: exits $status: $said"
cmp -s old.png "$work/picture.png" || fail "$case: the link's file did not get the picture"
[ -L link.png ] && [ "$(readlink link.png)" = old.png ] || fail "$case: the link is gone"
[ "$(stat -c %a old.png)" = 640 ] || fail "$case: mode $(stat -c %a old.png), not 640"
only_files old.png link.png

case="through a link to a file not yet there"
fresh
as_player ln -s made.png dangling.png
png dangling.png
[ "$status" = 0 ] || fail "$case: exits $status: $said"
cmp -s made.png "$work/picture.png" || fail "$case: the link's file was not made"
[ -L dangling.png ] || fail "$case: the link is gone"

case="a link to a full device"
fresh
as_player ln -s /dev/full full.png
png full.png
refused "full.png: No space left on device"
[ -L full.png ] && [ "$(readlink full.png)" = /dev/full ] || fail "$case: the link is gone"
[ -c /dev/full ] || fail "$case: /dev/full is gone"
only_files full.png

case="over an earlier picture beyond the file size limit"
fresh
as_player bash -c 'echo earlier >old.png'
png old.png 0
refused "old.png: File too large"
[ "$(cat old.png)" = earlier ] || fail "$case: the earlier picture is lost"
only_files old.png

case="over a picture in a folder the player cannot write"
fresh
as_player bash -c 'echo earlier >old.png; chmod 666 old.png; chmod 555 .'
if as_player test -w .; then
  echo "skipped: $case (the player writes any folder)"
else
  png old.png
  refused "old.png: Permission denied"
  [ "$(cat old.png)" = earlier ] || fail "$case: the earlier picture changed"
  only_files old.png
fi
chmod 755 .

case="a folder"
fresh
as_player mkdir folder.png
png folder.png
refused "folder.png: Is a directory"
[ -d folder.png ] && [ -z "$(ls -A folder.png)" ] || fail "$case: the folder changed"

case="a pipe with a reader, and one without"
fresh
as_player mkfifo pipe
as_player bash -c 'cat pipe >got.png' &
reader=$!
png pipe
wait "$reader"
[ "$status" = 0 ] || fail "$case: exits $status: $said"
cmp -s got.png "$work/picture.png" || fail "$case: the reader did not get the picture"
png pipe
refused "pipe: nothing reads from it"
[ -p pipe ] || fail "$case: the pipe is gone"

if [ "$(id -u)" = 0 ]; then
  # A folder everybody may write, sticky, with links in it of the player's (nobody's) and of
  # another user's (daemon's) to a picture of the player's, as the last name or on the way.
  for owner in nobody daemon; do
    for where in last way; do
      case="a link of $owner in a shared folder ($where)"
      fresh
      as_player bash -c 'echo earlier >old.png'
      rm -rf "$work/shared"
      mkdir -m 1777 "$work/shared"
      if [ "$where" = last ]; then
        ln -s "$work/case/old.png" "$work/shared/x.png"
        chown -h "$owner" "$work/shared/x.png"
        name=$work/shared/x.png
      else
        ln -s "$work/case" "$work/shared/way"
        chown -h "$owner" "$work/shared/way"
        name=$work/shared/way/old.png
      fi
      png "$name"
      if [ "$owner" = nobody ]; then
        [ "$status" = 0 ] || fail "$case: exits $status: $said"
        cmp -s old.png "$work/picture.png" || fail "$case: not followed"
      else
        [ "$status" = 3 ] || fail "$case: exits $status, not 3"
        [[ "$said" == "script line 2: cannot write $name: the symbolic link "*" is not followed" ]] ||
          fail "$case: says '$said'"
        [ "$(tr -d '\0' <old.png)" = earlier ] || fail "$case: the player's picture changed"
      fi
      only_files old.png
    done
  done
  rm -rf "$work/shared"

  player=()
  case="a block device"
  fresh
  head -c 4096 /dev/zero >disk.img
  device=$(losetup -f --show disk.img 2>/dev/null) || device=
  if [ -z "$device" ]; then
    mknod disk b 240 0  # no driver behind it: the refusal comes before any opening
    device=disk
  fi
  png "$device"
  refused "$device: it is a block device (a disk or a part of one), whose data would be overwritten"
  [ "$(tr -d '\0' <disk.img | wc -c)" = 0 ] || fail "$case: the disk was written"
  [ "$device" = disk ] || losetup -d "$device"

  case="/dev/null"
  fresh
  png /dev/null
  [ "$status" = 0 ] || fail "$case: exits $status: $said"

  case="root over another user's picture"
  fresh
  echo earlier >old.png
  chown nobody:nogroup old.png
  chmod 604 old.png
  png old.png
  [ "$status" = 0 ] || fail "$case: exits $status: $said"
  [ "$(stat -c '%U:%G %a' old.png)" = "nobody:nogroup 604" ] ||
    fail "$case: now $(stat -c '%U:%G %a' old.png)"
  cmp -s old.png "$work/picture.png" || fail "$case: no picture"

  case="root onto a full device node of its own"
  fresh
  mknod full c 1 7
  png full
  refused "full: No space left on device"
  [ -c full ] || fail "$case: the device node is gone"
  only_files full
fi

cd /
[ "$failed" = 0 ] && echo "png files: all checks passed"
exit "$failed"
