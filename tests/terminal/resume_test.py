"""A run cut short from outside, under a pseudo-terminal: what its recording keeps, and the lock
that says the run goes on. Usage: resume_test.py VUREK [unittest arguments]."""
import errno
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import Terminal  # noqa: E402

VUREK = None
RECORD = '"Сергей",5\r\n'.encode("cp866")
TITLE_PROMPT = "НАЖМИ ЛЮБУЮ КЛАВИШУ"
CLASS_PROMPT = "ВАШ КЛАСС (1-9)-->"


def locked(path):
    """Whether a game holds the lock of the run file."""
    with open(path, "rb") as run:
        try:
            fcntl.flock(run, fcntl.LOCK_SH | fcntl.LOCK_NB)
        except OSError as error:
            if error.errno == errno.EWOULDBLOCK:
                return True
            raise
        return False


class ResumeTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="terminal-resume-")
        with open(os.path.join(self.folder, "vurek.ini"), "wb") as record:
            record.write(RECORD)
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *arguments):
        self.terminal = Terminal([VUREK, "--terminal", "--mute", *arguments], cwd=self.folder,
                                 env={"COLORTERM": "truecolor"})
        return self.terminal

    def play_class_9(self, run):
        t = self.start("--record", run)
        t.wait_text(TITLE_PROMPT)
        t.send("a")
        t.wait_text(CLASS_PROMPT)
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        return t

    def test_a_caught_signal_records_the_cut_at_its_checkpoint_and_the_lock_goes(self):
        for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=number):
                run = os.path.join(self.folder, "run-%d" % number)
                t = self.play_class_9(run)
                t.pump(0.4)
                self.assertTrue(locked(run), "the running game holds its run's lock")
                os.kill(t.pid, number)
                status = t.wait_exit()
                self.assertEqual(os.WEXITSTATUS(status), 128 + number)
                self.assertFalse(locked(run))
                with open(run) as recorded:
                    lines = recorded.read().splitlines()
                self.assertEqual(lines[-1], "#| cut %d" % number)
                self.assertIn("#| game", lines)
                self.assertTrue(lines[-2].startswith("run "), lines[-2])
                # The recording reaches the cut's checkpoint: a replay that goes one further
                # still plays (the game had not ended there).
                with open(run, "a") as recorded:
                    recorded.write("run 1\nstate\n")
                replay = subprocess.run([VUREK, "--script", run], cwd=self.folder,
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(replay.returncode, 0, replay.stderr)
                t.close()
                self.terminal = None

    def test_f10_is_no_cut(self):
        run = os.path.join(self.folder, "run")
        t = self.play_class_9(run)
        t.send("\x1b[21~")  # F10
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        with open(run) as recorded:
            lines = recorded.read().splitlines()
        self.assertFalse([line for line in lines if line.startswith("#| cut")], lines)

    def test_a_second_game_cannot_record_into_a_run_that_goes_on(self):
        run = os.path.join(self.folder, "run")
        t = self.play_class_9(run)
        other = subprocess.run([VUREK, "--terminal", "--record", run], cwd=self.folder,
                               capture_output=True, text=True, timeout=30,
                               stdin=subprocess.DEVNULL)
        self.assertEqual(other.returncode, 2)
        self.assertIn("another game is writing it", other.stderr)
        with open(run) as recorded:
            self.assertIn("#| game", recorded.read(), "the run was left as it was")


if __name__ == "__main__":
    VUREK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
