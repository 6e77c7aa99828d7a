#!/usr/bin/env python3
"""A window started with nohup from a terminal, which then closes (and a SIGHUP sent to it
besides), plays on: its run is not cut, and while it runs another start is not asked about it.
SIGTERM then cuts it, and the next start asks.

Usage: nohup.py VUREK. DISPLAY must be set; needs xdotool and python3-pyte.
"""
import os
import shutil
import signal
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "terminal"))
from ptyterm import Terminal  # noqa: E402
from resume import key, lines, wait_for, window_of  # noqa: E402

TITLE_PROMPT = "НАЖМИ ЛЮБУЮ КЛАВИШУ"
OFFER = "Игра прервана. Продолжить? Д - да, Н - нет"


class Started:
    """A process that is not this program's child (nohup's game, left to init by its shell)."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        try:
            with open("/proc/%d/stat" % self.pid) as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            return 0
        return 0 if state in ("Z", "X") else None

    @property
    def returncode(self):
        return self.poll()


def running(process):
    return process.poll() is None


def main(vurek):
    folder = tempfile.mkdtemp(prefix="window-nohup-")
    terminals = []
    game = None
    try:
        state = os.path.join(folder, "state")
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write('"Сергей",5\r\n'.encode("cp866"))
        env = {"DISPLAY": os.environ["DISPLAY"], "XDG_STATE_HOME": state,
               "SDL_AUDIODRIVER": "dummy", "COLORTERM": "truecolor"}

        def terminal(argv, with_display=True):
            t = Terminal(argv, cwd=folder,
                         env=dict(env, DISPLAY=env["DISPLAY"] if with_display else None))
            terminals.append(t)
            return t

        # The player's terminal: a shell starts the game with nohup, and waits.
        shell = terminal(["/bin/sh", "-c",
                          'nohup "$0" --scale 1 --mute >/dev/null 2>&1 & echo "game $!"; '
                          'exec sleep 600', vurek])
        shell.wait_for(lambda: shell.shows("game "), what="the game's start")
        game = Started(int(next(line for line in shell.lines()
                                if line.startswith("game ")).split()[1]))
        window = window_of(game)
        games = os.path.join(state, "vurek", "games")
        wait_for("the kept run", lambda: os.path.isdir(games) and os.listdir(games))
        run = os.path.join(games, os.listdir(games)[0])
        key(window, "space")
        end = time.monotonic() + 30
        while "#| game" not in lines(run):
            assert time.monotonic() < end, "no play: %s" % lines(run)[-3:]
            key(window, "9")
            asked = time.monotonic()
            while "#| game" not in lines(run) and time.monotonic() < asked + 1:
                time.sleep(0.05)

        # The terminal closes: its shell hangs up; and a SIGHUP from outside besides.
        assert shell.hang_up() is not None, "the shell ends with its terminal"
        os.kill(game.pid, signal.SIGHUP)
        played = len(lines(run))
        wait_for("the run growing on", lambda: len(lines(run)) > played + 2, timeout=5)
        assert running(game), "the game plays on"
        assert not [line for line in lines(run) if line.startswith("#| cut")], lines(run)[-3:]

        # While it runs, another start is not asked about it.
        other = terminal([vurek, "--terminal", "--mute"], with_display=False)
        other.wait_text(TITLE_PROMPT)
        assert not other.shows(OFFER), "a game that runs is offered"
        other.send("\x03")
        other.wait_exit()

        # Cut from outside, it is offered.
        os.kill(game.pid, signal.SIGTERM)
        wait_for("the game's end", lambda: not running(game))
        assert lines(run)[-1] == "#| cut 15", lines(run)[-3:]
        again = terminal([vurek, "--terminal", "--mute"], with_display=False)
        again.wait_text(OFFER)
        again.send("н")
        again.wait_text(TITLE_PROMPT)
        print("nohup: the window played on through the hang-up and was not offered while it ran")
        return 0
    finally:
        if game and running(game):
            os.kill(game.pid, signal.SIGKILL)
        for t in terminals:
            t.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
