#!/usr/bin/python3
"""From the answer «Д» to the resumed picture, in the terminal under a pseudo-terminal: the long
game of bench/ (class 1, 62 rabbits) recorded, cut short late in its play, and offered at the
next start; the time from the key to the pause band over the game's picture (the headless replay
to the cut and the first frame), medians of N. Beside it, the same cut run verified headless
(--verify), the replay alone.

Usage: bench/resume.py VUREK [OLD_VUREK] [--rounds N] (run with /usr/bin/python3, which has
pyte); with OLD_VUREK both builds are measured in turn in the same rounds, side by side.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "terminal"))
from ptyterm import Terminal  # noqa: E402

OFFER = "Игра прервана. Продолжить? Д - да, Н - нет"
PAUSE_BAND = "ПАУЗА. Нажми клавишу, чтобы продолжить"


def cut_run(vurek, folder):
    """The long game's recording, cut short at 90 % of its play: its text."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    recording = os.path.join(folder, "long.rec")
    subprocess.run([vurek, "--script", os.path.join(top, "bench", "long_game.script"),
                    "--record", recording], cwd=folder, check=True, capture_output=True)
    with open(recording) as recorded:
        lines = recorded.read().splitlines()
    results = [i for i, line in enumerate(lines) if line.startswith("result ")]
    cut = int((results[0] if results else len(lines)) * 0.9)
    kept = lines[:cut]
    # Where its play began, as the game's own run says.
    first_play = next(i for i, line in enumerate(kept) if line.startswith("key 1")) + 1
    kept.insert(first_play, "#| game")
    kept.append("#| cut 1")
    return "\n".join(kept) + "\n"


def measure(vurek, folder, text, answers, verifies):
    """One round: the cut run kept afresh, verified headless, then offered and answered."""
    games = os.path.join(folder, "state", "vurek", "games")
    shutil.rmtree(os.path.join(folder, "state"), ignore_errors=True)
    os.makedirs(games, mode=0o700)
    run = os.path.join(games, "vurek-cut.rec")
    with open(run, "w") as out:
        out.write(text)
    began = time.monotonic()
    subprocess.run([vurek, "--verify", run], cwd=folder, capture_output=True)
    verifies.append(time.monotonic() - began)
    t = Terminal([vurek, "--terminal", "--mute", "--no-keep"], cwd=folder,
                 env={"XDG_STATE_HOME": os.path.join(folder, "state")})
    try:
        t.wait_text(OFFER, timeout=20)
        began = time.monotonic()
        t.send("д")
        t.wait_for(lambda: t.shows(PAUSE_BAND) and "▓" in t.text(1), timeout=20,
                   what="the resumed picture")
        answers.append(time.monotonic() - began)
    finally:
        t.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vurek")
    parser.add_argument("old_vurek", nargs="?",
                        help="an earlier build, measured in turn with VUREK in the same rounds")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    builds = [os.path.abspath(args.vurek)] + ([os.path.abspath(args.old_vurek)]
                                              if args.old_vurek else [])
    folder = tempfile.mkdtemp(prefix="bench-resume-")
    try:
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write(b'"XYZ",5\r\n')
        text = cut_run(builds[0], folder)
        answers = {build: [] for build in builds}
        verifies = {build: [] for build in builds}
        for round_ in range(args.rounds):
            # In turn, the order turned every round.
            for build in builds if round_ % 2 == 0 else builds[::-1]:
                measure(build, folder, text, answers[build], verifies[build])
        for build in builds:
            times = answers[build]
            print("%s: «Д» to the resumed picture: median %.1f ms (min %.1f, max %.1f) of %d; "
                  "the cut run verified headless (its replay alone, whole process): median "
                  "%.1f ms" % (build, statistics.median(times) * 1e3, min(times) * 1e3,
                               max(times) * 1e3, len(times),
                               statistics.median(verifies[build]) * 1e3))
        if len(builds) == 2:
            print("«Д» to the resumed picture, this build / the earlier one: %.2f"
                  % (statistics.median(answers[builds[0]]) /
                     statistics.median(answers[builds[1]])))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
