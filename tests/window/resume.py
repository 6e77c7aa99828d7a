#!/usr/bin/env python3
"""A window killed in play (SIGKILL: nothing of its own ends the run) keeps its run up to its
last progress line; the next start asks in the pause's band, «Д» typed on the keyboard's layout
goes on from there, paused, and the run grows on to its end and replays whole.

Usage: resume.py VUREK. DISPLAY must be set; needs xdotool and ImageMagick's import.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BAND_RED = bytes((0xAA, 0x00, 0x00))


def window_of(process, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if process.poll() is not None:
            raise AssertionError("the program ended with status %s before its window showed"
                                 % process.returncode)
        out = subprocess.run(["xdotool", "search", "--pid", str(process.pid)],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.02)
    raise AssertionError("no window for process %d" % process.pid)


def band_shown(window):
    """Whether the band's red stands in the window's first column of pixels."""
    out = subprocess.run(["import", "-window", window, "-crop", "1x2000+2+0", "-depth", "8",
                          "rgb:-"],
                         capture_output=True, check=True).stdout
    return any(out[i:i + 3] == BAND_RED for i in range(0, len(out) - 2, 3))


def key(window, *names):
    subprocess.run(["xdotool", "key", "--window", window, *names], check=True)


def wait_for(what, predicate, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def lines(path):
    with open(path) as run:
        return run.read().splitlines()


def main(vurek):
    folder = tempfile.mkdtemp(prefix="window-resume-")
    processes = []
    try:
        state = os.path.join(folder, "state")
        games = os.path.join(state, "vurek", "games")
        os.makedirs(games, mode=0o700)
        run = os.path.join(games, "run")
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write('"Сергей",5\r\n'.encode("cp866"))
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_STATE_HOME=state)

        def start(*arguments):
            process = subprocess.Popen([vurek, "--scale", "1", "--mute", *arguments], cwd=folder,
                                       env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            processes.append(process)
            return process, window_of(process)

        player, window = start("--record", run)
        key(window, "space")
        # Class 9, asked again until play has begun: a slow build may still be on the title.
        end = time.monotonic() + 30
        while "#| game" not in lines(run):
            assert time.monotonic() < end, "no play: %s" % lines(run)[-3:]
            key(window, "9")
            asked = time.monotonic()
            while "#| game" not in lines(run) and time.monotonic() < asked + 1:
                time.sleep(0.05)
        # Into play, and a progress line after its start, for the kill to cut.
        wait_for("progress in play", lambda: (lambda kept: kept[-1].startswith("progress ") and
                                                         "#| game" in kept[:-1])(lines(run)))
        time.sleep(0.5)
        player.send_signal(signal.SIGKILL)
        player.wait()
        kept = lines(run)
        assert "#| game" in kept, kept
        assert kept[-1].startswith("progress "), "the progress before the kill: %s" % kept[-3:]

        again, window = start()
        try:
            wait_for("the offer's band", lambda: band_shown(window))
        except AssertionError:
            again.kill()
            raise AssertionError("no offer: %s\n%s" % (again.stderr.read(), kept[-4:]))
        key(window, "Cyrillic_de")
        wait_for("the answer noted", lambda: "#| asked yes" in lines(run))
        wait_for("the resumed game paused", lambda: lines(run)[-1] == "#| pause")
        wait_for("the pause's band", lambda: band_shown(window))
        key(window, "space")
        wait_for("play going on", lambda: lines(run)[-1] != "#| pause")
        time.sleep(0.5)
        assert again.poll() is None, "ended: %s" % again.stderr.read()
        # (The window may close before xdotool lets the key go, which it counts as a failure.)
        subprocess.run(["xdotool", "key", "--window", window, "F10"])
        status = again.wait(timeout=10)
        assert status == 0, "status %d: %s" % (status, again.stderr.read())
        assert lines(run)[-2:] == ["end", "over status 0"], lines(run)[-3:]
        replay = subprocess.run([vurek, "--verify", run], cwd=folder, capture_output=True,
                                text=True, timeout=60)
        assert replay.returncode == 0 and "verified" in replay.stdout, replay.stdout + replay.stderr
        print("the killed window's run went on and ended")
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        print(folder) if os.environ.get("KEEP") else shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
