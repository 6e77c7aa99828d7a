"""The game under a pseudo-terminal, read through a terminal emulator (pyte): start it in a
terminal of a given size, type keys, read the cells and their colours, resize, and see what it
leaves behind."""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time

import pyte
import pyte.modes


class Screen(pyte.Screen):
    """pyte's screen with the alternate screen (mode 1049), a count of bells, and the answers to
    the status requests (CSI 5 n) it has read, for the terminal to send back where it answers."""

    ALTERNATE = 1049 << 5

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.bells = 0
        self.saved = None
        self.answers = []
        self.requests = 0

    def write_process_input(self, data):
        self.answers.append(data)

    def report_device_status(self, mode):
        if mode == 5:
            self.requests += 1
        super().report_device_status(mode)

    def bell(self, *args):
        self.bells += 1

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private") and 1049 in modes and self.saved is None:
            self.saved = ({y: dict(line) for y, line in self.buffer.items()},
                          (self.cursor.x, self.cursor.y))
            self.buffer.clear()
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private") and 1049 in modes and self.saved is not None:
            buffer, (x, y) = self.saved
            self.saved = None
            self.buffer.clear()
            for row, line in buffer.items():
                self.buffer[row].update(line)
            self.cursor.x, self.cursor.y = x, y
        super().reset_mode(*modes, **kwargs)

    @property
    def on_alternate(self):
        return self.saved is not None


class Terminal:
    def __init__(self, argv, rows=25, columns=80, env=None, cwd=None, before="", user=None,
                 encoding=None, answer_after=None):
        """`env`: variables to set, None to unset one; `user`: (uid, gid) the program runs as,
        dropping root's rights before it starts; `encoding`: the terminal's single-byte
        character set (UTF-8 when none is given); `answer_after`: how many seconds after it
        reads a status request the terminal's answer reaches the program (a link's round trip;
        as in xterm, what it does not read it does not answer), None where it never answers."""
        self.rows, self.columns = rows, columns
        self.answer_after = answer_after
        self.due = []  # the answers on their way: (when, bytes)
        self.screen = Screen(columns, rows)
        self.encoding = encoding
        self.stream = pyte.Stream(self.screen) if encoding else pyte.ByteStream(self.screen)
        if encoding:
            self.stream.use_utf8 = False  # an 8-bit terminal: the line-drawing set works
        self.raw = bytearray()  # every byte the program wrote
        if before:
            self._feed(before.encode())
        self.received = 0
        self.master, self.slave = pty.openpty()
        self._set_size(rows, columns)
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        environment["TERM"] = "xterm-256color"
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        self.cooked = termios.tcgetattr(self.slave)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.close(self.master)
                # A terminal's session hangs up by default, whatever this test was started under.
                signal.signal(signal.SIGHUP, signal.SIG_DFL)
                if user:
                    os.setgroups([])
                    os.setgid(user[1])
                    os.setuid(user[0])
                if cwd:
                    os.chdir(cwd)
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        self.status = None

    def _set_size(self, rows, columns):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def resize(self, rows, columns):
        self.rows, self.columns = rows, columns
        self.screen.resize(rows, columns)
        self._set_size(rows, columns)  # the kernel sends SIGWINCH

    def pump(self, seconds=0.0):
        """Reads what the program writes for up to `seconds` (at least once); whether anything
        came."""
        end = time.monotonic() + seconds
        got = False
        while True:
            self._answer()
            timeout = max(0.0, min([end] + [due for due, _ in self.due]) - time.monotonic())
            ready, _, _ = select.select([self.master], [], [], timeout)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                if not data:
                    return got
                got = True
                self.received += len(data)
                self.raw += data
                self._feed(data)
            if time.monotonic() >= end:
                return got

    def _feed(self, data):
        self.stream.feed(data.decode(self.encoding) if self.encoding else data)
        answers, self.screen.answers = self.screen.answers, []
        if self.answer_after is not None and hasattr(self, "master"):
            self.due += [(time.monotonic() + self.answer_after, a) for a in answers]
            self._answer()

    def _answer(self):
        while self.due and self.due[0][0] <= time.monotonic():
            self.send(self.due.pop(0)[1])

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        os.write(self.master, data)

    def text(self, row, column=1, length=None):
        """The characters from (row, column), both from 1."""
        line = self.screen.buffer[row - 1]
        if length is None:
            length = self.columns - column + 1
        return "".join(line[x].data for x in range(column - 1, column - 1 + length))

    def cell(self, row, column):
        return self.screen.buffer[row - 1][column - 1]

    def lines(self):
        return [self.text(row) for row in range(1, self.rows + 1)]

    def shows(self, text):
        return any(text in line for line in self.lines())

    def wait_for(self, predicate, timeout=10.0, what="the screen"):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return
            self.pump(0.02)
            if self.exited():
                self.pump(0.1)
                if predicate():
                    return
                break
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(self.lines())))

    def wait_text(self, text, timeout=10.0):
        self.wait_for(lambda: self.shows(text), timeout, repr(text))

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status is not None

    def wait_exit(self, timeout=10.0):
        end = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() > end:
                os.kill(self.pid, signal.SIGKILL)
                self.status = os.waitpid(self.pid, 0)[1]
                raise AssertionError("the program did not end; screen:\n" + "\n".join(self.lines()))
            self.pump(0.02)
        while self.pump(0.05):
            pass
        return self.status

    def after_given_back(self):
        """The lines the program wrote after it left the alternate screen (its standard error,
        held back while it played), without the terminal's line ends."""
        text = bytes(self.raw).rsplit(b"\x1b[?1049l", 1)[-1]
        text = re.sub(rb"\x1b\[[0-9;?]*[ -/]*[@-~]", b"", text).decode()  # what rmcup adds
        return [line for line in text.replace("\r\n", "\n").split("\n") if line]

    def mode(self):
        """The terminal's mode as the program left it: (lflag, iflag, oflag)."""
        attributes = termios.tcgetattr(self.slave)
        return attributes[3], attributes[0], attributes[1]

    def hang_up(self, timeout=10.0):
        """Closes the terminal's side, as a terminal window is closed; the program's exit status,
        or None when it is still running after `timeout`."""
        os.close(self.master)
        self.master = None
        end = time.monotonic() + timeout
        while not self.exited() and time.monotonic() < end:
            time.sleep(0.02)
        return self.status

    def close(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            self.status = os.waitpid(self.pid, 0)[1]
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)
