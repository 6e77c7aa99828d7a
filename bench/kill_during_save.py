#!/usr/bin/python3
"""SIGTERM, SIGINT and SIGHUP while a scripted game saves its new record.

Each trial plays one headless game that beats the record, in a fresh folder, and sends one of
the three signals (in turn) at a random moment around the save. Afterwards the record file must
hold the old record or the new one, whole, and the folder must hold nothing else. The trials run
for each program given, side by side, so that two builds can be compared in the same run.

Usage: bench/kill_during_save.py [--trials N] [--setup plain|hardlink] [--sigkill]
                                 VUREK [VUREK ...]
(default: build/vurek, and /work/baseline/build/vurek when it exists).
"plain" is a record file of its own (replaced through a temporary file); "hardlink" gives it a
second name, so that it is rewritten in place. The file counts as the record the game reads from
it (up to an end-of-file byte 1Ah). --sigkill sends SIGKILL instead, which no program can
answer, and then lets a second game save a better record before the folder is looked at: a
temporary file that the kill left must be gone after that save.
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
NEXT = b'"Next",1\r\n'
NEXT_SCRIPT = ("ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\nwait \u0412\u0430\u0448\u0435\n"
               "type Next\nkey Enter\nidle\n")
SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


def prepare(folder, setup):
    with open(os.path.join(folder, "vurek.ini"), "wb") as record:
        record.write(OLD)
    if setup == "hardlink":
        os.link(os.path.join(folder, "vurek.ini"), os.path.join(folder, "other.ini"))
    with open(os.path.join(folder, "game.script"), "w") as script:
        script.write(SCRIPT)
    with open(os.path.join(folder, "next.script"), "w") as script:
        script.write(NEXT_SCRIPT)


def expected_names(setup):
    names = {"vurek.ini", "game.script", "next.script"}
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


def trials(vurek, setup, count, rng, signals):
    run = typical_run_seconds(vurek, setup)
    tally = {"killed": 0, "old": 0, "new": 0, "corrupt": 0, "leftovers": 0}
    for trial in range(count):
        folder = tempfile.mkdtemp(prefix="vurek-bench-kill-")
        try:
            prepare(folder, setup)
            process = start(vurek, folder)
            time.sleep(rng.uniform(0.4 * run, 1.05 * run))
            process.send_signal(signals[trial % len(signals)])
            status = process.wait()
            tally["killed"] += status < 0
            with open(os.path.join(folder, "vurek.ini"), "rb") as record:
                contents = record.read().split(b"\x1a", 1)[0]
            tally["old" if contents == OLD else "new" if contents == NEW else "corrupt"] += 1
            if signals == [signal.SIGKILL]:
                subprocess.run([vurek, "--script", "next.script"], cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            tally["leftovers"] += len(set(os.listdir(folder)) - expected_names(setup))
        finally:
            shutil.rmtree(folder)
    return run, tally


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--setup", choices=["plain", "hardlink"], default="plain")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--sigkill", action="store_true")
    parser.add_argument("programs", nargs="*")
    arguments = parser.parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    programs = arguments.programs or [os.path.join(top, "build", "vurek")] + (
        ["/work/baseline/build/vurek"] if os.path.exists("/work/baseline/build/vurek") else [])
    signals = [signal.SIGKILL] if arguments.sigkill else SIGNALS
    print(f"setup {arguments.setup}, {arguments.trials} trials per program, signals "
          + ("SIGKILL, then the next save" if arguments.sigkill else
             "SIGTERM, SIGINT, SIGHUP in turn"))
    print(f"{'program':40} {'run ms':>7} {'killed':>7} {'old':>5} {'new':>5} {'corrupt':>8} "
          f"{'leftover files':>15}")
    faults = 0
    for vurek in programs:
        run, tally = trials(os.path.abspath(vurek), arguments.setup, arguments.trials,
                            random.Random(arguments.seed), signals)
        print(f"{vurek:40} {run * 1000:7.1f} {tally['killed']:7} {tally['old']:5} "
              f"{tally['new']:5} {tally['corrupt']:8} {tally['leftovers']:15}")
        if vurek == programs[0]:
            faults = tally["leftovers"] + tally["corrupt"]
    return 1 if faults else 0


if __name__ == "__main__":
    raise SystemExit(main())
