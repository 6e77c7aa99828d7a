#!/usr/bin/env python3
"""The settings file's cost in the window (start Xvfb first, or run on a desktop):

  start to first picture (from the launch to --trace's first_frame_realtime_ns, the whole
  process: the settings are read before the window opens) with a settings file that gives every
  setting, against none (XDG_CONFIG_HOME pointing at an empty folder), and against OLD_VUREK
  when given; ROUNDS starts of each, the order swapped every round; medians;
  the key press to handler latency (--trace's key lines) in class-5 play steered with the chosen
  keys of steer = wasd, against the cursor keys, ROUNDS runs of each, alternated; medians.

Usage: settings.py BUILD_DIR [ROUNDS [OLD_VUREK]]   (DISPLAY must be set)
"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402  (reads BUILD_DIR from the command line)

ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
OLD = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
EVERY_SETTING = """# every setting
scale = 1
square-pixels = no
fullscreen = no
speed = 100
mute = yes
steer = wasd
up = i
down = k
left = j
right = l
pause = p
"""


def config_folder(text):
    folder = tempfile.mkdtemp(prefix="vurek-bench-config-")
    if text is not None:
        os.makedirs(os.path.join(folder, "vurek"))
        with open(os.path.join(folder, "vurek", "vurek.conf"), "w") as f:
            f.write(text)
    return folder


def first_picture_ms(binary, config, folder):
    measure.ENV = dict(measure.ENV, XDG_CONFIG_HOME=config)
    run = measure.Run([binary, "--scale", "1", "--mute"], folder)
    time.sleep(0.5)
    lines, _ = run.end("signal")
    first = int(measure.trace_values(lines, "first_frame_realtime_ns")[0][0])
    return (first - run.launched) / 1e6


def key_latencies_us(config, keys, folder):
    measure.ENV = dict(measure.ENV, XDG_CONFIG_HOME=config)
    measure.record_file(folder, b'"XYZ",-3\r\n')
    run = measure.Run([measure.VUREK, "--scale", "1", "--mute"], folder)
    time.sleep(0.5)
    measure.key(run.window, "space")
    time.sleep(0.5)
    measure.key(run.window, "5")
    time.sleep(0.5)
    for name in keys * 4:
        measure.key(run.window, name)
        time.sleep(0.5)
    lines, _ = run.end("signal")
    # The title's and the briefing's keys are the first two.
    return [int(v[0]) / 1e3 for v in measure.trace_values(lines, "key")][2:]


def main():
    folder = tempfile.mkdtemp(prefix="vurek-bench-")
    every = config_folder(EVERY_SETTING)
    empty = config_folder(None)
    starts = {"every setting": [], "no settings file": [], "old build, no file": []}
    for round_ in range(ROUNDS):
        order = [("every setting", measure.VUREK, every), ("no settings file", measure.VUREK, empty)]
        if OLD:
            order.append(("old build, no file", OLD, empty))
        if round_ % 2:
            order.reverse()
        for name, binary, config in order:
            starts[name].append(first_picture_ms(binary, config, folder))
    for name, values in starts.items():
        if values:
            print("start to first picture, %-20s ms (median of %d): %.1f" %
                  (name + ",", len(values), statistics.median(values)), flush=True)
    difference = (statistics.median(starts["every setting"]) -
                  statistics.median(starts["no settings file"]))
    print("  every setting less none, ms: %+.2f" % difference)

    chosen, cursor = [], []
    for round_ in range(max(1, ROUNDS // 2)):
        runs = [(chosen, every, ["s", "d", "w", "d"]),
                (cursor, empty, ["Down", "Right", "Up", "Right"])]
        if round_ % 2:
            runs.reverse()
        for into, config, keys in runs:
            into.extend(key_latencies_us(config, keys, folder))
    print("class-5 play, key press to handler, us (median of %d): wasd %.0f, cursor keys %.0f" %
          (min(len(chosen), len(cursor)), statistics.median(chosen), statistics.median(cursor)))


if __name__ == "__main__":
    main()
