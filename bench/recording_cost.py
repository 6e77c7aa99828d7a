#!/usr/bin/env python3
"""What recordings cost the script driver, on the long game of bench/long_game.script.

Usage: bench/recording_cost.py VUREK [OLD_VUREK] [--rounds N]

Each figure is the CPU time (user + system) of one whole process, the median of N rounds, the
order of the runs turned every round; OLD_VUREK (an earlier build) runs the plain script beside.
  plain     --script of the game as written (no head: the folder's record file)
  recording --script of its recording (the record file's steps served, checked all along)
  no checks --script of the recording with its check lines left out (what the checks cost)
  record    --script of the game as written, --record on (what writing a recording costs)
  verify    --verify of the recording
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def cpu_of(command, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    with open(os.path.join(folder, "vurek.ini"), "wb") as record:
        record.write(b'"XYZ",5\r\n')
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    args = sys.argv[1:]
    rounds = 15
    if "--rounds" in args:
        at = args.index("--rounds")
        rounds = int(args[at + 1])
        del args[at:at + 2]
    vurek = os.path.abspath(args[0])
    old = os.path.abspath(args[1]) if len(args) > 1 else None
    work = tempfile.mkdtemp()
    try:
        game = os.path.join(here, "long_game.script")
        recording = os.path.join(work, "long.rec")
        cpu_of([vurek, "--script", game, "--record", recording], os.path.join(work, "make"))
        unchecked = os.path.join(work, "unchecked.rec")
        with open(recording) as full, open(unchecked, "w") as out:
            out.writelines(line for line in full if not line.startswith("check "))
        with open(recording) as full:
            lines = full.readlines()
        figures = {
            "plain": [vurek, "--script", game],
            "recording": [vurek, "--script", recording],
            "no checks": [vurek, "--script", unchecked],
            "record": [vurek, "--script", game, "--record", os.path.join(work, "again.rec")],
            "verify": [vurek, "--verify", recording],
        }
        if old:
            figures["plain, old build"] = [old, "--script", game]
        times = {name: [] for name in figures}
        names = list(figures)
        for round_ in range(rounds):
            order = names if round_ % 2 == 0 else list(reversed(names))
            for name in order:
                times[name].append(cpu_of(figures[name], os.path.join(work, "run")))
        median = {name: statistics.median(values) for name, values in times.items()}
        print("long game: %d lines of recording, %d checks, %d bytes" %
              (len(lines), sum(1 for line in lines if line.startswith("check ")),
               os.path.getsize(recording)))
        print("%-18s %10s %8s" % ("run", "CPU ms", "/ plain"))
        for name in names:
            print("%-18s %10.2f %8.3f" % (name, median[name] * 1000, median[name] / median["plain"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
