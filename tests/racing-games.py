#!/usr/bin/python3
"""Two games in one folder that end at the same time, driven by scripts fed line by line.

racing-games.py VUREK

Both games read the record (-1), then wait at their name entries. The one that ate a rabbit
saves first; the other, whose 0 beat what it read, announces a new record, finds the better one
stored when it saves, keeps it, and says so under the announcement in the announcement's
colours: the record's score and holder, cut at the row's end. Each game's screen is otherwise the
one a game alone shows, and so is the screen of the game that saved. A second round does the
same with a holder too long for the row.

Exits 0 when every case held, 1 when one did not.
"""
import os
import subprocess
import sys
import tempfile

OLD = b'"t",-1\r\n'
# To the name entry: a game without a rabbit (score 0), and one that eats one (score 1).
TO_NAME_WITHOUT_RABBIT = "key Space 0\nwait \u0412\u0430\u0448\u0435\necho at the name entry\n"
TO_NAME_WITH_RABBIT = ("ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\n"
                       "wait \u0412\u0430\u0448\u0435\necho at the name entry\n")
BEATEN = " ПОКА ВЫ ИГРАЛИ, ДРУГАЯ ИГРА ПОБИЛА ЕГО: 1 НАБРАЛ: "


class Game:
    def __init__(self, vurek, folder):
        self.process = subprocess.Popen([vurek, "--script", "-"], cwd=folder,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)

    def send(self, lines):
        self.process.stdin.write(lines.encode())
        self.process.stdin.flush()

    def until(self, wanted):
        while True:
            line = self.process.stdout.readline().decode()
            if not line:
                raise RuntimeError(f"the game ended before {wanted!r}")
            if line.rstrip("\n") == wanted:
                return

    def finish(self, lines):
        out, errors = self.process.communicate(lines.encode(), timeout=60)
        if self.process.returncode != 0:
            raise RuntimeError(f"status {self.process.returncode}: {errors.decode()}")
        return out.decode().split("\n")


def row(column, text):
    return (" " * (column - 1) + text).ljust(80)


def race(vurek, saver_name, faults):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "vurek.ini"), "wb") as file:
            file.write(OLD)
        saver = Game(vurek, folder)
        saver.send(TO_NAME_WITH_RABBIT)
        saver.until("at the name entry")
        late = Game(vurek, folder)
        late.send(TO_NAME_WITHOUT_RABBIT)
        late.until("at the name entry")
        # Both have read -1. The game with the rabbit saves and ends; then the other.
        # (Typed ten keys at a time: the keyboard buffer holds fifteen.)
        def typing(name):
            return "".join(f"type {name[i:i + 10]}\nidle\n" for i in range(0, len(name), 10))
        shown = "key Enter\nidle\nscreen\ncolours\n"
        saved = saver.finish(typing(saver_name) + shown)
        told = late.finish(typing("Late") + shown)
        with open(os.path.join(folder, "vurek.ini"), "rb") as file:
            stored = file.read()
        what = f"holder of {len(saver_name)} characters"
        if stored != b'"' + saver_name.encode() + b'",1\r\n':
            faults.append(f"{what}: the record file holds {stored!r}")
        if saved[11] != row(1, ""):
            faults.append(f"{what}: the game that saved shows row 12 {saved[11]!r}")
        if told[9] != row(12, " УСТАНОВЛЕН НОВЫЙ РЕКОРД: 0  кроликов,"):
            faults.append(f"{what}: the late game's row 10 is {told[9]!r}")
        if told[10] != row(12, "НАБРАЛ: Late"):
            faults.append(f"{what}: the late game's row 11 is {told[10]!r}")
        wanted = (BEATEN + saver_name)[:69]
        if told[11] != row(12, wanted):
            faults.append(f"{what}: the late game's row 12 is {told[11]!r}, not {wanted!r}")
        if any(line.strip() for line in told[12:25]):
            faults.append(f"{what}: the late game wrote below row 12: {told[12:25]!r}")
        # The colours of row 12: the announcement's (5), as far as the text goes.
        colours = told[25 + 11]
        if colours != "." * 11 + "5" * len(wanted) + "." * (69 - len(wanted)):
            faults.append(f"{what}: the late game's colours on row 12 are {colours!r}")
        print(f"{what}: the late game's row 12: {told[11].rstrip()}")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    vurek = os.path.realpath(sys.argv[1])
    faults = []
    race(vurek, "Next", faults)
    race(vurek, "A holder whose name goes on past the end of the row", faults)
    for fault in faults:
        print(fault)
    print(f"racing-games: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
