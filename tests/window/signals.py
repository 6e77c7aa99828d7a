#!/usr/bin/env python3
"""The ending signals end the window once, whatever it was doing, a stop and a continue just
before included: SIGTERM, SIGINT and SIGHUP in turn, mostly on the briefing (where nothing else
wakes the window), once on the title and once in play, each right after a SIGCONT that ends a
1 s SIGSTOP. The program must end within a few seconds with 128 and the signal's number. Each
screen is waited for by its picture (read from the X server), not for a fixed time.

Usage: signals.py VUREK [--trials N]. DISPLAY must be set; needs xdotool.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from stall import Pixels, shows_banner

SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
ENDS_WITHIN = 5.0  # seconds, from the signal


def window_of(process, errors, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if process.poll() is not None:
            errors.seek(0)
            raise RuntimeError("the program ended with status %s before its window showed:\n%s"
                               % (process.returncode, errors.read()))
        out = subprocess.run(["xdotool", "search", "--pid", str(process.pid)],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.02)
    raise RuntimeError("no window for process %d" % process.pid)


# At --scale 1 the 640 x 350 picture fills a 640 x 480 window: the pixels of a cell's rows.
def cell_rows(row, rows=1):
    return (row - 1) * 14 * 480 // 350, rows * 14 * 480 // 350


# The briefing's last text, the keys' legend on row 12 from column 5 (24 cells), in blue.
BLUE = (0, 0, 170)
LEGEND = (4 * 8, cell_rows(12)[0], 24 * 8, cell_rows(12)[1])
# Row 10 of play's field, green, where the snake starts, in blue (the briefing has neither).
GREEN = (0, 170, 0)
SNAKE_ROW = (8, cell_rows(10)[0], 78 * 8, cell_rows(10)[1])


def title_shown(pixels, window):
    return shows_banner(pixels, window)


def briefing_waits(pixels, window):
    """The briefing is drawn whole (the game waits for the class): the banner gone, the legend
    there."""
    legend = pixels.colours(window, *LEGEND)
    return not shows_banner(pixels, window) and legend is not None and BLUE in legend


def play_shown(pixels, window):
    """Play has begun: its field drawn, the snake on it."""
    snake_row = pixels.colours(window, *SNAKE_ROW)
    return snake_row is not None and GREEN in snake_row and BLUE in snake_row


def wait_until(shown, what, process, pixels, window, timeout=20.0):
    """Waits for the picture that `shown` looks for; what went wrong, or None."""
    end = time.monotonic() + timeout
    while not shown(pixels, window):
        if process.poll() is not None:
            return "ended before %s showed, status %s" % (what, process.returncode)
        if time.monotonic() > end:
            return "%s did not show within %.0f s" % (what, timeout)
        time.sleep(0.01)
    return None


def trial(vurek, folder, where, number, pixels):
    """None when the signal ended the program as it should, else what went wrong."""
    # A state folder of its own: a run cut in play would be offered to the next trial's start.
    env = dict(os.environ, SDL_AUDIODRIVER="dummy",
               XDG_STATE_HOME=tempfile.mkdtemp(prefix="state-", dir=folder))
    errors = open(os.path.join(folder, "stderr"), "w+")
    process = subprocess.Popen([vurek, "--scale", "1", "--mute"], cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=errors)
    try:
        window = window_of(process, errors)
        # Each screen waited for as it shows, not for a fixed time: the title drawing its
        # banner, the briefing waiting for the class, play's picture.
        failure = wait_until(title_shown, "the title", process, pixels, int(window))
        if not failure and where != "title":
            subprocess.run(["xdotool", "key", "--window", window, "space"], check=True)
            failure = wait_until(briefing_waits, "the briefing", process, pixels, int(window))
        if not failure and where == "play":
            subprocess.run(["xdotool", "key", "--window", window, "9"], check=True)
            failure = wait_until(play_shown, "play", process, pixels, int(window))
        if failure:
            return failure
        if process.poll() is not None:
            return "ended before the signal, status %s" % process.returncode
        process.send_signal(signal.SIGSTOP)
        time.sleep(1.0)
        process.send_signal(signal.SIGCONT)
        process.send_signal(number)
        try:
            status = process.wait(timeout=ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            return "still running %.0f s after the signal" % ENDS_WITHIN
        if status != 128 + number:
            errors.seek(0)
            return "ended with status %s, not %s:\n%s" % (status, 128 + number, errors.read())
        return None
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        errors.close()


def main():
    # The window's own handling of SIGHUP is tested: the games get its default, whatever ran
    # this test (a game started with it ignored leaves it so, as under nohup).
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
    parser = argparse.ArgumentParser()
    parser.add_argument("vurek")
    parser.add_argument("--trials", type=int, default=12)
    args = parser.parse_args()
    args.vurek = os.path.abspath(args.vurek)
    failures = []
    pixels = Pixels()
    for index in range(args.trials):
        where = "title" if index == 0 else "play" if index == 1 else "briefing"
        number = SIGNALS[index % len(SIGNALS)]
        folder = tempfile.mkdtemp(prefix="window-signals-")
        try:
            failure = trial(args.vurek, folder, where, number, pixels)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        name = signal.Signals(number).name
        print("trial %d: %s on the %s: %s" % (index, name, where, failure or "ended"))
        if failure:
            failures.append(index)
    if failures:
        print("failed: trials %s" % failures)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
