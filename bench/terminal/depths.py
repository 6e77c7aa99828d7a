#!/usr/bin/env python3
"""The terminal front end at each colour depth, beside an earlier build in the same run: the
whole process's share of one core and the bytes it writes a second, on the title screen and
during class-5 play, under a pseudo-terminal of 80 x 25 cells. The builds take turns, round by
round, so that both see the same machine, each round starting one build further on (give a
multiple of the number of builds as rounds for every build to come first as often).

Usage: /usr/bin/python3 depths.py [--seconds S] [--rounds N] [--only DEPTH] BUILD_DIR
                                  EARLIER_BUILD_DIR...
(8 s a measurement and 2 rounds by default; every earlier build beside the first one)
"""
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

# The terminals: what TERM and COLORTERM say, and so the depth the program picks.
DEPTHS = (
    ("24-bit", {"TERM": "xterm-256color", "COLORTERM": "truecolor"}),
    ("256 colours", {"TERM": "xterm-256color", "COLORTERM": None}),
    ("8 colours", {"TERM": "linux", "COLORTERM": "truecolor"}),
)


def main():
    arguments = sys.argv[1:]
    measure.SECONDS, rounds, only = 8.0, 2, None
    while arguments and arguments[0].startswith("--"):
        option, value = arguments[0], arguments[1]
        arguments = arguments[2:]
        if option == "--seconds":
            measure.SECONDS = float(value)
        elif option == "--rounds":
            rounds = int(value)
        elif option == "--only":
            only = value
        else:
            sys.exit("unknown option " + option)
    builds = [(os.path.basename(os.path.normpath(build)), os.path.abspath(build))
              for build in arguments]
    figures = {}
    folder = tempfile.mkdtemp(prefix="terminal-depths-")
    try:
        for round_ in range(rounds):
            # The order of the builds moves on one place every round: the first of a row is
            # measured on a machine its neighbours have not warmed up, which shows as a bias.
            shift = round_ % len(builds)
            for depth, env in DEPTHS:
                if only and depth != only:
                    continue
                for name, build in builds[shift:] + builds[:shift]:
                    with open(os.path.join(folder, "vurek.ini"), "wb") as record:
                        record.write('"Сергей",5\r\n'.encode("cp866"))
                    measure.VUREK = os.path.join(build, "vurek")
                    measure.ENV = env
                    title = measure.title(folder)
                    play = measure.play(folder)
                    figures.setdefault((depth, name), []).append(title[:2] + play[:2])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("%d rounds of %.0f s each; medians. A build that reads no TERM sends 24-bit colour "
          "whenever COLORTERM says so, else 256 colours." % (rounds, measure.SECONDS))
    print("%-12s %-14s %12s %12s %12s %12s" % ("terminal", "build", "title CPU", "title B/s",
                                               "play CPU", "play B/s"))
    for depth, _ in DEPTHS:
        if only and depth != only:
            continue
        for name, _ in builds:
            rows = figures[(depth, name)]
            columns = [statistics.median(row[i] for row in rows) for i in range(4)]
            print("%-12s %-14s %10.2f %% %12.0f %10.2f %% %12.0f" % (
                depth, name, 100 * columns[0], columns[1], 100 * columns[2], columns[3]))


if __name__ == "__main__":
    main()
