#!/usr/bin/python3
"""The record file against what other processes and other players do to a game that saves.

record-file.py kills VUREK
    A table of setups (a plain record file, one behind a symbolic link, a hard-linked one, and
    another player's file in a shared sticky folder) by every system call of a save: the game,
    under strace, is killed (SIGKILL) as it enters that call, that is, right after the call
    before it. The record file must then read as the old record or as the new one, and once the
    next game has saved, the folder holds the record and nothing else. Needs strace; the shared
    folder needs root (setpriv).

record-file.py links VUREK
    Two players and a shared sticky folder (root, setpriv): another player's symbolic link there
    is never followed, neither to read nor to save, nor one met on the way to the record, and
    the file it points to stays as it was; the player's own links and the folder owner's are
    followed. A record file with a hard link there is refused, whoever owns it.

record-file.py limits VUREK
    The file size limit (prlimit --fsize) at every length from 0 to past the new line's end, on
    both ways of saving (a temporary file renamed over the record, and a hard-linked record
    rewritten in place), with an old record shorter and one longer than the new line: the game is
    never ended by SIGXFSZ, the file holds the old record (and the game stopped with error 61) or
    the new one, and nothing is left beside it.

record-file.py locks VUREK
    Another program's flock() lock: an exclusive one keeps a game from reading and from saving
    (error 75 after a second, the file as it was), a shared one keeps it only from saving; a
    huge sparse file (1 GB) gives its error (62) at once, and the time it took is printed.

record-file.py attributes VUREK
    A record file with an ACL (another player may write it) and extended attributes, saved by a
    rename and in place: it keeps them all, its mode and its ACL's mask, and the other player
    can save next; one with an attribute the player cannot set is rewritten in place, never
    replaced without it. Needs root (setpriv), setfacl and setfattr, and a file system with ACLs
    and user attributes.

Exits 0 when every case held, 1 when one did not, 77 when the test cannot run here.
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

SKIP = 77
PLAYER = 1234
OTHER_PLAYER = 1235

OLD = b'"Old record holder",-1\r\n'  # longer than the new line: a rewrite in place must cut it
NEW = b'"Killed",0\r\n'
NEXT = b'"Next",1\r\n'
# A game without a rabbit (score 0), and one that eats one (score 1).
KILLED_SCRIPT = "key Space 0\nidle\ntype Killed\nkey Enter\nidle\nstate\n"
NEXT_SCRIPT = ("ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\nwait \u0412\u0430\u0448\u0435\n"
               "type Next\nkey Enter\nidle\nstate\n")


def as_player(player):
    if player is None:
        return []
    return ["setpriv", f"--reuid={player}", f"--regid={player}", "--clear-groups", "--"]


def run_game(vurek, folder, script, player=None, wrapper=()):
    # LeakSanitizer cannot work under a tracer; the sanitizer builds check leaks elsewhere.
    environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    return subprocess.run(list(wrapper) + as_player(player) + [vurek, "--script", script],
                          cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60, env=environment)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def write(path, data, mode=0o644, owner=None):
    with open(path, "wb") as file:
        file.write(data)
    os.chmod(path, mode)
    if owner is not None:
        os.chown(path, owner, owner)


def names_in(folder):
    found = set()
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


# ---------------------------------------------------------------------------------------------
# Kills

def setups(root):
    """name -> (prepare(folder), the file that holds the record, player)."""
    def plain(folder):
        write(os.path.join(folder, "vurek.ini"), OLD)

    def symlink(folder):
        os.mkdir(os.path.join(folder, "data"))
        write(os.path.join(folder, "data", "real.ini"), OLD)
        os.symlink("data/real.ini", os.path.join(folder, "vurek.ini"))

    def hardlink(folder):
        plain(folder)
        os.link(os.path.join(folder, "vurek.ini"), os.path.join(folder, "other.ini"))

    def shared(folder):
        os.chmod(folder, 0o1777)
        write(os.path.join(folder, "vurek.ini"), OLD, 0o666, OTHER_PLAYER)

    table = [("plain", plain, "vurek.ini", None),
             ("symlink", symlink, "data/real.ini", None),
             ("hardlink", hardlink, "vurek.ini", None)]
    if root:
        table.append(("shared sticky folder, another player's file", shared, "vurek.ini", PLAYER))
    return table


def save_calls(trace):
    """The system calls of the trace from the save's first one to the end: (name, how many of that
    name the program has made up to and including this one)."""
    calls = []
    for line in trace.splitlines():
        call = re.match(r"\d+\s+(\w+)\(", line)
        if call:
            calls.append((call.group(1), line))
    start = next((i for i, (_, line) in enumerate(calls)
                  if "O_WRONLY" in line and ("vurek.ini" in line or "real.ini" in line)), None)
    if start is None:
        return None
    counted = {}
    points = []
    for i, (name, line) in enumerate(calls):
        counted[name] = counted.get(name, 0) + 1
        if i >= start and re.match(r"\d+\s+write\(1,", line):
            break  # the state line after the save
        if i >= start - 3:
            points.append((name, counted[name], line))
    return points


def kills(vurek):
    if shutil.which("strace") is None:
        print("record-file: strace is missing (tools/install-deps.sh test)")
        return SKIP
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True)
    if probe.returncode != 0:
        print("record-file: strace cannot trace here: " + probe.stderr.decode().strip())
        return SKIP
    root = os.geteuid() == 0
    faults = 0
    scripts = tempfile.mkdtemp(prefix="vurek-kills-scripts-")
    os.chmod(scripts, 0o755)
    killed_script = os.path.join(scripts, "killed.script")
    next_script = os.path.join(scripts, "next.script")
    write(killed_script, KILLED_SCRIPT.encode())
    write(next_script, NEXT_SCRIPT.encode())
    try:
        for name, prepare, record, player in setups(root):
            folder = tempfile.mkdtemp(prefix="vurek-kills-")
            os.chmod(folder, 0o755)
            prepare(folder)
            log = os.path.join(scripts, "trace.log")
            run_game(vurek, folder, killed_script, player, ["strace", "-f", "-qq", "-o", log])
            if read(os.path.join(folder, record)) != NEW:
                print(f"{name}: the save without a kill did not write the new record")
                faults += 1
                shutil.rmtree(folder)
                continue
            points = save_calls(read(log).decode(errors="replace"))
            shutil.rmtree(folder)
            if not points:
                print(f"{name}: no save in the trace")
                faults += 1
                continue
            old = new = 0
            setup_faults = []
            for call, count, line in points:
                folder = tempfile.mkdtemp(prefix="vurek-kills-")
                os.chmod(folder, 0o755)
                prepare(folder)
                before = names_in(folder)
                done = run_game(vurek, folder, killed_script, player,
                                ["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={call}",
                                 "-e", f"inject={call}:signal=KILL:when={count}"])
                where = f"killed entering {call} #{count}: {line[:100]}"
                if done.returncode not in (-9, 137):
                    setup_faults.append(f"{where}: not killed (status {done.returncode}, "
                                        f"{done.stderr.decode(errors='replace').strip()[:200]})")
                data = read(os.path.join(folder, record))
                seen = data.split(b"\x1a", 1)[0]  # the reader stops at 1Ah
                if seen == OLD:
                    old += 1
                elif seen == NEW:
                    new += 1
                else:
                    setup_faults.append(f"{where}: the file holds {data!r}")
                if name == "symlink" and not os.path.islink(os.path.join(folder, "vurek.ini")):
                    setup_faults.append(f"{where}: the link is gone")
                if name == "hardlink" and os.stat(os.path.join(folder, "other.ini")).st_nlink != 2:
                    setup_faults.append(f"{where}: the hard link is parted")
                after = run_game(vurek, folder, next_script, player)
                if after.returncode != 0 or read(os.path.join(folder, record)) != NEXT:
                    setup_faults.append(f"{where}: the next save left "
                                        f"{read(os.path.join(folder, record))!r}, "
                                        f"{after.stderr.decode(errors='replace').strip()}")
                left = names_in(folder) - before
                if left:
                    setup_faults.append(f"{where}: left after the next save: {sorted(left)}")
                shutil.rmtree(folder)
            print(f"{name}: {len(points)} kill points, old record {old}, new record {new}, "
                  f"faults {len(setup_faults)}")
            for fault in setup_faults:
                print("  " + fault)
            faults += len(setup_faults)
    finally:
        shutil.rmtree(scripts)
    if not root:
        print("record-file: the shared folder needs root; not run")
    return 1 if faults else 0


# ---------------------------------------------------------------------------------------------
# Links in a shared sticky folder

class Game:
    """A game played by `player` in `folder`, its script given line by line."""

    def __init__(self, vurek, folder, player):
        self.process = subprocess.Popen(as_player(player) + [vurek, "--script", "-"], cwd=folder,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)

    def send(self, lines):
        self.process.stdin.write(lines.encode())
        self.process.stdin.flush()

    def wait_for(self, text):
        while True:
            line = self.process.stdout.readline().decode()
            if not line or text in line:
                return line

    def finish(self, lines):
        """Standard output and standard error, in one text."""
        out, errors = self.process.communicate(lines.encode(), timeout=60)
        return out.decode() + errors.decode()


def links(vurek):
    if os.geteuid() != 0:
        print("record-file: two players need root (setpriv); not run")
        return SKIP
    if shutil.which("setpriv") is None:
        print("record-file: setpriv is missing (util-linux)")
        return SKIP
    faults = []
    top = tempfile.mkdtemp(prefix="vurek-links-")
    os.chmod(top, 0o755)
    victim_file = b'"Notes",5\r\n'  # reads as a record, so that following the link would work
    try:
        def fresh():
            shared = tempfile.mkdtemp(prefix="shared-", dir=top)
            os.chmod(shared, 0o1777)
            home = tempfile.mkdtemp(prefix="home-", dir=top)
            os.chown(home, PLAYER, PLAYER)
            notes = os.path.join(home, "notes.ini")
            write(notes, victim_file, 0o644, PLAYER)
            return shared, home, notes

        def link_as(owner, target, name):
            if owner == 0:
                os.symlink(target, name)
            else:
                subprocess.run(as_player(owner) + ["ln", "-s", target, name], check=True)

        # Another player swaps the record for a link to one of the player's files while the
        # player's game waits at the name entry.
        shared, home, notes = fresh()
        record = os.path.join(shared, "vurek.ini")
        write(record, OLD, 0o666, OTHER_PLAYER)
        game = Game(vurek, shared, PLAYER)
        game.send("key Space 0\nidle\necho at the name entry\n")
        game.wait_for("at the name entry")
        subprocess.run(as_player(OTHER_PLAYER) + ["rm", record], check=True)
        link_as(OTHER_PLAYER, notes, record)
        out = game.finish("type V\nkey Enter\nidle\nstate\n")
        if "Error 75 " not in out:
            faults.append(f"save through another player's link: {out.strip()!r}, not error 75")
        if read(notes) != victim_file or not os.path.islink(record) or \
                os.readlink(record) != notes or names_in(home) != {"notes.ini"}:
            faults.append(f"save through another player's link: the player's file now holds "
                          f"{read(notes)!r}")

        # Links there before the game reads: another player's is refused, the player's own and the
        # folder owner's are followed.
        for owner, followed in ((OTHER_PLAYER, False), (PLAYER, True), (0, True)):
            shared, home, notes = fresh()
            record = os.path.join(shared, "vurek.ini")
            link_as(owner, notes, record)
            out = Game(vurek, shared, PLAYER).finish("key Space 0\nidle\ntype V\nkey Enter\nidle\n"
                                                      "state\n")
            what = f"a link of user {owner}"
            if followed:
                if "ended=no" not in out or read(notes) != victim_file:
                    faults.append(f"{what}: not followed to read ({out.strip()!r})")
            else:
                if "Error 75 " not in out:
                    faults.append(f"{what}: read through it, {out.strip()!r}, not error 75")
                if read(notes) != victim_file or os.readlink(record) != notes:
                    faults.append(f"{what}: the link or its target changed")
            # A score of 0 does not beat 5: nothing is written either way.
        # And the player's own link takes the new record.
        shared, home, notes = fresh()
        write(notes, OLD, 0o644, PLAYER)
        record = os.path.join(shared, "vurek.ini")
        link_as(PLAYER, notes, record)
        out = Game(vurek, shared, PLAYER).finish("key Space 0\nidle\ntype V\nkey Enter\nidle\n"
                                                  "state\n")
        if read(notes) != b'"V",0\r\n' or not os.path.islink(record):
            faults.append(f"the player's own link: the target holds {read(notes)!r}, {out!r}")

        # A hard link in the shared folder to a file of the player's (as another player can make
        # where fs.protected_hardlinks is 0; root makes it here): refused, to read and to save,
        # whoever owns the file.
        for owner in (PLAYER, OTHER_PLAYER):
            shared, home, notes = fresh()
            write(notes, OLD, 0o666, owner)  # a record any new one beats: a save would write it
            record = os.path.join(shared, "vurek.ini")
            os.link(notes, record)
            out = Game(vurek, shared, PLAYER).finish("key Space 0\nidle\ntype V\nkey Enter\n"
                                                      "idle\nstate\n")
            if "Error 75  at pgm-ctr: 2010" not in out:
                faults.append(f"a hard link to a file of user {owner}: {out.strip()!r}, "
                              f"not error 75")
            if read(notes) != OLD:
                faults.append(f"a hard link to a file of user {owner}: it now holds "
                              f"{read(notes)!r}")
            # Taken away after the reading, put back before the save.
            os.unlink(record)
            write(record, OLD, 0o666, OTHER_PLAYER)
            game = Game(vurek, shared, PLAYER)
            game.send("key Space 0\nidle\necho at the name entry\n")
            game.wait_for("at the name entry")
            os.unlink(record)
            os.link(notes, record)
            out = game.finish("type V\nkey Enter\nidle\nstate\n")
            if "Error 75 " not in out or read(notes) != OLD:
                faults.append(f"a hard link to a file of user {owner} put in before the save: "
                              f"{out.strip()!r}, the file holds {read(notes)!r}")

        # A link on the way to the record, not its last name: the player's own link leads
        # through another player's link in the shared folder to a folder of the player's.
        for owner, followed in ((OTHER_PLAYER, False), (PLAYER, True)):
            shared, home, notes = fresh()
            write(notes, OLD, 0o644, PLAYER)
            link_as(owner, home, os.path.join(shared, "way"))
            record = os.path.join(shared, "vurek.ini")
            link_as(PLAYER, os.path.join(shared, "way", "notes.ini"), record)
            out = Game(vurek, shared, PLAYER).finish("key Space 0\nidle\ntype V\nkey Enter\n"
                                                      "idle\nstate\n")
            what = f"a link of user {owner} on the way"
            if followed and "ended=no" not in out:
                faults.append(f"{what}: not followed ({out.strip()!r})")
            if not followed and "Error 75  at pgm-ctr: 2010" not in out:
                faults.append(f"{what}: followed, {out.strip()!r}, not error 75")
            if read(notes) != (b'"V",0\r\n' if followed else OLD):
                faults.append(f"{what}: the file now holds {read(notes)!r}")

        # The swap comes between the look at the file and its opening: the save's open of the
        # record is held up (strace) while the other player puts the link in place.
        if shutil.which("strace"):
            shared, home, notes = fresh()
            record = os.path.join(shared, "vurek.ini")
            write(record, OLD, 0o666, OTHER_PLAYER)
            script = os.path.join(top, "swap.script")
            write(script, KILLED_SCRIPT.encode())
            log = os.path.join(top, "swap.log")
            run_game(vurek, shared, script, PLAYER, ["strace", "-f", "-qq", "-o", log])
            write(record, OLD, 0o666, OTHER_PLAYER)
            opens = [line for line in read(log).decode(errors="replace").splitlines()
                     if re.match(r"\d+\s+openat\(", line)]
            count = next((i + 1 for i, line in enumerate(opens)
                          if "vurek.ini" in line and "O_WRONLY" in line), None)
            if count is None:
                faults.append("no open of the record for saving in the trace")
            else:
                game = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=openat", "-e",
                     f"inject=openat:delay_enter=2000000:when={count}"] + as_player(PLAYER) +
                    [vurek, "--script", script], cwd=shared, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
                time.sleep(0.7)
                subprocess.run(as_player(OTHER_PLAYER) + ["rm", record], check=True)
                link_as(OTHER_PLAYER, notes, record)
                out, errors = game.communicate(timeout=60)
                if b"Error 75 " not in errors:  # from the open itself: ELOOP
                    faults.append(f"a link swapped in before the open: {errors!r}, not error 75")
                print("swapped in before the open: " + errors.decode(errors="replace").strip())
                if read(notes) != victim_file or os.readlink(record) != notes:
                    faults.append(f"a link swapped in before the open: the player's file holds "
                                  f"{read(notes)!r}")
    finally:
        shutil.rmtree(top)
    for fault in faults:
        print(fault)
    print(f"record-file links: {len(faults)} faults")
    return 1 if faults else 0



# ---------------------------------------------------------------------------------------------
# The file size limit

SHORT_OLD = b'"X",-9\r\n'  # shorter than the new line


def limits(vurek):
    if shutil.which("prlimit") is None:
        print("record-file: prlimit is missing (util-linux)")
        return SKIP
    faults = []
    top = tempfile.mkdtemp(prefix="vurek-limits-")
    script = os.path.join(top, "killed.script")
    write(script, KILLED_SCRIPT.encode())
    try:
        for old in (OLD, SHORT_OLD):
            for in_place in (False, True):
                kept = saved = 0
                for limit in range(0, len(NEW) + 3):
                    folder = tempfile.mkdtemp(prefix="game-", dir=top)
                    record = os.path.join(folder, "vurek.ini")
                    write(record, old)
                    if in_place:
                        os.link(record, os.path.join(folder, "other.ini"))
                    before = names_in(folder)
                    done = run_game(vurek, folder, script, wrapper=["prlimit", f"--fsize={limit}"])
                    where = (f"old record of {len(old)} bytes, "
                             f"{'in place' if in_place else 'by rename'}, limit {limit}")
                    out = (done.stdout + done.stderr).decode(errors="replace")
                    data = read(record)
                    # 3: the game stopped before the script was done.
                    if done.returncode not in (0, 3):
                        faults.append(f"{where}: the game ended with status {done.returncode}")
                    if data.split(b"\x1a", 1)[0] == NEW and done.returncode == 0:
                        saved += 1
                    elif data == old and "Error 61 " in out and done.returncode == 3:
                        kept += 1
                    else:
                        faults.append(f"{where}: the file holds {data!r}, the game said "
                                      f"{out.strip()[-120:]!r}")
                    if limit > len(NEW) and data != NEW:
                        faults.append(f"{where}: the new record did not fit, {data!r}")
                    if names_in(folder) != before:
                        faults.append(f"{where}: left {sorted(names_in(folder) - before)}")
                    if in_place and os.stat(record).st_nlink != 2:
                        faults.append(f"{where}: the hard link is parted")
                print(f"old record of {len(old)} bytes, {'in place' if in_place else 'by rename'}:"
                      f" old record kept {kept}, new record saved {saved}")

        # The limit lowered after the game looked at it, while its write in place waits to
        # begin (strace holds it at the entry of its first pwrite64): the write stops part way,
        # and the old bytes go back.
        pwrite64 = {"x86_64": "18", "aarch64": "68"}.get(os.uname().machine)
        if shutil.which("strace") and pwrite64:
            folder = tempfile.mkdtemp(prefix="game-", dir=top)
            record = os.path.join(folder, "vurek.ini")
            write(record, OLD)
            os.link(record, os.path.join(folder, "other.ini"))
            game = subprocess.Popen(
                ["strace", "-qq", "-o", os.devnull, "-e", "trace=pwrite64", "-e",
                 "inject=pwrite64:delay_enter=3000000:when=1", vurek, "--script", script],
                cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 30
            held = None
            while held is None and time.monotonic() < deadline and game.poll() is None:
                try:
                    with open(f"/proc/{game.pid}/task/{game.pid}/children") as children:
                        for child in children.read().split():
                            with open(f"/proc/{child}/syscall") as call:
                                if call.read().split()[0] == pwrite64:
                                    held = child
                except (OSError, IndexError):
                    pass
                time.sleep(0.01)
            if held is None:
                faults.append("a limit lowered during the write: the game never came to write")
            else:
                subprocess.run(["prlimit", "--pid", held, "--fsize=5"], check=True)
            out, errors = game.communicate(timeout=60)
            said = (out + errors).decode(errors="replace")
            if read(record) != OLD or "Error 61 " not in said:
                faults.append(f"a limit lowered during the write: the file holds {read(record)!r}, "
                              f"the game said {said.strip()[-120:]!r}")
    finally:
        shutil.rmtree(top)
    for fault in faults:
        print(fault)
    print(f"record-file limits: {len(faults)} faults")
    return 1 if faults else 0


# ---------------------------------------------------------------------------------------------
# Other programs' locks, and files too long for a record file

def locks(vurek):
    if shutil.which("flock") is None:
        print("record-file: flock is missing (util-linux)")
        return SKIP
    faults = []
    top = tempfile.mkdtemp(prefix="vurek-locks-")
    script = os.path.join(top, "killed.script")
    write(script, KILLED_SCRIPT.encode())
    try:
        # An exclusive lock stops the reading, a shared one the saving; no lock, nothing stops.
        for kind, expected in (("-x", "read"), ("-s", "save"), (None, None)):
            folder = tempfile.mkdtemp(prefix="game-", dir=top)
            record = os.path.join(folder, "vurek.ini")
            write(record, OLD)
            holder = None
            if kind:
                holder = subprocess.Popen(["flock", kind, record, "-c", "echo held; sleep 30"],
                                          stdout=subprocess.PIPE)
                holder.stdout.readline()
            started = time.monotonic()
            done = run_game(vurek, folder, script)
            took = time.monotonic() - started
            if holder:
                holder.kill()
                holder.wait()
            out = (done.stdout + done.stderr).decode(errors="replace")
            what = f"flock {kind or '(none)'}"
            if expected is None:
                if read(record) != NEW:
                    faults.append(f"{what}: the save did not go through: {out.strip()!r}")
                continue
            location = "2010" if expected == "read" else "2060"
            if f"Error 75  at pgm-ctr: {location}" not in out:
                faults.append(f"{what}: the {expected} was not refused: {out.strip()!r}")
            if read(record) != OLD:
                faults.append(f"{what}: the file now holds {read(record)!r}")
            if took < 0.9:
                faults.append(f"{what}: gave up after {took:.2f} s, not after a second")
            print(f"{what}: the game ended after {took:.2f} s")

        # A sparse file of 1 GB: read as far as the bound, then a damaged file.
        folder = tempfile.mkdtemp(prefix="game-", dir=top)
        record = os.path.join(folder, "vurek.ini")
        with open(record, "wb") as file:
            file.truncate(1 << 30)
        started = time.monotonic()
        done = run_game(vurek, folder, script)
        took = time.monotonic() - started
        out = (done.stdout + done.stderr).decode(errors="replace")
        if "Error 62  at pgm-ctr: 2020" not in out:
            faults.append(f"a sparse file of 1 GB: {out.strip()!r}, not error 62")
        print(f"a sparse file of 1 GB: the game stopped after {took:.3f} s")
    finally:
        shutil.rmtree(top)
    for fault in faults:
        print(fault)
    print(f"record-file locks: {len(faults)} faults")
    return 1 if faults else 0



# ---------------------------------------------------------------------------------------------
# ACLs and extended attributes

def attributes(vurek):
    if os.geteuid() != 0:
        print("record-file: two players need root (setpriv); not run")
        return SKIP
    for tool, package in (("setfacl", "acl"), ("getfacl", "acl"), ("setfattr", "attr"),
                          ("getfattr", "attr"), ("setpriv", "util-linux")):
        if shutil.which(tool) is None:
            print(f"record-file: {tool} is missing ({package})")
            return SKIP
    top = tempfile.mkdtemp(prefix="vurek-attributes-")
    os.chmod(top, 0o755)
    try:
        probe = os.path.join(top, "probe")
        write(probe, b"")
        tried = [subprocess.run(command, capture_output=True) for command in
                 (["setfacl", "-m", f"u:{OTHER_PLAYER}:rw", probe],
                  ["setfattr", "-n", "user.probe", "-v", "1", probe])]
        failed = [run.stderr.decode().strip() for run in tried if run.returncode != 0]
        if failed:
            print(f"record-file: the file system of {top} has no ACLs or user attributes: "
                  f"{failed[0]}")
            return SKIP
        faults = []
        scripts = tempfile.mkdtemp(prefix="scripts-", dir=top)
        os.chmod(scripts, 0o755)
        killed_script = os.path.join(scripts, "killed.script")
        next_script = os.path.join(scripts, "next.script")
        write(killed_script, KILLED_SCRIPT.encode())
        write(next_script, NEXT_SCRIPT.encode())

        def attributes_of(path):
            acl = subprocess.run(["getfacl", "-cp", path], capture_output=True).stdout
            extra = subprocess.run(["getfattr", "-d", "-m", "-", "--absolute-names", path],
                                   capture_output=True).stdout
            return acl, extra.replace(path.encode(), b"FILE"), stat.S_IMODE(os.stat(path).st_mode)

        # (what, by rename, an attribute of root's that the player cannot set)
        for what, by_rename, foreign in (("by rename", True, False), ("in place", False, False),
                                         ("an attribute the player cannot set", True, True)):
            folder = tempfile.mkdtemp(prefix="game-", dir=top)
            os.chmod(folder, 0o755)
            os.chown(folder, PLAYER, PLAYER)
            record = os.path.join(folder, "vurek.ini")
            write(record, OLD, 0o640, PLAYER)
            subprocess.run(["setfacl", "-m", f"u:{OTHER_PLAYER}:rw", record], check=True)
            subprocess.run(["setfattr", "-n", "user.note", "-v", "kept", record], check=True)
            if foreign:
                subprocess.run(["setfattr", "-n", "security.vurek", "-v", "root's", record],
                               check=True)
            if not by_rename:
                os.link(record, os.path.join(folder, "other.ini"))
            before = attributes_of(record)
            inode = os.stat(record).st_ino
            done = run_game(vurek, folder, killed_script, PLAYER)
            said = (done.stdout + done.stderr).decode(errors="replace").strip()
            if read(record) != NEW:
                faults.append(f"{what}: the save failed: {said!r}")
            after = attributes_of(record)
            if after != before:
                faults.append(f"{what}: before the save {before}, after it {after}")
            renamed = os.stat(record).st_ino != inode
            if renamed != (by_rename and not foreign):
                faults.append(f"{what}: {'renamed' if renamed else 'rewritten in place'}")
            # The ACL lets the other player save next.
            done = run_game(vurek, folder, next_script, OTHER_PLAYER)
            said = (done.stdout + done.stderr).decode(errors="replace").strip()
            if read(record) != NEXT:
                faults.append(f"{what}: the other player could not save next: {said[-150:]!r}")
            print(f"{what}: {'renamed' if renamed else 'rewritten in place'}, "
                  f"attributes {'kept' if after == before else 'changed'}")
    finally:
        shutil.rmtree(top)
    for fault in faults:
        print(fault)
    print(f"record-file attributes: {len(faults)} faults")
    return 1 if faults else 0


def main():
    parts = {"kills": kills, "links": links, "limits": limits, "locks": locks,
             "attributes": attributes}
    if len(sys.argv) != 3 or sys.argv[1] not in parts:
        print(__doc__)
        return 2
    return parts[sys.argv[1]](os.path.realpath(sys.argv[2]))


if __name__ == "__main__":
    sys.exit(main())
