#!/usr/bin/env python3
"""The window's pacing, two builds side by side in one run (start Xvfb first):

  - the stall test's figures (tests/window/stall.py), the trials of both builds interleaved:
    Space on the first title to the first picture of the briefing, Ctrl+Break to the end, with
    the window on one processor shared with a busy process;
  - key press to handler in class-5 play (the trace's "key" lines: from the key's arrival in
    the window to the checkpoint that hands it to the game), alone and with the busy process;
  - the game thread on the title: its wake-ups a second (voluntary context switches) and its
    share of a core (/proc/PID/task/TID/schedstat);
  - class-5 steps that start within 1 ms of the emulated machine's time.

Usage: pacing.py OLD_VUREK NEW_VUREK [trials]   (DISPLAY must be set; xdotool, taskset)
"""
import importlib.util
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import procstat  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "stall", os.path.join(HERE, "..", "..", "tests", "window", "stall.py"))
stall = importlib.util.module_from_spec(spec)
spec.loader.exec_module(stall)

ENV = dict(os.environ, SDL_AUDIODRIVER="dummy")


class Run:
    def __init__(self, binary, folder, cpu=None):
        self.trace = os.path.join(folder, "trace-%d" % time.monotonic_ns())
        command = [binary, "--scale", "1", "--mute", "--trace", self.trace]
        if cpu is not None:
            command = ["taskset", "-c", str(cpu)] + command
        self.process = subprocess.Popen(command, cwd=folder, env=ENV, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = stall.window_of(self.process.pid)

    def key(self, name):
        subprocess.run(["xdotool", "key", "--window", str(self.window), name], check=False)

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        subprocess.run(["xdotool", "keyup", "ctrl", "Pause", "space"], stderr=subprocess.DEVNULL)
        with open(self.trace) as f:
            return f.read().splitlines()


def values(lines, name):
    return [line.split()[1:] for line in lines if line.split()[:1] == [name]]


def title_thread(binary, folder, seconds):
    """The game thread on the title: wake-ups a second and share of a core, in per cent."""
    run = Run(binary, folder)
    time.sleep(1.0)
    pid = run.process.pid
    tid = procstat.thread_named(pid, "vurek-game")
    before, start = procstat.thread(pid, tid), time.monotonic()
    time.sleep(seconds)
    after = procstat.thread(pid, tid)
    woke, ran = after.sleeps - before.sleeps, after.ran - before.ran
    wall = time.monotonic() - start
    run.end()
    return woke / wall, 100.0 * ran / 1e9 / wall


def play(binary, folder, presses, rng, cpu=None):
    """Key latencies (us) of steering keys in class-5 play, and the steps' timing errors (ms)."""
    with open(os.path.join(folder, "vurek.ini"), "wb") as f:
        f.write(b'"XYZ",-3\r\n')
    run = Run(binary, folder, cpu)
    time.sleep(0.8)
    run.key("space")
    time.sleep(0.5)
    run.key("5")
    time.sleep(0.5)
    for i in range(presses):  # round and round in a small square
        run.key(("Up", "Left", "Down", "Right")[i % 4])
        time.sleep(rng.uniform(0.15, 0.4))
    lines = run.end()
    latencies = [int(v[0]) / 1e3 for v in values(lines, "key")][2:]  # after Space and 5
    steps = [(int(real), int(virtual)) for real, virtual in values(lines, "step")]
    pairs = list(zip(steps, steps[1:]))[1:]
    errors = [abs((r1 - r0) - (v1 - v0)) / 1e6 for (r0, v0), (r1, v1) in pairs]
    return latencies, errors


def median_worst(numbers, unit):
    """Median, 90th percentile and worst."""
    if not numbers:
        return "none"
    numbers = sorted(numbers)
    return "%.0f / %.0f / %.0f %s" % (statistics.median(numbers),
                                      numbers[int(0.9 * (len(numbers) - 1))], numbers[-1], unit)


def main():
    if len(sys.argv) < 3 or not os.environ.get("DISPLAY"):
        print(__doc__)
        return 2
    binaries = [os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])]
    trials = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    rng = random.Random(1)
    pixels = stall.Pixels()
    cpus = sorted(os.sched_getaffinity(0))
    cpu = cpus[os.getpid() % len(cpus)]
    def row(what, figures):
        print("%-56s %24s %24s" % (what, figures[0], figures[1]), flush=True)

    print("%-56s %24s %24s" % ("", "old", "new"))
    with tempfile.TemporaryDirectory(prefix="vurek-pacing-") as folder:
        busy = subprocess.Popen(["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"])
        try:
            for key, name in (("space", "stall test: Space to the briefing"),
                              ("ctrl+Pause", "stall test: Ctrl+Break to the end")):
                times = [[], []]
                for _ in range(trials if key == "space" else trials // 2):
                    for which, binary in enumerate(binaries):
                        args = types.SimpleNamespace(vurek=binary, limit=10.0)
                        times[which].append(stall.trial(args, pixels, cpu, folder, key, rng))
                print(name)
                for which, label in enumerate(("old", "new")):
                    text, _ = stall.summary(label, times[which], 10.0)
                    print("  " + text, flush=True)
            busy_play = [play(binary, folder, 60, rng, cpu) for binary in binaries]
        finally:
            busy.kill()
            busy.wait()
        quiet_play = [play(binary, folder, 60, rng) for binary in binaries]
        row("key press to handler, class-5 play (median / 90% / worst)",
            [median_worst(latencies, "us") for latencies, _ in quiet_play])
        row("  the same, sharing a processor with a busy process",
            [median_worst(latencies, "us") for latencies, _ in busy_play])
        row("class-5 steps within 1 ms of the machine's time, %",
            ["%.1f of %d" % (100.0 * sum(e <= 1.0 for e in errors) / max(1, len(errors)),
                             len(errors)) for _, errors in quiet_play])
        title = [title_thread(binary, folder, 10.0) for binary in binaries]
        row("title: game thread wake-ups a second", ["%.0f" % woke for woke, _ in title])
        row("title: game thread, % of a core", ["%.2f" % share for _, share in title])
    return 0


if __name__ == "__main__":
    sys.exit(main())
