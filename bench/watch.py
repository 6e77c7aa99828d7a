#!/usr/bin/python3
"""A watcher's whole process beside the player's, in the terminal under pseudo-terminals: the
player plays class 5 (steering round the board), a second start watches it (--watch); the CPU
time of each process (the schedstat of each of its threads) over the same seconds of
play, rounds alternating which starts its measurement first; medians.

Usage: bench/watch.py VUREK [--rounds N] [--seconds S] (run with /usr/bin/python3: pyte).
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "terminal"))
from ptyterm import Terminal  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procstat  # noqa: E402

UP, DOWN, LEFT, RIGHT = "\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC"


def cpu_seconds(pid):
    """The time on a processor of all the process's threads."""
    return procstat.cpu_nanos(pid) / 1e9


def head(t):
    for row in range(2, 22):
        column = t.text(row).find("O")
        if column >= 0:
            return row, column + 1
    return None


def steer(t, going):
    """Round the board, clear of the walls."""
    where = head(t)
    if not where:
        return going
    row, column = where
    turns = {RIGHT: (column >= 70, DOWN), DOWN: (row >= 18, LEFT), LEFT: (column <= 10, UP),
             UP: (row <= 4, RIGHT)}
    turn, then = turns[going]
    if turn:
        t.send(then)
        return then
    return going


def one_round(vurek, folder, seconds):
    shutil.rmtree(os.path.join(folder, "state"), ignore_errors=True)
    os.makedirs(os.path.join(folder, "state", "vurek", "games"), mode=0o700)
    env = {"XDG_STATE_HOME": os.path.join(folder, "state")}
    player = Terminal([vurek, "--terminal", "--mute"], cwd=folder, env=env)
    watcher = None
    try:
        player.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        player.send("a")
        player.wait_text("ВАШ КЛАСС")
        player.send("5")
        player.wait_for(lambda: head(player) is not None, what="the snake")
        watcher = Terminal([vurek, "--terminal", "--mute", "--watch"], cwd=folder, env=env)
        watcher.wait_for(lambda: head(watcher) is not None, what="the snake watched")
        going = RIGHT
        begun = (cpu_seconds(player.pid), cpu_seconds(watcher.pid))
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            player.pump(0.01)
            watcher.pump(0.0)
            going = steer(player, going)
        if player.exited() or watcher.exited():
            raise RuntimeError("a game ended before the measurement did")
        spent = (cpu_seconds(player.pid) - begun[0], cpu_seconds(watcher.pid) - begun[1])
        return spent
    finally:
        player.close()
        if watcher:
            watcher.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vurek")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=6.0)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="bench-watch-")
    try:
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write(b'"XYZ",5\r\n')
        players, watchers = [], []
        for _ in range(args.rounds):
            player, watcher = one_round(os.path.abspath(args.vurek), folder, args.seconds)
            players.append(player / args.seconds)
            watchers.append(watcher / args.seconds)
        print("class-5 play, %d rounds of %.0f s: player %.2f %% of a core, watcher %.2f %% "
              "(medians); watcher / player %.2f"
              % (args.rounds, args.seconds, statistics.median(players) * 100,
                 statistics.median(watchers) * 100,
                 statistics.median(watchers) / max(statistics.median(players), 1e-9)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
