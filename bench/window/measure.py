#!/usr/bin/env python3
"""Measures the window under an X display (start Xvfb first, or run on a desktop):

  CPU use of the game thread (vurek-game) and of the whole process on the title screen, on an
  unchanging picture, and during class-5 play; the step period against the emulated machine's;
  key press to handler; start to first frame; peak memory.

Usage: measure.py BUILD_DIR [seconds per measurement]   (DISPLAY must be set)
The class-5 figures come from the window probe's step loop (the game's step loop, pacing passes
and all, on a screen of its own), so that they do not depend on the rest of the game.

   or: measure.py --compare OLD_VUREK NEW_VUREK [seconds per measurement [FIGURE...]]
                  [--rounds N]
Measures two builds of the game side by side, one after the other for each figure, and prints
a table: CPU use on the title at --scale 1, 2 and 3, on the briefing, in class-5 play (and the
game thread's wake-ups a play step: its timeslices in schedstat), on the results screen and
paused in play (Pause; the old build, which has none, plays on); the time from a key press in
the name entry to the window's next drawing, as the X server sees it; peak memory at scale 2.
FIGURE names the figures to measure by the start of their line in the table ("title", "name
entry", ...); all of them when none is given. --rounds N measures each figure N times for each
build, the order of the two swapped every round, and shows the medians: a single pair of runs
differs by up to 20 % on this kind of machine with nothing changed.
"""
import math
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import xdamage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import procstat  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[1] != "--compare" else 10.0
VUREK = os.path.join(BUILD, "vurek")
PROBE = os.path.join(BUILD, "tests", "window", "window_probe")
ENV = dict(os.environ, SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))
TICKS = os.sysconf("SC_CLK_TCK")


def window_of(pid, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True,
                             text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.05)
    raise RuntimeError("no window for process %d" % pid)


def key(window, name):
    subprocess.run(["xdotool", "key", "--window", window, name], check=True)


class Run:
    """One window process with a trace, measured between start() and stop()."""

    def __init__(self, command, folder):
        self.trace = os.path.join(folder, "trace-%d.txt" % time.monotonic_ns())
        self.launched = time.time_ns()
        self.process = subprocess.Popen(
            ["/usr/bin/time", "-f", "%M", "-o", self.trace + ".mem"] + command +
            ["--trace", self.trace], cwd=folder, stderr=subprocess.DEVNULL,
            # Its kept runs in the run's own folder: a run another one cut is not offered here.
            env=dict(ENV, XDG_STATE_HOME=os.path.join(folder, "state")),
            # A background shell leaves SIGINT ignored, and end("signal") sends it.
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        time.sleep(0.3)
        self.pid = int(subprocess.run(["pgrep", "-P", str(self.process.pid)], capture_output=True,
                                      text=True).stdout.split()[0])
        self.window = window_of(self.pid)

    def cpu_over(self, seconds, during=None):
        """Percent of one core used by the game thread and by the process over `seconds`; the
        game thread's timeslices (its wake-ups) over them are left in self.game_slices, the
        measured wall time in seconds in self.wall."""
        before = procstat.threads(self.pid)
        start = time.monotonic()
        if during:
            during(self)
        time.sleep(max(0.0, seconds - (time.monotonic() - start)))
        after = procstat.threads(self.pid)
        wall = (time.monotonic() - start) * 1e9
        # Threads that ended in between are counted up to their last reading, threads that began
        # in between from nothing.
        none = procstat.Thread(None, 0, 0, 0, 0)
        last = {tid: after.get(tid, before.get(tid)) for tid in set(before) | set(after)}
        used = {tid: last[tid].ran - before.get(tid, none).ran for tid in last}
        games = [tid for tid in last if last[tid].name == "vurek-game"]
        game = sum(used[tid] for tid in games)
        self.game_slices = sum(last[tid].slices - before.get(tid, none).slices for tid in games)
        self.wall = wall / 1e9
        self.threads = {last[tid].name: 100.0 * used[tid] / wall
                        for tid in used if used[tid] > wall / 1000}
        return 100.0 * game / wall, 100.0 * sum(used.values()) / wall

    def end(self, how="F10"):
        if self.process.poll() is not None:
            pass  # it has ended already (the probe's snake can reach a wall)
        elif how == "signal":
            os.kill(self.pid, 2)
        else:
            # The window may be gone already, the program ending by itself.
            subprocess.run(["xdotool", "key", "--window", self.window, how], check=False)
        self.process.wait(timeout=30)
        lines = open(self.trace).read().splitlines()
        memory = int(open(self.trace + ".mem").read().split()[-1])
        return lines, memory


def trace_values(lines, name):
    return [line.split()[1:] for line in lines if line.split()[:1] == [name]]


def step_timings(lines):
    """The steps' real periods against the model's: (errors in ms, model periods in ms), the
    first step left out, since it starts from the start-up."""
    steps = [(int(real), int(virtual)) for real, virtual in trace_values(lines, "step")]
    pairs = list(zip(steps, steps[1:]))[1:]
    errors = [abs((r1 - r0) - (v1 - v0)) / 1e6 for (r0, v0), (r1, v1) in pairs]
    periods = [(v1 - v0) / 1e6 for (_, v0), (_, v1) in pairs]
    return errors, periods


def main():
    folder = tempfile.mkdtemp(prefix="vurek-bench-")
    results = []

    def report(what, value):
        results.append((what, value))
        print("%-58s %s" % (what, value), flush=True)

    # Start to first frame, over several starts.
    firsts = []
    for _ in range(5):
        run = Run([PROBE, "still"], folder)
        lines, _ = run.end("F10")
        first = int(trace_values(lines, "first_frame_realtime_ns")[0][0])
        firsts.append((first - run.launched) / 1e6)
    report("start to first frame, ms (median, worst of 5)",
           "%.0f, %.0f" % (statistics.median(firsts), max(firsts)))

    # The game's title screen, waiting for its key.
    run = Run([VUREK], folder)
    time.sleep(1.0)
    game, process = run.cpu_over(SECONDS)
    lines, memory = run.end("signal")
    report("title screen: game thread, % of a core", "%.2f" % game)
    report("title screen: whole process, % of a core", "%.2f" % process)
    report("title screen: frames presented", trace_values(lines, "presents")[0][0])

    # An unchanging picture.
    run = Run([PROBE, "still"], folder)
    time.sleep(1.0)
    game, process = run.cpu_over(SECONDS)
    run.end("F10")
    report("unchanging picture: game thread, % of a core", "%.2f" % game)
    report("unchanging picture: whole process, % of a core", "%.2f" % process)

    # Class-5 play at --scale 1, steering now and then.
    run = Run([PROBE, "steps", "--scale", "1"], folder)
    time.sleep(1.0)

    def steer(r):
        for name in ["Down", "Left", "Up", "Right"] * int(SECONDS / 2):
            key(r.window, name)
            time.sleep(0.5)

    game, process = run.cpu_over(SECONDS, steer)
    busy = run.threads
    lines, memory = run.end("F10")
    report("class-5 play, --scale 1: game thread, % of a core", "%.2f" % game)
    report("class-5 play, --scale 1: whole process, % of a core", "%.2f" % process)
    report("  by thread", ", ".join("%s %.2f" % item for item in sorted(busy.items())))
    presents = int(trace_values(lines, "presents")[0][0])
    spent = int(trace_values(lines, "present_ns")[0][0])
    report("  frames presented, time per frame in ms", "%d, %.2f" % (presents, spent / 1e6 / presents))
    errors, periods = step_timings(lines)
    period = statistics.median(periods)
    within = 100.0 * sum(e <= 1.0 for e in errors) / len(errors)
    report("class-5 step period of the model, ms", "%.2f" % period)
    report("class-5 steps within 1 ms of it, %% (of %d)" % len(errors), "%.1f" % within)
    report("class-5 step period error, ms (median, worst)",
           "%.3f, %.3f" % (statistics.median(errors), max(errors)))
    latencies = sorted(int(v[0]) / 1e3 for v in trace_values(lines, "key"))
    report("key press to handler, us (median, worst of %d)" % len(latencies),
           "%.0f, %.0f" % (statistics.median(latencies), latencies[-1]))
    report("peak memory (class-5 run), MiB", "%.1f" % (memory / 1024.0))

    # The game itself in class 5, steered up and down so that the snake stays on the field.
    folder_game = tempfile.mkdtemp(prefix="vurek-bench-game-")
    with open(os.path.join(folder_game, "vurek.ini"), "wb") as f:
        f.write(b'"XYZ",-3\r\n')
    run = Run([VUREK, "--scale", "1"], folder_game)
    time.sleep(0.5)
    key(run.window, "space")
    time.sleep(0.5)
    key(run.window, "5")
    time.sleep(0.5)

    def zigzag(r):
        for name in ["Down", "Right", "Up", "Right"] * int(SECONDS / 2):
            key(r.window, name)
            time.sleep(0.5)

    game, process = run.cpu_over(SECONDS, zigzag)
    lines, memory = run.end("signal")  # it may stand in the name entry, where F10 waits for Enter
    report("game, class-5 play, --scale 1: game thread, % of a core", "%.2f" % game)
    report("game, class-5 play, --scale 1: whole process, % of a core", "%.2f" % process)
    errors, _ = step_timings(lines)
    if errors:
        within = 100.0 * sum(e <= 1.0 for e in errors) / len(errors)
        report("game, class-5 steps within 1 ms of the model, %% (of %d)" % len(errors),
               "%.1f" % within)
    latencies = sorted(int(v[0]) / 1e3 for v in trace_values(lines, "key"))
    report("game, key press to handler, us (median, worst of %d)" % len(latencies),
           "%.0f, %.0f" % (statistics.median(latencies), latencies[-1]))
    report("game, peak memory, MiB", "%.1f" % (memory / 1024.0))


def record_file(folder, text):
    with open(os.path.join(folder, "vurek.ini"), "wb") as f:
        f.write(text)


def until_play_ends(run, timeout=60.0):
    """Waits until the snake has hit a wall: the window stops changing."""
    drawing = xdamage.WindowDrawing(run.window)
    try:
        if not drawing.quiet_for(1.5, timeout):
            raise RuntimeError("the window kept changing: play did not end")
    finally:
        drawing.close()


def median_of(runs, index):
    return statistics.median(run[index] for run in runs)


def cpu_shown(digits):
    """Shows the process's and the game thread's CPU shares, the medians over the rounds."""
    return lambda runs: "%.*f (game %.*f)" % (digits, median_of(runs, 0), digits,
                                              median_of(runs, 1))


def compare(old, new, seconds, only=(), rounds=1):
    """The table of figures for two game binaries (those whose names start with one of `only`,
    when given). Each figure is measured `rounds` times for each build, the two in turn and the
    order swapped every round (old new, new old, ...), and its row shows the medians; with more
    than one round, a line under it shows every round's first two values."""
    folder = tempfile.mkdtemp(prefix="vurek-compare-")
    rows = []

    def line(what, goal, cells):
        print("%-52s %-10s %22s %22s" % (what, goal, cells[0], cells[1]), flush=True)

    def measure(figure, *shown):
        """`figure(binary)` gives a tuple of values; each of `shown`, (what, goal, show), is a row
        of the table, `show` making its cell from one build's tuples."""
        if only and not any(what.startswith(name) for name in only for what, _, _ in shown):
            return
        runs = {old: [], new: []}
        for turn in range(rounds):
            for binary in (old, new) if turn % 2 == 0 else (new, old):
                runs[binary].append(figure(binary))
        for what, goal, show in shown:
            cells = [show(runs[binary]) for binary in (old, new)]
            rows.append((what, goal, cells))
            line(what, goal, cells)
        if rounds > 1:
            print("  each round's first two values, old: %s; new: %s" % tuple(
                " ".join("%.3f/%.3f" % run[:2] for run in runs[binary]) for binary in (old, new)),
                  flush=True)

    peak = {}

    def title(scale):
        def figure(binary):
            run = Run([binary, "--scale", str(scale)], folder)
            time.sleep(1.0)
            game, process = run.cpu_over(seconds)
            _, memory = run.end("signal")
            if scale == 2:
                peak[binary] = max(peak.get(binary, 0), memory)
            return process, game
        return figure

    def briefing(binary):
        run = Run([binary], folder)
        time.sleep(1.0)
        key(run.window, "space")
        time.sleep(1.0)
        game, process = run.cpu_over(seconds)
        wakeups = run.game_slices / run.wall
        run.end("signal")
        return process, game, wakeups

    def start_play(binary, prefix, record):
        """The game in a folder of its own with this record file, brought to class-5 play."""
        here = tempfile.mkdtemp(prefix=prefix, dir=folder)
        record_file(here, record)
        run = Run([binary], here)
        time.sleep(0.5)
        key(run.window, "space")
        time.sleep(0.5)
        key(run.window, "5")
        return run

    def play(binary):
        # A record that any score beats, and steering that keeps the snake on the field.
        run = start_play(binary, "play-", b'"XYZ",-3\r\n')
        time.sleep(0.5)

        def zigzag(r):
            for name in ["Down", "Right", "Up", "Right"] * int(seconds / 2):
                key(r.window, name)
                time.sleep(0.5)

        game, process = run.cpu_over(seconds, zigzag)
        slices, wall = run.game_slices, run.wall
        lines, memory = run.end("signal")
        peak[binary] = max(peak.get(binary, 0), memory)
        # Steps start on time: as many fell within the measurement as its length allows.
        _, periods = step_timings(lines)
        steps = wall * 1e3 / statistics.median(periods)
        return process, game, slices / steps

    def paused(binary):
        # Pause in class-5 play; measured from 6 s on, once the sound device has closed (it
        # stays open 5 s after its last use). The old build has no pause: it plays on.
        run = start_play(binary, "paused-", b'"XYZ",-3\r\n')
        time.sleep(0.5)
        key(run.window, "Pause")
        time.sleep(6.0)
        game, process = run.cpu_over(seconds)
        run.end("signal")
        return process, game

    def results(binary):
        # A record no score beats; after the name, the results screen waits for its key,
        # polling.
        run = start_play(binary, "results-", b'"XYZ",9999\r\n')
        until_play_ends(run)
        key(run.window, "a")
        key(run.window, "Return")
        time.sleep(1.0)
        game, process = run.cpu_over(seconds)
        wakeups = run.game_slices / run.wall
        run.end("signal")
        return process, game, wakeups

    def name_entry(binary):
        run = start_play(binary, "name-", b'"XYZ",-3\r\n')
        until_play_ends(run)
        # The keys go where the keyboard's focus is: on the window, under the pointer.
        subprocess.run(["xdotool", "mousemove", "--window", run.window, "20", "20",
                        "windowfocus", "--sync", run.window], check=False)
        drawing = xdamage.WindowDrawing(run.window)
        times = []
        missed = 0
        for _ in range(60):
            time.sleep(random.uniform(0.05, 0.3))  # presses at any moment of a frame
            took = drawing.press_to_drawing(random.choice("abcdefghijklmnopqrstuvwxyz"))
            if took is None:
                missed += 1
            else:
                times.append(took * 1e3)
        drawing.close()
        run.end("signal")
        if not times:
            return float("nan"), float("nan"), missed
        return statistics.median(times), max(times), missed

    def drawing_shown(runs):
        timed = [run for run in runs if not math.isnan(run[0])]  # some press was drawn
        missed = sum(run[2] for run in runs)
        text = "%.2f, %.2f" % (median_of(timed, 0), max(run[1] for run in timed)) if timed \
            else "none"
        return text + (" (%d missed)" % missed if missed else "")

    line("", "goal", ["old", "new"])
    measure(title(1), ("title --scale 1: process (game thread), % of a core", "<= 2", cpu_shown(2)))
    measure(title(2), ("title --scale 2: process (game thread), % of a core", "<= 3", cpu_shown(2)))
    measure(title(3), ("title --scale 3: process (game thread), % of a core", "<= 4", cpu_shown(2)))
    wakeups = lambda runs: "%.1f" % median_of(runs, 2)  # noqa: E731
    measure(briefing, ("briefing: process (game thread), % of a core", "<= 1", cpu_shown(2)),
            ("briefing: the game thread's wake-ups a second", "0", wakeups))
    measure(play, ("class-5 play: process (game thread), % of a core", "<= 0.5", cpu_shown(2)),
            ("class-5 play: the game thread's wake-ups a step", "",
             lambda runs: "%.2f" % median_of(runs, 2)))
    measure(results, ("results: process (game thread), % of a core", "<= 1", cpu_shown(2)),
            ("results: the game thread's wake-ups a second", "0", wakeups))
    measure(paused,
            ("paused in class-5 play: process (game thread), % of a core", "<= 0.05", cpu_shown(3)))
    measure(name_entry,
            ("name entry: key press to drawing, ms (median, worst)", "5, 17", drawing_shown))
    if peak:
        rows.append(("peak memory at --scale 2, MiB", "<= 20",
                     ["%.1f" % (peak[binary] / 1024.0) for binary in (old, new)]))
        line(*rows[-1])
    return rows


if __name__ == "__main__":
    arguments = sys.argv[1:]
    rounds = 1
    if "--rounds" in arguments:
        at = arguments.index("--rounds")
        rounds = int(arguments[at + 1])
        del arguments[at:at + 2]
    if len(arguments) >= 3 and arguments[0] == "--compare":
        compare(os.path.abspath(arguments[1]), os.path.abspath(arguments[2]),
                float(arguments[3]) if len(arguments) > 3 else 10.0, arguments[4:], rounds)
    else:
        main()
