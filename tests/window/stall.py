#!/usr/bin/env python3
"""The stall test: no key is held up on the title screen, however the threads are scheduled.

The window runs on one processor together with a busy process (taskset), so that its threads
are often descheduled at awkward moments. On the first title, at a random moment, a key is
pressed, and the time from the press to the first picture of the briefing is measured in real
time, by reading the window's pixels: a cell of the banner that the briefing leaves blank turns
to the background colour. The briefing must come within one title pass and a frame (under 1 s).
The same for Ctrl+Break, from the press to the end of the program.

Usage: stall.py VUREK [--spaces N] [--breaks N] [--limit SECONDS] [--seed N] [--report]
DISPLAY must be set; needs xdotool and taskset. Exit status 0 when every trial was in time;
--report only prints the figures.
"""
import argparse
import ctypes
import fcntl
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

# The banner's last row is row 9; columns 49 and 53 are blocks there, blank on the briefing.
# At --scale 1 the 640 x 350 picture fills a 640 x 480 window.
PROBES = [((col - 1) * 8 + 4, ((9 - 1) * 14 + 7) * 480 // 350) for col in (49, 53)]
BACKGROUND = (170, 170, 255)  # background colour 15 of the title and the briefing
ANSWER = 1.0  # seconds: a title pass (about 0.47 s) and a frame, with room to spare


class Pixels:
    """Reads single pixels of a window straight from the X server (libX11 through ctypes)."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.POINTER(ctypes.c_uint8)), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        # A window that has gone away is an X error: ignore it instead of exiting.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.handler = handler_type(lambda display, event: 0)
        self.x11.XSetErrorHandler(self.handler)
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def rgb(self, window, x, y):
        image = self.x11.XGetImage(self.display, window, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        data = image.contents.data
        # 24-bit colour in 32-bit pixels, least significant byte first: blue, green, red.
        value = (data[2], data[1], data[0])
        self.x11.XFree(ctypes.cast(data, ctypes.c_void_p))
        self.x11.XFree(ctypes.cast(image, ctypes.c_void_p))
        return value

    def colours(self, window, x, y, width, height):
        """The set of colours in a rectangle of the window, or None once it has gone."""
        image = self.x11.XGetImage(self.display, window, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            return None
        line = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, line * height)
        found = {(data[row * line + 4 * col + 2], data[row * line + 4 * col + 1],
                  data[row * line + 4 * col]) for row in range(height) for col in range(width)}
        self.x11.XFree(ctypes.cast(image.contents.data, ctypes.c_void_p))
        self.x11.XFree(ctypes.cast(image, ctypes.c_void_p))
        return found


def window_of(process, ended_early, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if process.poll() is not None:
            raise ended_early()
        out = subprocess.run(["xdotool", "search", "--pid", str(process.pid)],
                             capture_output=True, text=True).stdout.split()
        if out:
            return int(out[-1])
        time.sleep(0.02)
    raise RuntimeError("no window for process %d" % process.pid)


def shows_banner(pixels, window):
    colours = [pixels.rgb(window, x, y) for x, y in PROBES]
    return all(c is not None and c != BACKGROUND for c in colours)


def trial(args, pixels, cpu, folder, key, rng):
    """One run: the seconds from the key to the briefing (or the end), or None if late."""
    # Its runs kept in its own folder: a run cut in play would be offered at the next start.
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_STATE_HOME=os.path.join(folder, "state"))
    errors = open(os.path.join(folder, "stderr"), "w+")
    process = subprocess.Popen(["taskset", "-c", str(cpu), args.vurek, "--scale", "1", "--mute"],
                               cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=errors)

    def ended_early():
        errors.seek(0)
        return RuntimeError("the program ended before the key, status %s:\n%s" %
                            (process.returncode, errors.read()))

    try:
        window = window_of(process, ended_early)
        end = time.monotonic() + 20
        while not shows_banner(pixels, window):
            if process.poll() is not None:
                raise ended_early()
            if time.monotonic() > end:
                raise RuntimeError("the title never showed")
            time.sleep(0.005)
        time.sleep(rng.uniform(0.2, 2.0))  # a random moment of the first title
        if process.poll() is not None:
            raise ended_early()
        pressed = time.monotonic()
        # Ctrl+Break may end the program before xdotool has let go of the keys; they are let go
        # of below, lest the next window find them held down.
        subprocess.run(["xdotool", "key", "--window", str(window), key], check=key == "space",
                       stderr=subprocess.DEVNULL)
        limit = pressed + args.limit
        while time.monotonic() < limit:
            if key == "space" and not shows_banner(pixels, window):
                return time.monotonic() - pressed
            if key != "space" and process.poll() is not None:
                return time.monotonic() - pressed
            time.sleep(0.002)
        return None
    finally:
        ended = 0  # the status of a run that ends as it should
        if process.poll() is None:
            ended = 128 + signal.SIGTERM
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        subprocess.run(["xdotool", "keyup", "ctrl", "Pause", "space"], stderr=subprocess.DEVNULL)
        errors.seek(0)
        complaints = errors.read()
        errors.close()
        if process.returncode != ended:  # a sanitizer's report, or a crash
            raise RuntimeError("the program ended with status %s:\n%s" %
                               (process.returncode, complaints))


def reserve_cpu():
    """One processor of those allowed that no other run of this test (of any checkout, or the
    window's tests of several builds at once) has: the window must share it with the one busy
    process alone. Held by a lock on a file of its own in the temporary folder until the file
    returned is closed; the search starts at the process number's. When every processor is
    taken, waits for the first."""
    cpus = sorted(os.sched_getaffinity(0))
    first = os.getpid() % len(cpus)
    order = cpus[first:] + cpus[:first]
    for blocking in (False, True):
        for cpu in order:
            lock = open(os.path.join(tempfile.gettempdir(), "vurek-stall-cpu-%d.lock" % cpu), "a")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | (0 if blocking else fcntl.LOCK_NB))
                return cpu, lock
            except BlockingIOError:
                lock.close()
    raise AssertionError("unreachable")


def summary(name, times, limit):
    """A line of figures, and how many trials were late. A trial that never ended counts as
    longer than the limit."""
    values = sorted(float("inf") if t is None else t for t in times)
    late = sum(1 for t in values if t >= ANSWER)

    def shown(t):
        return ("over %.0f s" % limit) if t == float("inf") else "%.3f s" % t

    text = "%s: %d trials, %d of them 1 s or later" % (name, len(times), late)
    if values:
        text += "; median %s, worst %s" % (shown(values[len(values) // 2]), shown(values[-1]))
    return text, late


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vurek")
    parser.add_argument("--spaces", type=int, default=14)
    parser.add_argument("--breaks", type=int, default=8)
    parser.add_argument("--limit", type=float, default=3.0,
                        help="seconds after which a trial counts as stalled and ends")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    args.vurek = os.path.abspath(args.vurek)
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY")
        return 77
    rng = random.Random(args.seed)
    pixels = Pixels()
    cpu, reservation = reserve_cpu()
    busy = subprocess.Popen(["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"])
    try:
        with tempfile.TemporaryDirectory() as folder:
            keys = ["space"] * args.spaces + ["ctrl+Pause"] * args.breaks
            rng.shuffle(keys)
            results = {"space": [], "ctrl+Pause": []}
            for key in keys:
                results[key].append(trial(args, pixels, cpu, folder, key, rng))
    finally:
        busy.kill()
        busy.wait()
        reservation.close()
    late = 0
    for key, name in (("space", "Space to the briefing"), ("ctrl+Pause", "Ctrl+Break to the end")):
        text, count = summary(name, results[key], args.limit)
        print(text)
        late += count
    return 0 if args.report or late == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
