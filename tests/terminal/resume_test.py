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
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import Terminal  # noqa: E402

VUREK = None
RECORD = '"Сергей",5\r\n'.encode("cp866")
TITLE_PROMPT = "НАЖМИ ЛЮБУЮ КЛАВИШУ"
CLASS_PROMPT = "ВАШ КЛАСС (1-9)-->"
OFFER = "Игра прервана. Продолжить? Д - да, Н - нет"
PAUSE_BAND = "ПАУЗА. Нажми клавишу, чтобы продолжить"
BAND_ROW = 13
F10 = "\x1b[21~"
F12 = "\x1b[24~"
DOWN = "\x1b[B"
UP = "\x1b[A"
LEFT = "\x1b[D"
RIGHT = "\x1b[C"
RABBIT = "☺"
# Class 9 in play on a world known in advance: the title's key and the class, replayed from a
# script with the seed's ticks; then the keyboard is the player's.
TO_PLAY = "ticks 1000\nkey a\nidle\nkey 9\n"


def picture(t):
    """The cells with their colours, the band's row aside."""
    return [[(t.cell(row, column).data, t.cell(row, column).fg, t.cell(row, column).bg)
             for column in range(1, 81)] for row in range(1, 26) if row != BAND_ROW]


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
        self.state = os.path.join(self.folder, "state")
        with open(os.path.join(self.folder, "vurek.ini"), "wb") as record:
            record.write(RECORD)
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *arguments):
        self.terminal = Terminal([VUREK, "--terminal", "--mute", *arguments], cwd=self.folder,
                                 env={"COLORTERM": "truecolor", "XDG_STATE_HOME": self.state})
        return self.terminal

    def kept(self, name="run"):
        """A run in the folder of the kept runs."""
        games = os.path.join(self.state, "vurek", "games")
        os.makedirs(games, mode=0o700, exist_ok=True)
        return os.path.join(games, name)

    def cut_in_play(self, run, number=signal.SIGHUP):
        """Class 9 played a little, paused, and cut by a signal: the picture at the cut."""
        t = self.play_class_9(run)
        t.send(DOWN)
        t.wait_for(lambda: "O" in t.text(12), what="the snake going down")
        t.send(F12)
        t.wait_text(PAUSE_BAND)
        t.pump(0.3)
        shown = picture(t)
        os.kill(t.pid, number)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 128 + number)
        t.close()
        self.terminal = None
        return shown

    def lines_of(self, run):
        with open(run) as recorded:
            return recorded.read().splitlines()

    def play_class_9(self, run):
        """Class 9 in play, recorded into `run`, or kept as every run is (None)."""
        t = self.start(*(["--record", run] if run else []))
        t.wait_text(TITLE_PROMPT)
        t.send("a")
        t.wait_text(CLASS_PROMPT)
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        return t

    def snake_cells(self, t):
        return {(row, column) for row in range(2, 22) for column in range(3, 79)
                if t.cell(row, column).data == "O"}

    def steer_to_rabbits(self, t, count, timeout=60):
        """Steers the snake from its start to `count` rabbits, as the screen shows them, along
        paths that never turn back on the snake's short body, which would hide the head."""
        keys = {(-1, 0): UP, (1, 0): DOWN, (0, -1): LEFT, (0, 1): RIGHT}

        def sign(number):
            return (number > 0) - (number < 0)
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        known = self.snake_cells(t)
        head = max(cell for cell in known if cell[0] == 10)  # it starts to the right on row 10
        heading, rabbit, eaten = (0, 1), (15, 40), 0
        moved_at, end = time.monotonic(), time.monotonic() + timeout
        while eaten < count:
            self.assertLess(time.monotonic(), end, "%d rabbits eaten in time" % count)
            t.pump(0.005)
            cells = self.snake_cells(t)
            new, known = cells - known, cells
            moved = False
            while True:
                ahead = [cell for cell in new if abs(cell[0] - head[0]) + abs(cell[1] - head[1]) == 1]
                if not ahead:
                    break
                heading, head = (ahead[0][0] - head[0], ahead[0][1] - head[1]), ahead[0]
                new.discard(head)
                moved = True
            if not moved:
                self.assertLess(time.monotonic() - moved_at, 2, "the head is followed")
                continue
            moved_at = time.monotonic()
            if head == rabbit:
                eaten += 1
                # The next rabbit is drawn in the step that ate this one.
                shown = [(row, column) for row in range(2, 22) for column in range(3, 79)
                         if t.cell(row, column).data == RABBIT]
                self.assertEqual(len(shown), 1, "the next rabbit")
                rabbit = shown[0]
            if eaten == count:
                break
            rows, columns = rabbit[0] - head[0], rabbit[1] - head[1]
            ways = [way for way in [(0, sign(columns)), (sign(rows), 0)]
                    if way != (0, 0) and way != (-heading[0], -heading[1])]
            if heading in ways:
                wanted = heading
            elif ways:
                wanted = ways[0]
            elif heading[0] == 0:  # the rabbit right behind: round it, toward the middle
                wanted = (sign(11 - head[0]) or 1, 0)
            else:
                wanted = (0, sign(40 - head[1]) or 1)
            if wanted != heading:
                t.send(keys[wanted])
        return head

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

    def test_yes_goes_on_where_the_run_was_cut_and_the_run_grows(self):
        run = self.kept()
        at_cut = self.cut_in_play(run)
        t = self.start()
        t.wait_text(OFFER)
        self.assertFalse(t.shows(TITLE_PROMPT))
        t.send("д")  # the answer as typed, whatever key gives it
        t.wait_text(PAUSE_BAND)
        t.pump(0.3)
        self.assertEqual(picture(t), at_cut)
        # The run's writer thread puts what comes in the file within a moment.
        end = time.monotonic() + 5
        while self.lines_of(run)[-1] != "#| pause" and time.monotonic() < end:
            t.pump(0.05)
        self.assertEqual(self.lines_of(run)[-2:], ["#| asked yes", "#| pause"])
        # A key goes on: the snake moves on down from where it was.
        t.send("x")
        t.wait_for(lambda: not t.shows(PAUSE_BAND), what="the pause's end")
        t.wait_for(lambda: "O" in t.text(14), what="the snake going on down")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        lines = self.lines_of(run)
        self.assertEqual(lines[-2:], ["end", "over status 0"])
        self.assertIn("#| cut 1", lines)
        self.assertEqual(lines.count("#| asked yes"), 1)
        # The whole run, cut and all, verifies: its checks hold across the cut.
        verify = subprocess.run([VUREK, "--verify", run], cwd=self.folder, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn("verified", verify.stdout)
        # Ended: never offered again.
        t = self.start()
        t.wait_text(TITLE_PROMPT)
        self.assertFalse(t.shows(OFFER))

    def test_three_rabbits_eaten_cut_by_a_hang_up_go_on_to_the_end_and_verify(self):
        with open(os.path.join(self.folder, "to-play.script"), "w") as script:
            script.write(TO_PLAY)
        t = self.start("--replay", "to-play.script", "--speed", "400")
        head = self.steer_to_rabbits(t, 3)
        t.send(F12)
        t.wait_text(PAUSE_BAND)
        t.pump(0.3)
        at_cut = picture(t)
        self.assertEqual(at_cut[head[0] - 1][head[1] - 1][0], "O")
        os.kill(t.pid, signal.SIGHUP)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 128 + signal.SIGHUP)
        t.close()
        run = [path for path in self.kept_runs() if os.path.getsize(path)][-1]
        self.assertIn("#| cut 1", self.lines_of(run))

        t = self.start("--speed", "400")
        t.wait_text(OFFER)
        t.send("Д")
        t.wait_text(PAUSE_BAND)
        t.pump(0.3)
        self.assertEqual(picture(t), at_cut)
        # A key goes on: the head moves on from where it stood, on to a wall.
        before = self.snake_cells(t)
        t.send("x")
        t.wait_for(lambda: self.snake_cells(t) - before, what="the snake moving on")
        t.wait_text("Ваше имя:", timeout=20)
        t.send("Vurek\r")
        t.wait_text("Ваш вурек съел  3  кроликов,Vurek")
        t.send(" ")
        t.wait_text(TITLE_PROMPT)
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        with open(os.path.join(self.folder, "vurek.ini"), "rb") as record:
            self.assertEqual(record.read(), RECORD, "3 rabbits are no record")
        results = [line for line in self.lines_of(run) if line.startswith("result ")]
        self.assertEqual(len(results), 1, results)
        self.assertIn(" class=9 rabbits=3 record=no ", results[0])
        verify = subprocess.run([VUREK, "--verify", run], cwd=self.folder, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn("verified", verify.stdout)
        self.assertIn("game 1: class 9, 3 rabbits, name \"Vurek\", no record: verified",
                      verify.stdout)

    def test_a_resumed_game_cut_again_is_offered_again_and_of_two_starts_one_asks(self):
        run = self.kept()
        self.cut_in_play(run)
        t = self.start()
        t.wait_text(OFFER)
        t.send("y")
        t.wait_text(PAUSE_BAND)
        t.send("x")
        t.wait_for(lambda: not t.shows(PAUSE_BAND), what="the pause's end")
        t.pump(0.5)
        os.kill(t.pid, signal.SIGHUP)
        t.wait_exit()
        t.close()
        self.assertEqual(self.lines_of(run)[-1], "#| cut 1")
        # Two starts at once: one is asked, the other starts as ever.
        first, second = self.start(), Terminal(
            [VUREK, "--terminal", "--mute"], cwd=self.folder,
            env={"COLORTERM": "truecolor", "XDG_STATE_HOME": self.state})
        try:
            for t in (first, second):
                t.wait_for(lambda: t.shows(OFFER) or t.shows(TITLE_PROMPT), what="a start")
            self.assertEqual(sorted(t.shows(OFFER) for t in (first, second)), [False, True])
        finally:
            second.close()

    def test_no_keeps_the_run_as_cut_and_is_not_asked_again(self):
        for answer in ("Н", "\x1b"):
            with self.subTest(answer=answer):
                run = self.kept("run-%d" % len(answer))
                self.cut_in_play(run, signal.SIGTERM)
                t = self.start()
                t.wait_text(OFFER)
                t.send(answer)
                t.wait_text(TITLE_PROMPT)
                self.assertEqual(self.lines_of(run)[-2:], ["#| cut 15", "#| asked no"])
                t.close()
                t = self.start()
                t.wait_text(TITLE_PROMPT)
                self.assertFalse(t.shows(OFFER))
                t.close()
                self.terminal = None

    def test_a_run_still_played_is_never_offered(self):
        # The first game plays on (as under nohup, its terminal gone or not): its lock holds.
        first = self.play_class_9(self.kept())
        self.terminal = None
        try:
            t = self.start()
            t.wait_text(TITLE_PROMPT)
            self.assertFalse(t.shows(OFFER))
        finally:
            first.close()

    def test_hang_ups_ignored_as_under_nohup_leave_the_game_playing_and_it_is_not_offered(self):
        # Hang-ups ignored, as nohup starts a program (nohup itself would also take the terminal
        # from standard input and output, which the terminal's game cannot play without).
        t = Terminal(["/bin/sh", "-c", "trap '' HUP; exec \"$0\" --terminal --mute", VUREK],
                     cwd=self.folder, env={"COLORTERM": "truecolor", "XDG_STATE_HOME": self.state})
        self.terminal = t
        t.wait_text(TITLE_PROMPT)
        t.send("a")
        t.wait_text(CLASS_PROMPT)
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        run = [path for path in self.kept_runs() if os.path.getsize(path)][-1]
        os.kill(t.pid, signal.SIGHUP)
        before = self.snake_cells(t)
        t.wait_for(lambda: self.snake_cells(t) - before, what="the snake going on after SIGHUP")
        self.assertIsNone(t.status)
        self.assertFalse([line for line in self.lines_of(run) if line.startswith("#| cut")])
        # While it runs, another start is not asked about it.
        other = Terminal([VUREK, "--terminal", "--mute"], cwd=self.folder,
                         env={"COLORTERM": "truecolor", "XDG_STATE_HOME": self.state})
        try:
            other.wait_text(TITLE_PROMPT)
            self.assertFalse(other.shows(OFFER))
            other.send("\x03")  # Ctrl+C: one of the program's own ends
            self.assertEqual(os.WEXITSTATUS(other.wait_exit()), 0)
        finally:
            other.close()
        # Its terminal gone, the game cannot go on: that is a cut, at its checkpoint, and the
        # next start offers it.
        status = t.hang_up()
        self.assertIsNotNone(status, "the game ends with its terminal")
        self.assertEqual(os.WEXITSTATUS(status), 128 + signal.SIGHUP)
        self.assertEqual(self.lines_of(run)[-1], "#| cut 1")
        t.close()
        t = self.start()
        t.wait_text(OFFER)

    def test_a_cut_on_the_title_or_the_briefing_is_not_offered(self):
        run = self.kept()
        t = self.start("--record", run)
        t.wait_text(TITLE_PROMPT)
        t.send("a")
        t.wait_text(CLASS_PROMPT)
        os.kill(t.pid, signal.SIGHUP)
        t.wait_exit()
        t.close()
        t = self.start()
        t.wait_text(TITLE_PROMPT)
        self.assertFalse(t.shows(OFFER))


    def kept_runs(self):
        games = os.path.dirname(self.kept())
        return sorted(os.path.join(games, name) for name in os.listdir(games))

    def test_a_save_cut_in_its_middle_is_done_again_and_its_own_line_counts_as_saved(self):
        if not shutil.which("strace") or subprocess.run(
                ["strace", "-qq", "-o", os.devnull, "true"], capture_output=True).returncode:
            self.skipTest("strace cannot trace here")
        old, new = b'"t",-1\r\n', b'"Pavel",0\r\n'
        # The save's calls: fsync of the new file, its rename over the record file, fsync of the
        # folder. A delay before the kill lets the kept run's writer put the save's first steps
        # in the run (it writes every 200 ms); without one they are lost with the kill.
        cases = [
            ("killed after the rename, before its steps reach the run",
             ["fsync:signal=KILL:when=2"], new),
            ("killed after the rename, its first steps in the run",
             ["rename:delay_enter=800000", "fsync:signal=KILL:when=2"], new),
            ("killed at the rename, its first steps in the run",
             ["fsync:delay_enter=800000:when=1", "rename:signal=KILL"], old),
        ]
        for what, injections, at_kill in cases:
            with self.subTest(what):
                shutil.rmtree(self.state, ignore_errors=True)
                record = os.path.join(self.folder, "vurek.ini")
                with open(record, "wb") as file:
                    file.write(old)  # beaten by a game without a rabbit
                strace = [shutil.which("strace"), "-f", "-qq", "-o", os.devnull, "-e", "trace=fsync,rename"]
                for injection in injections:
                    strace += ["-e", "inject=" + injection]
                t = Terminal(strace + [VUREK, "--terminal", "--mute", "--speed", "400"],
                             cwd=self.folder,
                             env={"COLORTERM": "truecolor", "XDG_STATE_HOME": self.state})
                self.terminal = t
                t.wait_text(TITLE_PROMPT)
                t.send("a")
                t.wait_text(CLASS_PROMPT)
                t.send("9")
                t.wait_for(lambda: "O" in t.text(10), what="the snake")
                t.send(UP)  # into the wall at once
                t.wait_text("Ваше имя:", timeout=20)
                t.send("Pavel")
                t.wait_text("? Pavel")
                t.pump(0.5)  # the name is in the run
                t.send("\r")
                status = t.wait_exit()
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL,
                                "killed in the save (status %d)" % status)
                t.close()
                with open(record, "rb") as file:
                    self.assertEqual(file.read(), at_kill)
                run = [path for path in self.kept_runs() if os.path.getsize(path)][-1]

                t = self.start()
                t.wait_text(OFFER)
                t.send("д")
                t.wait_text(PAUSE_BAND)
                t.send("x")
                t.wait_for(lambda: not t.shows(PAUSE_BAND), what="the pause's end")
                t.pump(0.3)
                if not t.shows("УСТАНОВЛЕН НОВЫЙ РЕКОРД"):
                    t.send("\r")  # the run was cut before its Enter reached it
                # The save is over once the results wait for a key.
                end = time.monotonic() + 10
                while "#| results" not in self.lines_of(run) and time.monotonic() < end:
                    t.pump(0.05)
                self.assertIn("#| results", self.lines_of(run))
                t.pump(0.2)
                self.assertEqual(t.text(10).strip(), "УСТАНОВЛЕН НОВЫЙ РЕКОРД: 0  кроликов,")
                self.assertEqual(t.text(11).strip(), "НАБРАЛ: Pavel")
                self.assertEqual(t.text(12).strip(), "", "no word of another game's record")
                with open(record, "rb") as file:
                    self.assertEqual(file.read(), new)
                self.assertEqual(sorted(os.listdir(self.folder)), ["state", "vurek.ini"])
                t.send(" ")
                t.wait_text(TITLE_PROMPT)
                t.send(F10)
                self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
                t.close()
                self.terminal = None
                lines = self.lines_of(run)
                results = [line for line in lines if line.startswith("result ")]
                self.assertEqual(len(results), 1, results)
                self.assertIn(" rabbits=0 record=stored ", results[0])
                self.assertEqual(lines.count("file create 2040 done"), 1, "one save in the run")
                verify = subprocess.run([VUREK, "--verify", run], cwd=self.folder,
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
                self.assertIn("verified", verify.stdout)

    def watch(self):
        return Terminal([VUREK, "--terminal", "--mute", "--watch"], cwd=self.folder,
                        env={"COLORTERM": "truecolor", "XDG_STATE_HOME": self.state})

    def test_a_watcher_follows_the_game_as_it_is_played_and_ends_with_it(self):
        games = os.path.dirname(self.kept())
        with open(os.path.join(self.folder, "vurek.ini"), "rb") as record:
            stored = record.read()
        t = self.play_class_9(None)  # kept by the writer thread, as every run
        self.terminal = None
        w = self.watch()
        try:
            w.wait_for(lambda: "O" in w.text(10), what="the snake in the watcher")

            def head(terminal):
                return terminal.text(10).rfind("O")
            # Each column the player's head reaches shows in the watcher within 0.5 s.
            seen, lags = {}, []
            end = time.monotonic() + 3
            while time.monotonic() < end:
                t.pump(0.005)
                w.pump(0.005)
                now = time.monotonic()
                seen.setdefault(head(t), now)
                if head(w) in seen and head(w) >= 0:
                    lags.append(now - seen.pop(head(w)))
            self.assertGreaterEqual(len(lags), 6, "the snake moves in the watcher")
            self.assertLess(max(lags), 0.5, lags)
            # The player's pause shows in the watcher, and its end.
            t.send(F12)
            t.wait_text(PAUSE_BAND)
            w.wait_text(PAUSE_BAND, timeout=2)
            t.send("x")
            w.wait_for(lambda: not w.shows(PAUSE_BAND), timeout=2, what="the pause's end")
            t.send(F10)
            t.wait_exit()
            self.assertEqual(os.WEXITSTATUS(w.wait_exit(5)), 0)
        finally:
            t.close()
            w.close()
        # The watcher wrote nothing: no file beside the player's run, the record file as it was.
        self.assertEqual(len(os.listdir(games)), 1, os.listdir(games))
        self.assertEqual(sorted(os.listdir(self.folder)), ["state", "vurek.ini"])
        with open(os.path.join(self.folder, "vurek.ini"), "rb") as record:
            self.assertEqual(record.read(), stored)

    def test_a_watcher_says_so_when_the_game_is_cut(self):
        for cut in (signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=cut):
                run = self.kept()
                t = self.play_class_9(run)
                self.terminal = None
                w = self.watch()
                try:
                    w.wait_for(lambda: "O" in w.text(10), what="the snake in the watcher")
                    os.kill(t.pid, cut)
                    t.wait_exit()
                    self.assertEqual(os.WEXITSTATUS(w.wait_exit(5)), 0)
                    self.assertIn("vurek: the game watched was cut short", w.after_given_back())
                finally:
                    t.close()
                    w.close()
                    os.unlink(run)  # not to be offered to the next start

    def test_a_watcher_ends_with_f10_and_refuses_what_it_cannot_watch(self):
        t = self.play_class_9(self.kept())
        w = self.watch()
        try:
            w.wait_for(lambda: "O" in w.text(10), what="the snake in the watcher")
            w.send(F10)
            self.assertEqual(os.WEXITSTATUS(w.wait_exit(5)), 0)
            self.assertIsNone(t.status, "the game goes on")
        finally:
            w.close()
            t.close()
        self.terminal = None
        refused = [
            ([], "no game of yours is being played now"),
            ([os.path.join(self.folder, "none")], "No such file or directory"),
            ([os.path.join(self.folder, "vurek.ini")], "it is no run of the game"),
        ]
        for arguments, message in refused:
            with self.subTest(arguments=arguments):
                watcher = subprocess.run([VUREK, "--terminal", "--watch", *arguments],
                                         cwd=self.folder, capture_output=True, text=True,
                                         timeout=30, stdin=subprocess.DEVNULL,
                                         env=dict(os.environ, XDG_STATE_HOME=self.state))
                self.assertEqual(watcher.returncode, 2)
                self.assertIn(message, watcher.stderr)
        if os.getuid() == 0:
            # Another user may not read a run its player has not made readable.
            run = self.kept()
            os.chmod(run, 0o600)
            os.chmod(self.folder, 0o755)
            # A copy of the program that the other user can run wherever the build folder is.
            program = os.path.join(self.folder, "vurek")
            shutil.copy(VUREK, program)
            os.chmod(program, 0o755)
            watcher = subprocess.run([program, "--terminal", "--watch", run], cwd="/",
                                     capture_output=True, text=True, timeout=30,
                                     stdin=subprocess.DEVNULL, user=65534, group=65534)
            self.assertEqual(watcher.returncode, 2)
            self.assertIn("its player has not made it readable to you", watcher.stderr)


if __name__ == "__main__":
    VUREK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
