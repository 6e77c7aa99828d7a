"""The terminal front end for real: the program under a pseudo-terminal, its screen read by a
terminal emulator. Usage: pty_test.py VUREK [unittest arguments]."""
import fcntl
import getpass
import grp
import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import Terminal  # noqa: E402

VUREK = None
RECORD = '"Сергей",5\r\n'.encode("cp866")
PAUSE_BAND = "ПАУЗА. Нажми клавишу, чтобы продолжить"

F10 = "\x1b[21~"
DOWN = "\x1b[B"
UP_APPLICATION = "\x1bOA"
F12 = "\x1b[24~"
FOCUS_IN = "\x1b[I"
FOCUS_OUT = "\x1b[O"
PAUSE_ROW = 13
BLUE, RED, LIGHT_RED, GREEN, BLUE_GREY = "0000aa", "aa0000", "ff5555", "00aa00", "aaaaff"
PROMPT = "$ vurek --terminal"
TITLE_PROMPT = "НАЖМИ ЛЮБУЮ КЛАВИШУ"
# The escape sequences the program sends (CSI, charset designations, keypad modes).
ESCAPES = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-B]|[=>78])")


def sgr_codes(raw):
    """Every number of the SGR sequences (CSI ... m) in `raw`."""
    codes = set()
    for params in re.findall(rb"\x1b\[([0-9;]*)m", raw):
        codes.update(int(p) if p else 0 for p in params.split(b";"))
    return codes


def text_bytes(raw):
    """What the program sent outside its escape sequences."""
    return ESCAPES.sub(b"", raw)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def pending_bytes(fd):
    """How many bytes wait to be read on a pseudo-terminal's master."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class Locales:
    """Locales of other character sets, made once in a folder of their own (LOCPATH)."""
    folder = None

    @classmethod
    def path(cls):
        if cls.folder is None:
            if not shutil.which("localedef"):
                raise unittest.SkipTest("no localedef (Debian's locales)")
            cls.folder = tempfile.mkdtemp(prefix="terminal-locales-")
            for source, charmap in (("ru_RU", "KOI8-R"), ("ru_RU", "ISO-8859-5"),
                                    ("en_US", "ISO-8859-1")):
                subprocess.run(["localedef", "-i", source, "-f", charmap,
                                os.path.join(cls.folder, "%s.%s" % (source, charmap))],
                               check=True, capture_output=True)
        return cls.folder


class SshServer:
    """An SSH server of its own on a free port of 127.0.0.1, which lets in one key for the
    user running the test."""

    def __init__(self, folder):
        self.folder = folder
        for name in ("host", "client"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(folder, name)], check=True)
        shutil.copy(os.path.join(folder, "client.pub"), os.path.join(folder, "authorized"))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        config = os.path.join(folder, "sshd_config")
        with open(config, "w") as out:
            out.write("\n".join([
                "ListenAddress 127.0.0.1", "Port %d" % self.port,
                "HostKey " + os.path.join(folder, "host"),
                "AuthorizedKeysFile " + os.path.join(folder, "authorized"),
                "PidFile " + os.path.join(folder, "sshd.pid"),
                "PermitRootLogin prohibit-password", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "UsePAM no", "StrictModes no",
                "LogLevel ERROR", ""]))
        self.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                        stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.5).close()
                break
            except OSError:
                if time.monotonic() > end or self.process.poll() is not None:
                    raise AssertionError("the SSH server did not start")
                time.sleep(0.05)

    def command(self, remote):
        """The ssh command line that runs `remote` (a shell command) on a terminal of its own."""
        return ["/usr/bin/ssh", "-tt", "-F", "/dev/null", "-p", str(self.port),
                "-i", os.path.join(self.folder, "client"), "-o", "IdentitiesOnly=yes",
                "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                getpass.getuser() + "@127.0.0.1", remote]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def pty_cannot_be_given():
    """Why an SSH server of the user's own cannot give the user a pseudo-terminal, or None. Not
    running as root, sshd can only give a new terminal the group tty (as it does) where the system
    makes new terminals that group, or where the user is in it."""
    if os.getuid() == 0:
        return None
    try:
        group = grp.getgrnam("tty").gr_gid
    except KeyError:
        return None  # sshd leaves the terminal in the user's own group
    master, slave = os.openpty()
    try:
        name = os.ttyname(slave)
        if os.stat(name).st_gid == group:
            return None
        try:
            os.chown(name, os.getuid(), group)
            return None
        except PermissionError:
            return ("sshd not run by root cannot give the user a pseudo-terminal here: new ones "
                    "(%s) come in group %d, not tty, and the user is not in group tty"
                    % (name, os.stat(name).st_gid))
    finally:
        os.close(master)
        os.close(slave)


def processes_in(folder, program):
    """The processes that run `program` in `folder`."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            if (pid.isdigit() and os.readlink("/proc/%s/cwd" % pid) == folder and
                    os.readlink("/proc/%s/exe" % pid) == program):
                found.append(int(pid))
        except OSError:
            pass
    return found


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="terminal-pty-")
        with open(os.path.join(self.folder, "vurek.ini"), "wb") as record:
            record.write(RECORD)
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *arguments, rows=25, columns=80, env=None, answer_after=None):
        # Each start keeps its run apart: a run cut in play would be offered to the next start.
        environment = {"COLORTERM": "truecolor",
                       "XDG_STATE_HOME": tempfile.mkdtemp(prefix="state-", dir=self.folder)}
        environment.update(env or {})
        self.terminal = Terminal([VUREK, "--terminal", *arguments], rows, columns,
                                 env=environment, cwd=self.folder, before=PROMPT + "\r\n",
                                 answer_after=answer_after)
        return self.terminal

    def assertGivenBack(self, terminal, prompt=True):
        """The terminal is as it was: the normal screen with what stood on it (unless a long
        report has scrolled it away), a cursor, cooked mode."""
        self.assertFalse(terminal.screen.on_alternate)
        if prompt:
            self.assertEqual(terminal.text(1, 1, len(PROMPT)), PROMPT)
        self.assertNotIn(1049 << 5, terminal.screen.mode)
        self.assertIn(25 << 5, terminal.screen.mode, "the cursor is hidden")
        lflag, iflag, oflag = terminal.mode()
        for flag in (termios.ICANON, termios.ECHO, termios.ISIG):
            self.assertTrue(lflag & flag, "local mode flag %#x is off" % flag)
        self.assertTrue(iflag & termios.ICRNL)
        self.assertTrue(oflag & termios.OPOST)

    def test_title_then_briefing_then_play_and_steering(self):
        t = self.start()
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        self.assertTrue(t.screen.on_alternate)
        self.assertEqual(t.text(17, 30, 19), "НАЖМИ ЛЮБУЮ КЛАВИШУ")
        self.assertEqual(t.cell(17, 30).fg, LIGHT_RED)
        self.assertEqual(t.cell(17, 30).bg, BLUE_GREY)
        self.assertEqual(t.text(14, 24, 26), "Игра про вурека и кроликов")
        self.assertEqual(t.cell(14, 24).fg, RED)
        self.assertEqual(t.text(6, 25, 4), "████")
        self.assertEqual(t.cell(1, 1).bg, BLUE_GREY)
        self.assertNotIn(25 << 5, t.screen.mode, "the cursor shows")
        # The banner changes colour as the pass goes on.
        colours = set()
        end = time.monotonic() + 3
        while time.monotonic() < end and len(colours) < 3:
            t.pump(0.02)
            colours.add(t.cell(6, 25).fg)
        self.assertGreaterEqual(len(colours), 3, colours)

        t.send("a")
        t.wait_text("6 ▶    4 ◀    8 ↑    2 ↓")
        self.assertEqual(t.text(22, 23, 18), "ВАШ КЛАСС (1-9)-->")
        self.assertEqual(t.text(12, 5, 24), "6 ▶    4 ◀    8 ↑    2 ↓")
        self.assertEqual(t.cell(22, 23).fg, BLUE)

        t.send("9")
        t.wait_for(lambda: t.text(1) == "▓" * 80, what="the top wall")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        self.assertEqual(t.text(22), "▓" * 80)
        for row in range(2, 22):
            self.assertEqual(t.text(row, 1, 2), "▓▓")
            self.assertEqual(t.text(row, 79, 2), "▓▓")
        self.assertEqual(t.cell(1, 1).fg, RED)
        self.assertEqual(t.cell(10, 40).bg, GREEN)
        self.assertEqual(t.text(15, 40, 1), "☺")
        # Down: the head leaves row 10 for the rows below.
        t.send(DOWN)
        t.wait_for(lambda: "O" in t.text(12), what="the snake going down")
        column = t.text(12).index("O") + 1
        # Up in application mode turns it back... into itself: up from going down is allowed
        # and runs into its body; the game only counts the walls.
        t.send(UP_APPLICATION)
        t.wait_for(lambda: t.text(11, column, 1) == "O", what="the snake going up")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def test_f10_on_the_title_and_ctrl_c(self):
        # F10 is not yet armed on the first title: it is a key; Ctrl+C ends the program.
        t = self.start()
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send(F10)
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("\x03")
        t.send("x")  # the break is carried out at the briefing's next key
        status = t.wait_exit()
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 0)
        self.assertGivenBack(t)

    def test_a_played_run_is_kept_and_verifies(self):
        state = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, state, True)
        t = self.start(env={"XDG_STATE_HOME": state})
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        t.send(DOWN)
        t.pump(0.5)
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        games = os.path.join(state, "vurek", "games")
        self.assertEqual(os.stat(games).st_mode & 0o777, 0o700)
        runs = os.listdir(games)
        self.assertEqual(len(runs), 1, runs)
        run = os.path.join(games, runs[0])
        self.assertEqual(os.stat(run).st_mode & 0o777, 0o600)
        with open(run, encoding="utf-8") as kept:
            lines = kept.read().splitlines()
        self.assertRegex(lines[1], r"^head 2 program=\S+ build=\S+ seed=\d+ speed=100 "
                                   r"front=terminal$")
        presses = [line for line in lines if line.startswith("key ")]
        self.assertEqual(presses, ["key a", "key 9", "key Down", "key F10"])
        self.assertEqual(lines[-1], "over status 0")
        verified = subprocess.run([VUREK, "--verify", run], cwd=self.folder, capture_output=True,
                                  text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertEqual(verified.stdout.splitlines()[-1],
                         "no game ended in the recording; what it holds is verified")

    def test_ctrl_c_on_the_title(self):
        t = self.start()
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def test_small_terminal_asks_for_more_room_until_resized(self):
        t = self.start(rows=24, columns=79)
        t.wait_text("Сделайте терминал не меньше 80 x 25 (сейчас 79 x 24)")
        self.assertFalse(t.shows("НАЖМИ"))
        t.resize(25, 80)
        # The game waited behind the message, and goes on at the next key.
        t.wait_text(PAUSE_BAND)
        t.send(" ")
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        self.assertFalse(t.shows(PAUSE_BAND))
        self.assertEqual(t.text(17, 30, 19), "НАЖМИ ЛЮБУЮ КЛАВИШУ")
        self.assertFalse(t.shows("Сделайте терминал"))
        # Larger: the picture in the middle, the border in the background colour.
        t.resize(31, 100)
        t.wait_for(lambda: t.text(17 + 3, 30 + 10, 19) == "НАЖМИ ЛЮБУЮ КЛАВИШУ",
                   what="the centred prompt")
        self.assertEqual(t.cell(1, 1).bg, BLUE_GREY)
        self.assertEqual(t.cell(31, 100).bg, BLUE_GREY)
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def start_class_9(self, *arguments, answer_after=None):
        t = self.start(*arguments, answer_after=answer_after)
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        return t

    def assertStands(self, t, seconds):
        """Nothing the terminal shows changes for `seconds`."""
        before = t.lines()
        t.pump(seconds)
        self.assertEqual(t.lines(), before)

    def test_too_small_during_play_pauses_until_a_key(self):
        # Class 9 runs into the right wall within 15 s of the machine's time: shrunk for 25 s of
        # it, the snake must stand. The machine runs at 4 times its pace (--speed 400), so that
        # 25 s of its time are 6.25 s of the test's.
        speed = 4
        t = self.start_class_9("--speed", str(100 * speed))
        t.pump(1)
        t.resize(24, 79)
        t.wait_text("Сделайте терминал не меньше 80 x 25 (сейчас 79 x 24)")
        t.pump(25 / speed)
        t.resize(25, 80)
        t.wait_text(PAUSE_BAND)
        self.assertEqual(t.text(PAUSE_ROW), PAUSE_BAND.center(80))
        self.assertEqual(t.text(1), "▓" * 80)
        self.assertStands(t, 1)
        row = next(r for r in range(2, 22) if "O" in t.text(r))
        head = t.text(row).rindex("O")
        self.assertLess(head, 70, "the snake went on while the terminal was too small")
        t.send(" ")
        t.wait_for(lambda: not t.shows(PAUSE_BAND), what="the band gone")
        t.wait_for(lambda: t.text(row).rindex("O") > head, what="the snake moving on")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def test_f12_and_the_lost_focus_pause_until_a_key(self):
        t = self.start_class_9()
        for pause, resume in ((F12, []), (FOCUS_OUT, [FOCUS_IN])):
            with self.subTest(pause=pause):
                t.send(pause)
                t.wait_text(PAUSE_BAND)
                self.assertStands(t, 1.5)
                t.send("\x1b\r")  # Alt+Enter, the other front ends' full screen, is no key
                self.assertStands(t, 0.5)
                self.assertTrue(t.shows(PAUSE_BAND), "Alt+Enter ended the pause")
                for report in resume:
                    t.send(report)
                    self.assertStands(t, 0.5)
                before = t.lines()
                t.send(DOWN)  # ends the pause and nothing else: the snake keeps its way
                t.wait_for(lambda: not t.shows(PAUSE_BAND), what="the band gone")
                t.wait_for(lambda: t.lines() != before and not t.shows(PAUSE_BAND),
                           what="the snake moving on")
                self.assertEqual(sum("O" in t.text(r) for r in range(11, 22)), 0,
                                 "the key that ended the pause turned the snake")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def test_colours_of_the_256_colour_palette(self):
        t = self.start(env={"COLORTERM": ""})
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        # Light blue-grey is entry 147 (175, 175, 255); pyte gives palette entries as hex.
        self.assertEqual(t.cell(1, 1).bg, "afafff")
        t.send("\x03")
        t.wait_exit()

    def test_signals_give_the_terminal_back(self):
        for number, status in ((signal.SIGTERM, 128 + signal.SIGTERM),
                               (signal.SIGHUP, 128 + signal.SIGHUP)):
            with self.subTest(signal=number):
                t = self.start()
                t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
                os.kill(t.pid, number)
                result = t.wait_exit()
                self.assertTrue(os.WIFEXITED(result), result)
                self.assertEqual(os.WEXITSTATUS(result), status)
                self.assertGivenBack(t)
                t.close()
                self.terminal = None

    def test_signals_after_a_stop_and_continue(self):
        # Right after a SIGCONT that ends a 1 s SIGSTOP, on each screen in turn: one signal ends
        # the program, with the terminal given back.
        trials = [("title", signal.SIGTERM), ("briefing", signal.SIGINT), ("play", signal.SIGHUP),
                  ("briefing", signal.SIGTERM), ("play", signal.SIGINT),
                  ("briefing", signal.SIGHUP)]
        for where, number in trials:
            with self.subTest(where=where, signal=number):
                t = self.start()
                t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
                if where != "title":
                    t.send("a")
                    t.wait_text("ВАШ КЛАСС (1-9)-->")
                if where == "play":
                    t.send("9")
                    t.wait_for(lambda: "O" in t.text(10), what="the snake")
                os.kill(t.pid, signal.SIGSTOP)
                time.sleep(1)
                os.kill(t.pid, signal.SIGCONT)
                os.kill(t.pid, number)
                result = t.wait_exit(5)
                self.assertTrue(os.WIFEXITED(result), result)
                self.assertEqual(os.WEXITSTATUS(result), 128 + number)
                self.assertGivenBack(t)
                t.close()
                self.terminal = None

    def test_crash_gives_the_terminal_back(self):
        t = self.start()
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        os.kill(t.pid, signal.SIGSEGV)
        result = t.wait_exit()
        self.assertFalse(os.WIFEXITED(result) and os.WEXITSTATUS(result) == 0, result)
        self.assertGivenBack(t, prompt=False)  # a sanitizer's report may fill the screen

    def play_to_the_error(self, t, saving):
        """Plays one game at class 0 (the snake runs into the wall at once); when `saving`, the
        game is a new record and a name is typed, so the record file is written."""
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("0")
        if saving:
            t.wait_text("Ваше имя:", timeout=20)
            t.send("ab\r")
        return t.wait_exit(20)

    def test_fatal_errors_explain_themselves_after_the_terminal_is_back(self):
        # Each error ending of the record file: the report's line on standard error as it always
        # was, then one line in plain words with the file's full path and what went wrong. A
        # missing file is also named at the start, with the way to play with one.
        folder = self.folder
        record = os.path.join(folder, "vurek.ini")
        low_record = b'"XYZ",-3\r\n'  # any game beats it: the results save a new record
        elsewhere = tempfile.mkdtemp(prefix="terminal-pty-program-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        copied = os.path.join(elsewhere, "vurek")  # a program outside any build folder
        shutil.copy(VUREK, copied)
        # Another player runs the copy: the checkout may lie in a folder only its owner enters.
        os.chmod(elsewhere, 0o755)
        root = os.geteuid() == 0

        def missing():
            os.remove(record)

        def folder_of_the_name():
            os.remove(record)
            os.mkdir(record)

        def fifo():
            os.remove(record)
            os.mkfifo(record)

        def damaged():
            with open(record, "wb") as out:
                out.write(b'"XYZ",7\r\n"ABC"')  # the second line has no score

        def read_only():
            with open(record, "wb") as out:
                out.write(low_record)
            os.chmod(record, 0o444)
            os.chown(record, 1234, 1234)
            os.chmod(folder, 0o755)

        def full_disk():
            disk = os.path.join(folder, "disk")
            os.mkdir(disk)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                              capture_output=True).returncode != 0:
                self.skipTest("cannot mount a small tmpfs")
            self.addCleanup(subprocess.run, ["umount", "-l", disk], capture_output=True)
            with open(os.path.join(disk, "vurek.ini"), "wb") as out:
                out.write(low_record)
            filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT)
            try:
                for size in (4096, 1):
                    while os.write(filler, b"f" * size):
                        pass
            except OSError:
                pass
            os.close(filler)

        def read_only_file_system():
            disk = os.path.join(folder, "disk")
            os.mkdir(disk)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                              capture_output=True).returncode != 0:
                self.skipTest("cannot mount a small tmpfs")
            self.addCleanup(subprocess.run, ["umount", "-l", disk], capture_output=True)
            with open(os.path.join(disk, "vurek.ini"), "wb") as out:
                out.write(low_record)
            subprocess.run(["mount", "-o", "remount,ro", disk], check=True)

        # Missing here, the record file is the player's own, in the data folder: where that
        # cannot be made (a HOME that is a file), the game plays on and its first game ends with
        # error 53, as the start lines say.
        no_data_folder = {"HOME": "/proc/version", "XDG_DATA_HOME": None,
                          "XDG_CONFIG_HOME": os.path.join(elsewhere, "no-settings")}
        start = "vurek: there is no vurek.ini here, and the player's data folder " \
                "/proc/version/.local/share/vurek cannot be used: Not a directory\r\n" \
                "vurek: there is no record file %s: the game plays, but the first game will end " \
                "with error 53" % record
        cases = [
            # name, setup, program, environment, saving, status, the start line, the report,
            # what the last line must say, the player (uid, gid) or None, the folder played in
            ("missing, in a build folder", missing, VUREK, no_data_folder, False, 53,
             start + "; bash tools/play.sh plays in a folder of its own with the starting record",
             "Error 53  at pgm-ctr: 2010 ", ["cannot read the record file " + record,
                                            "it does not exist"], None, folder),
            ("missing, from the launcher", missing, copied,
             dict(no_data_folder, VUREK_STARTED_IN="/"), False, 53,
             start + "; vurek-play puts the starting record there when the file is missing",
             "Error 53  at pgm-ctr: 2010 ", ["it does not exist"], None, folder),
            ("missing", missing, copied, no_data_folder, False, 53, start, "Error 53  at pgm-ctr: 2010 ",
             ["it does not exist"], None, folder),
            ("a folder", folder_of_the_name, VUREK, {}, False, 75, None,
             "Error 75  at pgm-ctr: 2010 ", ["cannot read the record file " + record,
                                            "it is a folder, not a file"], None, folder),
            ("a FIFO", fifo, VUREK, {}, False, 75, None, "Error 75  at pgm-ctr: 2010 ",
             ["it is a FIFO (named pipe), not a file"], None, folder),
            ("a damaged line", damaged, VUREK, {}, False, 62, None, "Error 62  at pgm-ctr: 2020 ",
             ["the record file %s is damaged: its line 2 has a name but no score" % record],
             None, folder),
            ("read-only, for another player", read_only, copied, {}, True, 75, None,
             "Error 75  at pgm-ctr: 2040 ",
             ["cannot write the new record to " + record, "the file is read-only (mode 0444)"],
             (1234, 1234), folder),
            ("a full disk", full_disk, VUREK, {}, True, 61, None, "Error 61  at pgm-ctr: 2050 ",
             ["cannot write the new record to %s/disk/vurek.ini" % folder,
              "the file system mounted at %s/disk (tmpfs) is full" % folder], None,
             os.path.join(folder, "disk")),
            ("a read-only file system", read_only_file_system, VUREK, {}, True, 70, None,
             "Error 70  at pgm-ctr: 2040 ",
             ["cannot write the new record to %s/disk/vurek.ini" % folder,
              "the file system mounted at %s/disk (tmpfs) is read-only" % folder], None,
             os.path.join(folder, "disk")),
        ]
        for (name, setup, program, environment, saving, status, start_line, report, says, user,
             where) in cases:
            with self.subTest(name):
                if (user or setup in (full_disk, read_only_file_system)) and not root:
                    print("skipped (needs root: another player or a mount):", name,
                          file=sys.stderr)
                    continue
                for entry in os.listdir(folder):
                    path = os.path.join(folder, entry)
                    if os.path.ismount(path):
                        subprocess.run(["umount", "-l", path], check=True)
                        os.rmdir(path)
                    elif os.path.isdir(path):
                        shutil.rmtree(path)
                    elif not os.path.isdir(path):
                        os.remove(path)
                with open(record, "wb") as out:
                    out.write(RECORD)
                setup()
                env = {"COLORTERM": "truecolor"}
                # The run is kept where any player of the test may make the folder of kept runs.
                state = tempfile.mkdtemp()
                os.chmod(state, 0o1777)
                self.addCleanup(shutil.rmtree, state, True)
                env["XDG_STATE_HOME"] = state
                env.update(environment)
                self.terminal = Terminal([program, "--terminal"], 25, 80, env=env, cwd=where,
                                         before=PROMPT + "\r\n", user=user)
                t = self.terminal
                self.assertEqual(os.WEXITSTATUS(self.play_to_the_error(t, saving)), status)
                self.assertGivenBack(t)
                lines = t.after_given_back()
                self.assertEqual(lines[:-1], [report])
                self.assertTrue(lines[-1].startswith("vurek: "), lines)
                for words in says:
                    self.assertIn(words, lines[-1])
                # The start line stands before the game takes the terminal, and only there.
                if start_line:
                    self.assertTrue(bytes(t.raw).startswith(start_line.encode() + b"\r\n"),
                                    t.raw[:300])
                self.assertEqual(bytes(t.raw).count(b"there is no record file"),
                                 1 if start_line else 0)
                t.close()
                self.terminal = None

    def test_without_a_record_file_here_the_game_plays_on_the_players_own(self):
        # The first time, the data folder is made with the starting record; the start says so on
        # standard error and in the notes over the title.
        os.remove(os.path.join(self.folder, "vurek.ini"))
        home = tempfile.mkdtemp(prefix="terminal-pty-home-")
        self.addCleanup(shutil.rmtree, home, True)
        data = os.path.join(home, ".local", "share", "vurek", "vurek.ini")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "vurek.ini"), "rb") as start:
            starting_record = start.read()
        line = ("vurek: there is no vurek.ini in %s: the game plays on the player's own record "
                "file %s" % (self.folder, data))
        for made in (True, False):
            t = self.start(env={"HOME": home, "XDG_DATA_HOME": None})
            t.wait_text(TITLE_PROMPT)
            screen = lambda: "\n".join(t.text(row) for row in range(1, 26))  # noqa: E731
            t.wait_for(lambda: "~/.local/share/vurek/vurek.ini" in screen(),
                       what="the note naming the record file")
            self.assertIn("Здесь нет vurek.ini", screen())
            ending = ", made now from the starting record" if made else ""
            self.assertTrue(bytes(t.raw).startswith((line + ending + "\r\n").encode()),
                            bytes(t.raw)[:300])
            t.send("a")
            t.wait_text("ВАШ КЛАСС (1-9)-->")
            t.send("0")
            t.wait_text("Ваше имя:", timeout=20)
            t.send("\r")
            t.wait_text("Игрок", timeout=20)  # the starting record's holder
            t.send(F10)
            self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
            t.close()
            self.terminal = None
            with open(data, "rb") as record:
                self.assertEqual(record.read(), starting_record)
            self.assertNotIn("vurek.ini", os.listdir(self.folder))
        # With a record file here, that one is played on, and nothing is said.
        with open(os.path.join(self.folder, "vurek.ini"), "wb") as record:
            record.write(RECORD)
        t = self.start(env={"HOME": home, "XDG_DATA_HOME": None})
        t.wait_text(TITLE_PROMPT)
        t.pump(0.5)
        self.assertNotIn("vurek.ini", "".join(t.text(row) for row in range(1, 26)))
        self.assertNotIn(b"vurek.ini", bytes(t.raw))
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)

    def test_replay_ends_on_the_screen_of_the_headless_driver(self):
        # A game with a meal, a new record under a typed name; the script ends on the results
        # screen, which waits for a key.
        script = "\n".join([
            "ticks 1000", "key a", "idle", "key 0", "steps 21", "key Down", "steps 5",
            "wait Ваше имя:", "type Vurek", "key Enter", "idle", ""])
        with open(os.path.join(self.folder, "game.script"), "w") as out:
            out.write(script)
        with open(os.path.join(self.folder, "vurek.ini"), "wb") as record:
            record.write(b'"XYZ",-3\r\n')
        headless_folder = os.path.join(self.folder, "headless")
        os.mkdir(headless_folder)
        shutil.copy(os.path.join(self.folder, "vurek.ini"), headless_folder)
        headless = subprocess.run([VUREK, "--script", "-"], input=(script + "screen\n").encode(),
                                  cwd=headless_folder, capture_output=True, check=True)
        expected = headless.stdout.decode().splitlines()
        self.assertEqual(len(expected), 25)

        t = self.start("--replay", "game.script", "--speed", "400")
        t.wait_for(lambda: t.lines() == expected, timeout=30, what="the headless screen")
        # It stays so: the game waits for a key.
        t.pump(0.5)
        self.assertEqual(t.lines(), expected)
        self.assertEqual(t.screen.bells, 1)  # one rabbit eaten, one bell
        # Now the keyboard is the player's: F10 ends the program (armed since the game).
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)
        with open(os.path.join(self.folder, "vurek.ini"), "rb") as record:
            self.assertEqual(record.read(), b'"Vurek",1\r\n')

    def test_name_entry_takes_typed_keys_and_a_lone_esc(self):
        script = "ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\nsteps 5\nwait Ваше имя:\n"
        with open(os.path.join(self.folder, "to-name.script"), "w") as out:
            out.write(script)
        with open(os.path.join(self.folder, "vurek.ini"), "wb") as record:
            record.write(b'"XYZ",-3\r\n')
        t = self.start("--replay", "to-name.script", "--speed", "400")
        t.wait_text("Ваше имя:", timeout=20)
        t.pump(0.3)
        # Esc alone erases the line; Backspace the last character; the cursor cell is inverted.
        t.send("abc")
        t.wait_text("Ваше имя:? abc")
        self.assertEqual(t.cell(1, 15).bg, "ffffff")
        t.send("\x1b")
        t.wait_for(lambda: t.text(1, 1, 16) == "Ваше имя:?      ", what="the line erased")
        t.send("xy\x7fz\r")
        t.wait_text("НАБРАЛ: xz")
        t.send("\x03x")  # the results' key wait carries out the break at the next key
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        with open(os.path.join(self.folder, "vurek.ini"), "rb") as record:
            self.assertEqual(record.read(), b'"xz",1\r\n')

    def test_steering_keys_of_the_settings_file(self):
        # steer = hjkl: in play j steers down, also as the Russian layout's о on its key; held
        # into the bottom wall (a terminal gives its repeats as presses) it types nothing into
        # the name entry, where a new press types j.
        config = os.path.join(self.folder, "config")
        os.makedirs(os.path.join(config, "vurek"))
        with open(os.path.join(config, "vurek", "vurek.conf"), "w") as out:
            out.write("# vi keys\nsteer = hjkl\n")
        with open(os.path.join(self.folder, "vurek.ini"), "wb") as record:
            record.write(b'"XYZ",-3\r\n')
        t = self.start(env={"XDG_CONFIG_HOME": config})
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        t.send("о")
        t.wait_for(lambda: "O" in t.text(12), what="the snake going down")
        # Held: a press every 30 ms, until the name entry has had them for half a second.
        entry = None
        end = time.monotonic() + 30
        while time.monotonic() < end and (entry is None or time.monotonic() < entry + 0.5):
            t.send("j")
            t.pump(0.03)
            if entry is None and t.shows("Ваше имя:"):
                entry = time.monotonic()
        self.assertIsNotNone(entry, "no name entry")
        t.pump(0.3)
        self.assertEqual(t.text(1, 1, 12), "Ваше имя:?  ")
        t.send("j")
        t.wait_text("Ваше имя:? j")
        t.pump(0.2)
        t.send("k\r")
        t.wait_text("НАБРАЛ: jk")
        t.send("\x03x")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        with open(os.path.join(self.folder, "vurek.ini"), "rb") as record:
            self.assertTrue(record.read().startswith(b'"jk",'))

    def test_bad_settings_lines_show_over_the_title_for_a_while(self):
        config = os.path.join(self.folder, "config")
        os.makedirs(os.path.join(config, "vurek"))
        with open(os.path.join(config, "vurek", "vurek.conf"), "w") as out:
            out.write("sclae = 3\nup = F10\n")
        t = self.start(env={"XDG_CONFIG_HOME": config})
        t.wait_text(TITLE_PROMPT)
        t.wait_text("'sclae'")
        self.assertTrue(t.shows("line 2: up: 'F10' cannot be"))
        self.assertEqual(t.text(17, 30, 19), TITLE_PROMPT)
        t.wait_for(lambda: not t.shows("'sclae'"), timeout=15, what="the notes gone")
        self.assertTrue(t.shows(TITLE_PROMPT))
        self.assertFalse(t.shows("cannot be"))
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        # Standard error had them too, once, and shows them when the terminal is given back.
        self.assertGivenBack(t)
        self.assertEqual(t.raw.count(b"vurek.conf line 1: no setting is called 'sclae'"), 1)
        self.assertTrue(t.shows("'sclae'"))

    def test_the_terminal_is_the_default_without_a_display(self):
        self.terminal = Terminal([VUREK], 25, 80, cwd=self.folder, before=PROMPT + "\r\n")
        t = self.terminal
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def test_colours_by_the_terminal_entry(self):
        # TERM decides, with COLORTERM only where the entry has 256 colours and no GNU screen
        # is between: 256-colour codes inside GNU screen, 8 and bold on the Linux console,
        # nothing but inverse video on a VT100.
        cases = (
            ({"TERM": "screen.xterm-256color", "STY": "4321.pts-1.host"},
             lambda codes: {38, 48} <= codes and self.assertNotIn(b"38;2;", t.raw) is None),
            ({"TERM": "linux"}, lambda codes: codes <= {0, 1, 7, 22, 27} | set(range(30, 48))
             and 1 in codes),
            ({"TERM": "vt100"}, lambda codes: codes <= {0, 7}),
        )
        for env, check in cases:
            with self.subTest(term=env["TERM"]):
                t = self.start(env=env)
                t.wait_text(TITLE_PROMPT)
                t.pump(0.5)
                codes = sgr_codes(t.raw)
                self.assertTrue(check(codes), sorted(codes))
                if env["TERM"] != "screen.xterm-256color":
                    self.assertNotIn(b"\x1b[?1049h", t.raw)  # no alternate screen: cleared
                t.send("\x03")
                self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
                self.assertTrue(t.text(1).strip() == "" or t.text(1).startswith(PROMPT))
                self.assertFalse(t.shows(TITLE_PROMPT), "the game's picture left behind")
                t.close()
                self.terminal = None

    def test_terminals_that_cannot_play_are_refused_before_anything_is_sent(self):
        for term in ("dumb", None, "lpr"):
            with self.subTest(term=term):
                t = self.start(env={"TERM": term})
                status = t.wait_exit()
                self.assertEqual(os.WEXITSTATUS(status), 2)
                self.assertNotIn(b"\x1b", t.raw)
                self.assertTrue(t.shows("vurek: "), t.lines())
                self.assertIn("TERM", t.text(2) + t.text(3))
                t.close()
                self.terminal = None

    def test_an_unknown_terminal_plays_as_xterm_with_a_warning(self):
        t = self.start(env={"TERM": "no-such-term"})
        t.wait_text(TITLE_PROMPT)
        self.assertEqual(t.cell(1, 1).bg, BLUE_GREY)  # COLORTERM as before
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)
        warnings = [line for line in t.lines() if "no-such-term" in line]
        self.assertLessEqual(len(warnings[0].rstrip()) if warnings else 0, 80)
        self.assertEqual(len(warnings), 1, t.lines())
        self.assertIn("xterm-256color", warnings[0])

    def start_in_locale(self, locale, encoding, *arguments, installed=True):
        environment = {"LC_ALL": locale, "COLORTERM": "truecolor",
                       "LOCPATH": Locales.path() if installed else None}
        self.terminal = Terminal([VUREK, "--terminal", *arguments], 25, 80, env=environment,
                                 cwd=self.folder, before=PROMPT + "\r\n", encoding=encoding)
        return self.terminal

    def assertOnlyPrintable(self, raw, encoding):
        for byte in set(text_bytes(raw)):
            if byte == 7:
                continue  # the bell
            character = bytes([byte]).decode(encoding)
            self.assertTrue(character.isprintable(), "sent %#x, not printable in %s" %
                            (byte, encoding))

    def test_a_koi8_r_locale(self):
        t = self.start_in_locale("ru_RU.KOI8-R", "koi8_r")
        t.wait_text(TITLE_PROMPT)
        self.assertEqual(t.text(14, 24, 26), "Игра про вурека и кроликов")
        self.assertEqual(t.text(6, 25, 4), "████")
        # A key typed in KOI8-R is a key (a letter byte alone is no UTF-8).
        t.send("ж".encode("koi8_r"))
        t.wait_text("6 >    4 <    8 ^    2 v")
        self.assertOnlyPrintable(t.raw, "koi8_r")
        t.send("\x03x")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)
        t.close()

        # Where the locale is not installed, its name says the set all the same.
        t = self.start_in_locale("ru_RU.KOI8-R", "koi8_r", installed=False)
        t.wait_text(TITLE_PROMPT)
        self.assertOnlyPrintable(t.raw, "koi8_r")
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)

    def test_an_iso_8859_5_locale_and_one_without_cyrillic(self):
        # ISO-8859-5: the letters, the walls from the terminal's line-drawing set, and never a
        # byte of 80h-9Fh (control characters there).
        t = self.start_in_locale("ru_RU.ISO-8859-5", "iso8859_5")
        t.wait_text(TITLE_PROMPT)
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: t.text(1) == "▒" * 80, what="the top wall in line drawing")
        t.wait_for(lambda: "@" in "".join(t.lines()[1:21]), what="the rabbit")
        self.assertOnlyPrintable(t.raw, "iso8859_5")
        t.send("\x03")  # F10 may come before play has armed it; Ctrl+Break ends play always
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)
        t.close()

        # ISO-8859-1 has no Cyrillic: Latin letters, and a note once the terminal is back.
        t = self.start_in_locale("en_US.ISO-8859-1", "latin_1")
        t.wait_text("NAJMI LUBUU KLAVIWU")
        self.assertOnlyPrintable(t.raw, "latin_1")
        t.send("\x03")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)
        notes = [line for line in t.lines() if "Latin" in line]
        self.assertEqual(len(notes), 1, t.lines())
        self.assertIn("ISO-8859-1", notes[0])

    def test_ctrl_z_under_a_job_control_shell_and_fg(self):
        self.terminal = t = Terminal(["/bin/bash", "--norc", "--noprofile", "-i"], 25, 80,
                                     env={"PS1": "$ ", "COLORTERM": "truecolor"},
                                     cwd=self.folder)
        t.wait_text("$")
        t.send("%s --terminal\r" % shlex.quote(VUREK))
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        [game] = processes_in(self.folder, VUREK)
        t.send("\x1a")
        t.wait_for(lambda: not t.screen.on_alternate, what="the shell's screen")
        t.wait_for(lambda: process_state(game) == "T", what="the game stopped")
        t.wait_text("Stopped")
        self.assertFalse(t.shows("▓▓▓▓"))
        time.sleep(1)
        t.send("fg\r")
        # Back, drawn anew, and paused until a key.
        t.wait_for(lambda: t.screen.on_alternate, what="the game's screen again")
        t.wait_text(PAUSE_BAND)
        self.assertEqual(t.text(1), "▓" * 80)
        self.assertNotEqual(process_state(game), "T")
        self.assertStands(t, 1)
        before = t.lines()
        t.send(" ")
        t.wait_for(lambda: not t.shows(PAUSE_BAND) and t.lines() != before,
                   what="the snake moving on")
        t.send(F10)
        t.wait_for(lambda: not t.screen.on_alternate and not processes_in(self.folder, VUREK),
                   what="the game's end")
        t.send("exit\r")
        t.wait_exit()

    def test_sigstop_and_sigcont_from_outside_under_a_job_control_shell(self):
        # Stopped and continued from outside, the game is in the background: it draws nothing
        # and reads nothing there (it stops, as a job that cannot run there), and takes the
        # terminal back at "fg", paused.
        self.terminal = t = Terminal(["/bin/bash", "--norc", "--noprofile", "-i"], 25, 80,
                                     env={"PS1": "$ ", "COLORTERM": "truecolor"},
                                     cwd=self.folder)
        t.wait_text("$")
        t.send("%s --terminal\r" % shlex.quote(VUREK))
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ")
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        [game] = processes_in(self.folder, VUREK)
        os.kill(game, signal.SIGSTOP)
        t.wait_for(lambda: process_state(game) == "T", what="the game stopped")
        t.wait_text("Stopped")
        t.pump(0.5)
        received = t.received
        os.kill(game, signal.SIGCONT)
        t.pump(2.0)
        self.assertEqual(t.received, received, "the game drew in the background")
        t.send("fg\r")
        t.wait_text(PAUSE_BAND)
        self.assertEqual(t.text(1), "▓" * 80)
        mode = termios.tcgetattr(t.slave)
        self.assertEqual(mode[3] & (termios.ICANON | termios.ECHO), 0, "not in raw mode")
        self.assertStands(t, 1)
        before = t.lines()
        t.send(" ")
        t.wait_for(lambda: not t.shows(PAUSE_BAND) and t.lines() != before,
                   what="the snake moving on")
        t.send(F10)
        t.wait_for(lambda: not t.screen.on_alternate and not processes_in(self.folder, VUREK),
                   what="the game's end")
        t.send("exit\r")
        t.wait_exit()

    def test_ctrl_z_and_sigtstp_in_a_session_of_its_own_keep_the_terminal(self):
        # Started straight by the terminal, the game leads its session: nothing could continue
        # it, so it does not stop; Ctrl+Z pauses and says why, and the terminal stays the game's.
        t = self.start_class_9()
        t.send("\x1a")
        t.wait_text(PAUSE_BAND)
        self.assertEqual(t.text(PAUSE_ROW + 1).strip(), "Ctrl+Z: остановить игру здесь нельзя")
        os.kill(t.pid, signal.SIGTSTP)
        self.assertStands(t, 1)
        self.assertTrue(t.screen.on_alternate)
        self.assertFalse(t.mode()[0] & termios.ICANON)
        self.assertNotEqual(process_state(t.pid), "T")
        before = t.lines()
        t.send(" ")
        t.wait_for(lambda: not t.shows(PAUSE_BAND) and not t.shows("Ctrl+Z:") and
                   t.lines() != before, what="the snake moving on")
        # A SIGTSTP while the game plays is ignored as well.
        os.kill(t.pid, signal.SIGTSTP)
        t.pump(0.5)
        self.assertFalse(t.shows(PAUSE_BAND))
        self.assertNotEqual(process_state(t.pid), "T")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def fill_the_terminal(self, t):
        """Stops reading and makes the game draw everything anew until the terminal is full."""
        last, steady = -1, 0
        end = time.monotonic() + 20
        size = 0
        while steady < 4 and time.monotonic() < end:
            size = 1 - size
            t._set_size(25 + size, 80 + size)
            time.sleep(0.2)
            pending = pending_bytes(t.master)
            steady = steady + 1 if pending == last else 0
            last = pending
        self.assertEqual(steady, 4, "the terminal never filled up")
        t._set_size(25, 80)

    def test_sigterm_while_the_terminal_reads_nothing(self):
        t = self.start()
        t.wait_text(TITLE_PROMPT)
        self.fill_the_terminal(t)
        os.kill(t.pid, signal.SIGTERM)
        end = time.monotonic() + 1.5
        while not t.exited() and time.monotonic() < end:
            time.sleep(0.02)
        self.assertTrue(t.exited(), "SIGTERM not acted on while the terminal reads nothing")
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 128 + signal.SIGTERM)

    def test_a_terminal_that_reads_nothing_pauses_the_game(self):
        # Play goes on while the terminal is read; held for 3 s unread, the snake stands, and
        # once the terminal reads again the game stays paused until a key.
        t = self.start_class_9()
        self.fill_the_terminal(t)
        time.sleep(3)
        t.wait_text(PAUSE_BAND)
        self.assertStands(t, 1.5)
        row = next(r for r in range(2, 22) if "O" in t.text(r))
        head = t.text(row).rindex("O")
        t.send(" ")
        t.wait_for(lambda: not t.shows(PAUSE_BAND) and "O" in t.text(row) and
                   t.text(row).rindex("O") > head, what="the snake moving on")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def snake_head(self, t):
        """The row of the snake going right, and its head's column there."""
        row = next(r for r in range(2, 22) if "O" in t.text(r))
        return row, t.text(row).rindex("O") + 1

    def test_a_terminal_that_stops_reading_in_play_pauses_within_seconds(self):
        # Class 9 writes about 100 bytes a second, far from filling the pseudo-terminal. A
        # terminal that answers the game's status requests stops reading (and so answering) for
        # 4 s: the game pauses about 2 s after it stopped, not 4 s of play later. Its answers
        # are no keys: the pause stands while it reads and answers again.
        t = self.start_class_9(answer_after=0)
        row, start = self.snake_head(t)
        t.pump(2)
        self.assertGreater(t.screen.requests, 0, "the game asked nothing")
        self.assertEqual(self.snake_head(t)[0], row)
        before = self.snake_head(t)[1]
        cells_a_second = (before - start) / 2
        self.assertGreater(cells_a_second, 1)
        time.sleep(4)
        t.wait_text(PAUSE_BAND, timeout=1)
        requests = t.screen.requests
        self.assertStands(t, 1.5)
        after = self.snake_head(t)[1]
        self.assertLessEqual(after - before, 3 * cells_a_second + 1,
                             "the snake went %d cells (%.1f a second) while the terminal read "
                             "nothing" % (after - before, cells_a_second))
        t.send(" ")
        t.wait_for(lambda: not t.shows(PAUSE_BAND) and self.snake_head(t)[1] > after,
                   what="the snake moving on")
        self.assertGreater(t.screen.requests, requests, "no request after the pause")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)

    def test_a_terminal_that_reads_is_not_paused_by_answers_it_never_gives_or_gives_late(self):
        # pyte as it comes answers no status request: the game asks once and plays on. Over a
        # link whose round trip is 2.5 s the answers come late, but they come: a slow link that
        # moves is no stalled one.
        for answer_after, asked in ((None, lambda n: n == 1), (2.5, lambda n: n >= 3)):
            with self.subTest(answer_after=answer_after):
                t = self.start_class_9(answer_after=answer_after)
                start = self.snake_head(t)[1]
                end = time.monotonic() + 6
                while time.monotonic() < end:
                    t.pump(0.05)
                    self.assertFalse(t.shows(PAUSE_BAND), "paused though the terminal reads")
                self.assertTrue(asked(t.screen.requests), t.screen.requests)
                self.assertGreater(self.snake_head(t)[1], start + 10)
                t.send(F10)
                self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
                self.assertGivenBack(t)
                t.close()
                self.terminal = None

    def test_the_last_answer_does_not_reach_the_shell(self):
        # The game ends just after it asked, the answer still on its way (0.3 s): it waits for
        # it, so that the shell after it does not read it as typed.
        self.terminal = t = Terminal(
            ["/bin/sh", "-c", '"$0" --terminal; exec sleep 30', VUREK],
            env={"COLORTERM": "truecolor",
                 "XDG_STATE_HOME": tempfile.mkdtemp(prefix="state-", dir=self.folder)},
            cwd=self.folder, answer_after=0.3)
        t.wait_text(TITLE_PROMPT)
        requests = t.screen.requests
        t.wait_for(lambda: t.screen.requests > requests, what="a status request")
        t.send("\x03")
        t.wait_for(lambda: not t.screen.on_alternate and not processes_in(self.folder, VUREK),
                   what="the game's end")
        t.pump(0.5)
        self.assertEqual(t.due, [])
        # What the shell would read next.
        mode = termios.tcgetattr(t.slave)
        mode[3] &= ~termios.ICANON
        mode[6][termios.VMIN], mode[6][termios.VTIME] = 0, 0
        termios.tcsetattr(t.slave, termios.TCSANOW, mode)
        self.assertEqual(os.read(t.slave, 100), b"", "the answer is left for the shell")

    def test_tmux_after_a_resize_gives_the_shells_screen_back(self):
        if not shutil.which("tmux"):
            self.skipTest("no tmux")
        folder = tempfile.mkdtemp(prefix="terminal-tmux-")
        self.addCleanup(shutil.rmtree, folder, True)
        socket_path = os.path.join(folder, "socket")
        env = dict(os.environ, LC_ALL="C.UTF-8", COLORTERM="truecolor")
        env.pop("TMUX", None)

        def tmux(*arguments):
            return subprocess.run(["tmux", "-S", socket_path, "-f", "/dev/null", *arguments],
                                  env=env, check=True, capture_output=True,
                                  text=True).stdout

        tmux("new-session", "-d", "-s", "play", "-x", "100", "-y", "30", "-c", self.folder,
             "/bin/bash --norc --noprofile -i")
        self.addCleanup(lambda: subprocess.run(["tmux", "-S", socket_path, "kill-server"],
                                               capture_output=True))

        def screen():
            return tmux("capture-pane", "-p", "-t", "play")

        def wait(predicate, what):
            end = time.monotonic() + 15
            while not predicate(screen()):
                if time.monotonic() > end:
                    raise AssertionError("timed out waiting for %s:\n%s" % (what, screen()))
                time.sleep(0.05)

        tmux("send-keys", "-t", "play", "clear; echo shell-line-1; echo shell-line-2", "Enter")
        wait(lambda text: "shell-line-2\n" in text, "the shell")
        before = screen()
        tmux("send-keys", "-t", "play", "%s --terminal" % shlex.quote(VUREK), "Enter")
        wait(lambda text: TITLE_PROMPT in text, "the title")
        tmux("resize-window", "-t", "play", "-x", "110", "-y", "35")
        time.sleep(0.5)
        wait(lambda text: TITLE_PROMPT in text, "the title after the resize")
        tmux("send-keys", "-t", "play", "C-c")
        wait(lambda text: TITLE_PROMPT not in text and "█" not in text, "the shell's screen")
        time.sleep(0.3)
        after = screen()
        self.assertNotIn("█", after)
        self.assertTrue(after.startswith(before.rstrip("\n").rsplit("\n", 1)[0]), after)

    def test_inside_gnu_screen(self):
        if not shutil.which("screen"):
            self.skipTest("no GNU screen (Debian's screen)")
        screendir = tempfile.mkdtemp(prefix="terminal-screen-")
        os.chmod(screendir, 0o700)
        self.addCleanup(shutil.rmtree, screendir, True)
        # The outer terminal says it has 24-bit colour; GNU screen 4 passes 256 colours.
        t = self.terminal = Terminal(["/usr/bin/screen", "-U", VUREK, "--terminal"], 25, 80,
                                     env={"COLORTERM": "truecolor", "SCREENDIR": screendir,
                                          "LC_ALL": "C.UTF-8"}, cwd=self.folder)
        t.wait_text(TITLE_PROMPT, timeout=15)
        self.assertEqual(t.text(17, 30, 19), TITLE_PROMPT)
        self.assertEqual(t.cell(1, 1).bg, "afafff")
        self.assertEqual(t.cell(17, 30).fg, "ff5f5f")
        t.send("\x03")
        t.wait_exit()

    def test_over_ssh_a_link_that_stalls_or_drops(self):
        # Its own server on a free port; the system's, if any, is not used. The test tools
        # install openssh-server only where this test is asked for (VUREK_SSH_TEST=1, as CI
        # sets it), since installing it starts and enables the system's SSH server.
        if not os.path.exists("/usr/sbin/sshd"):
            why = ("no SSH server: Debian's openssh-server is not installed (VUREK_SSH_TEST=1 "
                   "tools/install-deps.sh test installs it)")
            if os.environ.get("VUREK_SSH_TEST") == "1":
                self.fail(why + ", and VUREK_SSH_TEST=1 asks for the test")
            self.skipTest(why)
        if os.getuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        elif not os.path.isdir("/run/sshd"):
            self.skipTest("the SSH server needs /run/sshd")
        why = pty_cannot_be_given()
        if why:
            self.skipTest(why)
        keys = tempfile.mkdtemp(prefix="terminal-ssh-")
        self.addCleanup(shutil.rmtree, keys, True)
        server = SshServer(keys)
        self.addCleanup(server.stop)
        # The runs are kept apart from the home's: a run cut in play is offered at the next start.
        remote = "cd %s && COLORTERM=truecolor XDG_STATE_HOME=%s exec %s --terminal" % (
            shlex.quote(self.folder), shlex.quote(os.path.join(keys, "state")),
            shlex.quote(VUREK))

        # A game over the link, then F10: ssh ends with the game's status.
        t = self.terminal = Terminal(server.command(remote), before=PROMPT + "\r\n")
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ", timeout=20)
        self.assertEqual(t.cell(17, 30).bg, BLUE_GREY)
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        self.assertEqual(t.text(22), "▓" * 80)
        t.send(DOWN)
        t.wait_for(lambda: "O" in t.text(12), what="the snake going down")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)
        t.close()

        # The terminal at the far end stops reading (as when the link stalls): the bytes wait in
        # the link's buffers, where the game cannot see them, but the status request waits with
        # them: the game pauses as it does locally.
        t = self.terminal = Terminal(server.command(remote), before=PROMPT + "\r\n",
                                     answer_after=0)
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ", timeout=20)
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("9")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        t.pump(1)
        self.assertGreater(t.screen.requests, 0, "the game asked nothing")
        time.sleep(4)
        t.wait_text(PAUSE_BAND, timeout=1)
        self.assertStands(t, 1)
        t.send(" ")
        t.wait_for(lambda: not t.shows(PAUSE_BAND), what="the band gone")
        t.send(F10)
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)
        t.close()

        # The link drops in the middle of play: the game ends, and the record stays as it was.
        t = self.terminal = Terminal(server.command(remote))
        t.wait_text("НАЖМИ ЛЮБУЮ КЛАВИШУ", timeout=20)
        t.send("a")
        t.wait_text("ВАШ КЛАСС (1-9)-->")
        t.send("5")
        t.wait_for(lambda: "O" in t.text(10), what="the snake")
        games = processes_in(self.folder, VUREK)
        self.assertEqual(len(games), 1)
        os.kill(t.pid, signal.SIGKILL)
        end = time.monotonic() + 10
        while processes_in(self.folder, VUREK) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual(processes_in(self.folder, VUREK), [], "the game outlived its link")
        self.assertEqual(sorted(os.listdir(self.folder)), ["vurek.ini"])
        with open(os.path.join(self.folder, "vurek.ini"), "rb") as record:
            self.assertEqual(record.read(), RECORD)

    def test_mute_rings_no_bell(self):
        # The same meal as above, then the results screen.
        script = "ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\nsteps 5\nidle\n"
        with open(os.path.join(self.folder, "meal.script"), "w") as out:
            out.write(script)
        t = self.start("--replay", "meal.script", "--speed", "400", "--mute")
        t.wait_text("Ваше имя:", timeout=20)
        t.pump(0.3)
        self.assertEqual(t.screen.bells, 0)
        t.send("\x03")  # Ctrl+Break ends the name entry's wait at once
        self.assertEqual(os.WEXITSTATUS(t.wait_exit()), 0)
        self.assertGivenBack(t)


if __name__ == "__main__":
    VUREK = os.path.abspath(sys.argv.pop(1))
    result = unittest.main(exit=False).result
    for test, reason in result.skipped:
        print("skipped %s: %s" % (test.id(), reason))
    if not result.wasSuccessful():
        sys.exit(1)
    # 77: ctest counts the case as skipped (SKIP_RETURN_CODE), not passed.
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)
