#!/usr/bin/env python3
"""Measures the terminal front end under a pseudo-terminal of 80 x 25 cells:

  the whole process's share of one core, the bytes it writes a second and how often its threads
  go to sleep (each sleep costs a wake-up), on the title screen and during class-5 play (steered
  round a square so that it lasts); key press to the changed
  cells written, on the name entry (the time from writing a key's byte to the terminal until the
  frame that shows it has been read back).

  Beside them, for scale: a process that does nothing but wake every 8 ms (the most the pacer
  lets the machine run ahead of real time), as bench/terminal_wake_floor measures it.

  Paused (F12) in class-5 play: the share of one core, which should be next to nothing.

Usage: /usr/bin/python3 measure.py BUILD_DIR [seconds per measurement]
   or: /usr/bin/python3 measure.py --compare OLD_VUREK NEW_VUREK [seconds per measurement]
       the title, class-5 play and the pause, each measured for the two builds one after the
       other, side by side (the old build, without a pause, plays on at F12)
   or: /usr/bin/python3 measure.py --compare-play OLD_VUREK NEW_VUREK [seconds] [rounds]
       class-5 play alone, the builds in turn for each round (5 by default): medians of the
       share of one core and of the sleeps a second, and the status requests a second
The terminal answers the game's status requests (CSI 5 n) as xterm does, as soon as it reads
them. CPU comes from /proc/PID/task/*/schedstat; the reading side (this script) is not counted;
the terminal front end runs in one thread, so the process's figures are its game thread's.
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "terminal"))
from ptyterm import Terminal  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import procstat  # noqa: E402

# Set from the command line, or by a script that imports this one (bench/terminal/depths.py).
MAIN = __name__ == "__main__"
COMPARE = MAIN and len(sys.argv) >= 4 and sys.argv[1] in ("--compare", "--compare-play")
BUILD = os.path.abspath(sys.argv[1]) if MAIN and not COMPARE else None
VUREK = os.path.join(BUILD, "vurek") if BUILD else None
FLOOR = os.path.join(BUILD, "bench", "terminal_wake_floor") if BUILD else None
SECONDS = (float(sys.argv[4 if COMPARE else 2])
           if MAIN and len(sys.argv) > (4 if COMPARE else 2) else 10.0)
# The terminal's environment: xterm-256color (ptyterm's TERM) with 24-bit colour.
ENV = {"COLORTERM": "truecolor"}
RIGHT, DOWN, LEFT, UP = "\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A"


def start(folder, *arguments):
    # Its kept runs in the run's own folder: a run another measurement cut is not offered here.
    env = dict(ENV, XDG_STATE_HOME=os.path.join(folder, "state"))
    return Terminal([VUREK, "--terminal", "--mute", *arguments], 25, 80, env=env, cwd=folder,
                    answer_after=0)


def measure(t, seconds, during=None):
    """CPU share, bytes a second and sleeps a second over `seconds`, calling during(elapsed) as
    it goes."""
    cpu0, bytes0, time0 = procstat.cpu_nanos(t.pid), t.received, time.monotonic()
    sleeps0 = procstat.process_sleeps(t.pid)
    while time.monotonic() - time0 < seconds:
        t.pump(0.05)
        if during:
            during(time.monotonic() - time0)
    elapsed = time.monotonic() - time0
    cpu = procstat.cpu_nanos(t.pid) - cpu0
    sleeps = procstat.process_sleeps(t.pid) - sleeps0
    return cpu / (elapsed * 1e9), (t.received - bytes0) / elapsed, sleeps / elapsed


def title(folder):
    t = start(folder)
    t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
    t.pump(1.0)
    share, rate, sleeps = measure(t, SECONDS)
    t.send("\x03")
    t.wait_exit()
    t.close()
    return share, rate, sleeps


def play(folder):
    t = start(folder)
    t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
    t.send("a")
    t.wait_text("ВАШ КЛАСС")
    t.send("5")
    t.wait_for(lambda: any("O" in line for line in t.lines()), what="the snake")
    # Round a square: the head turns when it reaches a corner, read from the screen.
    corners = [(10, 40, DOWN), (18, 40, LEFT), (18, 24, UP), (6, 24, RIGHT), (6, 40, DOWN)]
    state = {"next": 0, "steps": 0, "last": None}

    def head():
        for row in range(2, 22):
            line = t.text(row)
            for column, character in enumerate(line, 1):
                if character == "O":
                    yield row, column

    def steer(_elapsed):
        row, column, key = corners[state["next"]]
        if t.text(row, column, 1) == "O":
            t.send(key)
            state["next"] = state["next"] + 1 if state["next"] + 1 < len(corners) else 1

    t.pump(0.5)
    steer(0)
    requests = t.screen.requests
    share, rate, sleeps = measure(t, SECONDS, steer)
    state["requests"] = (t.screen.requests - requests) / SECONDS
    alive = t.text(1) == "▓" * 80 and any(True for _ in head())
    t.send("\x1b[21~")
    t.wait_exit()
    t.close()
    if not alive:
        raise RuntimeError("the snake ran into a wall during the measurement")
    play.requests = state["requests"]
    return share, rate, sleeps


def compare_play(old, new, rounds):
    global VUREK
    folder = tempfile.mkdtemp(prefix="terminal-compare-play-")
    try:
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write('"Сергей",5\r\n'.encode("cp866"))
        runs = {old: [], new: []}
        for turn in range(rounds):
            for binary in (old, new) if turn % 2 == 0 else (new, old):
                VUREK = binary
                share, _, sleeps = play(folder)
                runs[binary].append((share, sleeps, play.requests))
                print("round %d %-50s %.3f %% %.1f sleeps/s %.2f requests/s" % (
                    turn + 1, binary, 100 * share, sleeps, play.requests), flush=True)
        print("class-5 play, medians of %d rounds of %.0f s %14s %14s" % (rounds, SECONDS, "old",
                                                                          "new"))
        for i, what in enumerate(("share of one core, %", "sleeps a second",
                                  "status requests a second")):
            scale = 100 if i == 0 else 1
            values = ["%.3f" % (scale * statistics.median(r[i] for r in runs[binary]))
                      for binary in (old, new)]
            print("%-44s %14s %14s" % (what, values[0], values[1]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def paused(folder):
    t = start(folder)
    t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
    t.send("a")
    t.wait_text("ВАШ КЛАСС")
    t.send("5")
    t.wait_for(lambda: any("O" in line for line in t.lines()), what="the snake")
    t.pump(0.5)
    t.send("\x1b[24~")  # F12
    t.pump(6.0)
    share, rate, sleeps = measure(t, SECONDS)
    t.send("\x03")
    t.send(" ")
    t.wait_exit(30)
    t.close()
    return share, rate, sleeps


def briefing(folder):
    t = start(folder)
    t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
    t.send("a")
    t.wait_text("ВАШ КЛАСС")
    t.pump(1.0)
    figures = measure(t, SECONDS)
    t.send("\x03")
    t.send(" ")
    t.wait_exit(30)
    t.close()
    return figures


def results(folder):
    # The starting record (5) is not beaten by class 0's 0 rabbits: the results wait for a key.
    t = start(folder)
    t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
    t.send("a")
    t.wait_text("ВАШ КЛАСС")
    t.send("0")
    t.wait_text("Ваше имя:")
    t.send("t\r")
    t.wait_text("НАБРАЛ:")
    t.pump(1.0)
    figures = measure(t, SECONDS)
    t.send("\x1b[21~")
    t.wait_exit(30)
    t.close()
    return figures


def compare(old, new):
    global VUREK
    folder = tempfile.mkdtemp(prefix="terminal-compare-")
    try:
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write('"Сергей",5\r\n'.encode("cp866"))
        print("%-40s %-10s %14s %14s" % ("share of one core, %", "goal", "old", "new"))
        for what, goal, figure in (("title", "<= 1", title), ("class-5 play", "<= 0.3", play),
                                   ("paused in class-5 play (F12)", "<= 0.02", paused)):
            values = []
            for binary in (old, new):
                VUREK = binary
                values.append("%.3f" % (100 * figure(folder)[0]))
            print("%-40s %-10s %14s %14s" % (what, goal, values[0], values[1]), flush=True)
        # The key waits that only poll: the process's sleeps a second (each a wake-up; the
        # terminal front end has one thread), medians of three rounds, the builds in turn.
        print("%-40s %-10s %14s %14s" % ("sleeps a second", "goal", "old", "new"))
        for what, figure in (("briefing (class wait)", briefing), ("results (key wait)", results)):
            runs = {old: [], new: []}
            for turn in range(3):
                for binary in (old, new) if turn % 2 == 0 else (new, old):
                    VUREK = binary
                    runs[binary].append(figure(folder)[2])
            values = ["%.1f" % statistics.median(runs[binary]) for binary in (old, new)]
            print("%-40s %-10s %14s %14s" % (what, "0", values[0], values[1]), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def name_entry_latency(folder):
    with open(os.path.join(folder, "vurek.ini"), "wb") as record:
        record.write(b'"XYZ",-3\r\n')
    with open(os.path.join(folder, "to-name.script"), "w") as script:
        script.write("ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\nsteps 5\n"
                     "wait Ваше имя:\n")
    t = start(folder, "--replay", "to-name.script", "--speed", "400")
    t.wait_text("Ваше имя:", 30)
    t.pump(0.5)
    delays = []
    deadline = time.monotonic() + SECONDS
    i = 0
    while time.monotonic() < deadline:
        key = "k" if i % 2 == 0 else "\x7f"  # a letter, then Backspace: the line stays short
        i += 1
        t.pump(0.0)
        sent = time.monotonic()
        t.send(key)
        ready, _, _ = select.select([t.master], [], [], 0.5)
        if not ready:
            raise RuntimeError("no frame after a key")
        delays.append(time.monotonic() - sent)
        t.pump(0.08)  # the rest of the frame, and a pause as a typist makes
    t.send("\x03")
    t.wait_exit()
    t.close()
    return delays


def main():
    folder = tempfile.mkdtemp(prefix="terminal-bench-")
    try:
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write('"Сергей",5\r\n'.encode("cp866"))
        title_share, title_rate, title_sleeps = title(folder)
        play_share, play_rate, play_sleeps = play(folder)
        paused_share, _, paused_sleeps = paused(folder)
        delays = name_entry_latency(folder)
        floor = None
        if os.path.exists(FLOOR):
            with open(os.devnull) as quiet:
                floor = float(subprocess.run([FLOOR, "8", str(SECONDS)], stdin=quiet,
                                             capture_output=True, text=True,
                                             check=True).stdout.split()[0])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("measurement                          figure       goal")
    print("title: share of one core           %6.2f %%    <= 1 %%" % (100 * title_share))
    print("class-5 play: share of one core    %6.2f %%    <= 0.3 %%" % (100 * play_share))
    print("paused in play: share of one core  %6.3f %%    <= 0.02 %%" % (100 * paused_share))
    print("paused in play: sleeps a second    %6.2f" % paused_sleeps)
    print("title: bytes written a second      %6.0f B/s   < 20000 B/s" % title_rate)
    print("class-5 play: bytes written a sec  %6.0f B/s   < 1000 B/s" % play_rate)
    print("title: sleeps a second             %6.1f       (no goal: each costs a wake-up)" %
          title_sleeps)
    print("class-5 play: sleeps a second      %6.1f       (no goal: each costs a wake-up)" %
          play_sleeps)
    print("name entry: key to cells, median   %6.2f ms    <= 5 ms   (%d keys)" %
          (1000 * statistics.median(delays), len(delays)))
    print("name entry: key to cells, worst    %6.2f ms    <= 17 ms" % (1000 * max(delays)))
    if floor is not None:
        print("floor: waking every 8 ms, nothing  %6.2f %%    (no goal: what the wake-ups cost)"
              % floor)


if __name__ == "__main__":
    if COMPARE and sys.argv[1] == "--compare-play":
        compare_play(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]),
                     int(sys.argv[5]) if len(sys.argv) > 5 else 5)
    elif COMPARE:
        compare(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    else:
        main()
