#!/usr/bin/env python3
"""The window's idle cost with a gamepad attached, and its first picture, beside an older build.

Usage: pad_idle.py OLD_VUREK BUILD_DIR [runs [seconds]]   (DISPLAY must be set)

For each run, side by side: the old build, the new one without a pad, and the new one with SDL's
virtual gamepad attached (BUILD_DIR/tests/window/window_pad --pad), each paused on the title
(the Pause key) so that only the window's own waiting costs: the share of one core the whole
process takes (from /proc/PID/task/*/schedstat) over the given seconds. Then the time from the
start to the first picture (--trace's first_frame_after_start_ns) of the old and the new vurek.
Prints the medians over the runs.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import procstat  # noqa: E402

OLD = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
SECONDS = float(sys.argv[4]) if len(sys.argv) > 4 else 10.0
NEW = os.path.join(BUILD, "vurek")
PAD = os.path.join(BUILD, "tests", "window", "window_pad")
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ENV = dict(os.environ, SDL_AUDIODRIVER="dummy")


def window_of(pid):
    for _ in range(200):
        out = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True,
                             text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.05)
    raise RuntimeError("no window")


def start(command, folder, trace=None):
    with open(os.path.join(TOP, "vurek.ini"), "rb") as source:
        data = source.read()
    with open(os.path.join(folder, "vurek.ini"), "wb") as target:
        target.write(data)
    extra = ["--trace", trace] if trace else []
    return subprocess.Popen(command + ["--scale", "1", "--mute"] + extra, cwd=folder, env=ENV,
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)


def end(process, window):
    subprocess.run(["xdotool", "key", "--window", window, "ctrl+Pause"], stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "--window", window, "space"], stderr=subprocess.DEVNULL)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def idle_share(command):
    with tempfile.TemporaryDirectory() as folder:
        process = start(command, folder)
        window = window_of(process.pid)
        time.sleep(1.5)
        subprocess.run(["xdotool", "key", "--window", window, "Pause"])
        time.sleep(1.0)
        before = procstat.cpu_nanos(process.pid)
        time.sleep(SECONDS)
        share = (procstat.cpu_nanos(process.pid) - before) / (SECONDS * 1e9)
        end(process, window)
        return share


def first_picture(binary):
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace.txt")
        process = start([binary], folder, trace)
        window = window_of(process.pid)
        time.sleep(1.0)
        end(process, window)
        with open(trace) as f:
            for line in f:
                if line.startswith("first_frame_after_start_ns "):
                    return int(line.split()[1])
    return None


def main():
    shares = {"old build": [], "new, no pad": [], "new, virtual pad": []}
    for _ in range(RUNS):
        shares["old build"].append(idle_share([OLD]))
        shares["new, no pad"].append(idle_share([PAD]))
        shares["new, virtual pad"].append(idle_share([PAD, "--pad"]))
    print("idle (paused on the title), share of one core, median of %d runs of %.0f s:" %
          (RUNS, SECONDS))
    for what, values in shares.items():
        print("  %-18s %6.3f %%   (runs: %s)" %
              (what, 100 * statistics.median(values), " ".join("%.3f" % (100 * v) for v in values)))
    firsts = {"old build": [], "new build": []}
    for _ in range(RUNS):
        firsts["old build"].append(first_picture(OLD))
        firsts["new build"].append(first_picture(NEW))
    print("start to first picture, median of %d runs:" % RUNS)
    for what, values in firsts.items():
        print("  %-18s %6.1f ms   (runs: %s)" % (what, statistics.median(values) / 1e6,
                                                 " ".join("%.1f" % (v / 1e6) for v in values)))


if __name__ == "__main__":
    main()
