#!/usr/bin/python3
"""SIGTERM, SIGINT and SIGHUP while a scripted game saves its new record.

Each trial plays one headless game that beats the record, in a fresh folder, and sends one of
the three signals (in turn) at a random moment around the save. Afterwards the record file must
hold the old record or the new one, whole, and the folder must hold nothing else. The trials run
for each program given, side by side, so that two builds can be compared in the same run.

Usage: bench/kill_during_save.py [--trials N] [--setup plain|hardlink] VUREK [VUREK ...]
(default: build/vurek, and /work/baseline/build/vurek when it exists).
"plain" is a record file of its own (replaced through a temporary file); "hardlink" gives it a
second name, so that it is rewritten in place, where only leftovers are counted as faults.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

OLD = b'"Old",-1\r\n'
NEW = b'"Killed",0\r\n'
SCRIPT = "key Space 0\nidle\ntype Killed\nkey Enter\nidle\n"
SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


def prepare(folder, setup):
    with open(os.path.join(folder, "vurek.ini"), "wb") as record:
        record.write(OLD)
    if setup == "hardlink":
        os.link(os.path.join(folder, "vurek.ini"), os.path.join(folder, "other.ini"))
    with open(os.path.join(folder, "game.script"), "w") as script:
        script.write(SCRIPT)


def expected_names(setup):
    names = {"vurek.ini", "game.script"}
    if setup == "hardlink":
        names.add("other.ini")
    return names


def start(vurek, folder):
    return subprocess.Popen([vurek, "--script", "game.script"], cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def typical_run_seconds(vurek, setup):
    times = []
    for _ in range(7):
        folder = tempfile.mkdtemp(prefix="vurek-bench-kill-")
        try:
            prepare(folder, setup)
            began = time.perf_counter()
            start(vurek, folder).wait()
            times.append(time.perf_counter() - began)
        finally:
            shutil.rmtree(folder)
    return statistics.median(times)


def trials(vurek, setup, count, rng):
    run = typical_run_seconds(vurek, setup)
    tally = {"killed": 0, "old": 0, "new": 0, "corrupt": 0, "leftovers": 0}
    for trial in range(count):
        folder = tempfile.mkdtemp(prefix="vurek-bench-kill-")
        try:
            prepare(folder, setup)
            process = start(vurek, folder)
            time.sleep(rng.uniform(0.4 * run, 1.05 * run))
            process.send_signal(SIGNALS[trial % len(SIGNALS)])
            status = process.wait()
            tally["killed"] += status < 0
            with open(os.path.join(folder, "vurek.ini"), "rb") as record:
                contents = record.read()
            tally["old" if contents == OLD else "new" if contents == NEW else "corrupt"] += 1
            tally["leftovers"] += len(set(os.listdir(folder)) - expected_names(setup))
        finally:
            shutil.rmtree(folder)
    return run, tally


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--setup", choices=["plain", "hardlink"], default="plain")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("programs", nargs="*")
    arguments = parser.parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    programs = arguments.programs or [os.path.join(top, "build", "vurek")] + (
        ["/work/baseline/build/vurek"] if os.path.exists("/work/baseline/build/vurek") else [])
    print(f"setup {arguments.setup}, {arguments.trials} trials per program, "
          "signals SIGTERM, SIGINT, SIGHUP in turn")
    print(f"{'program':40} {'run ms':>7} {'killed':>7} {'old':>5} {'new':>5} {'corrupt':>8} "
          f"{'leftover files':>15}")
    faults = 0
    for vurek in programs:
        run, tally = trials(os.path.abspath(vurek), arguments.setup, arguments.trials,
                            random.Random(arguments.seed))
        print(f"{vurek:40} {run * 1000:7.1f} {tally['killed']:7} {tally['old']:5} "
              f"{tally['new']:5} {tally['corrupt']:8} {tally['leftovers']:15}")
        if vurek == programs[0]:
            faults = tally["leftovers"] + (tally["corrupt"] if arguments.setup == "plain" else 0)
    return 1 if faults else 0


if __name__ == "__main__":
    raise SystemExit(main())
