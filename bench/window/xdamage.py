"""Times from a key press to the window's next drawing, as the X server sees them: the key is
sent through the XTEST extension and the drawing noticed through the DAMAGE extension, with the
system's X libraries loaded through ctypes (libx11-6, libxdamage1, libxtst6)."""
import ctypes
import select
import time

_x11 = ctypes.CDLL("libX11.so.6")
_damage = ctypes.CDLL("libXdamage.so.1")
_xtest = ctypes.CDLL("libXtst.so.6")

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
_damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_damage.XDamageCreate.restype = ctypes.c_ulong
_xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

_REPORT_RAW_RECTANGLES = 0
_DAMAGE_NOTIFY = 0


class WindowDrawing:
    """Watches one window's drawing (window: its X id, as a number or a string)."""

    def __init__(self, window):
        self._display = _x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display")
        events, errors = ctypes.c_int(), ctypes.c_int()
        if not _damage.XDamageQueryExtension(self._display, ctypes.byref(events),
                                             ctypes.byref(errors)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._notify = events.value + _DAMAGE_NOTIFY
        _damage.XDamageCreate(self._display, int(window), _REPORT_RAW_RECTANGLES)
        _x11.XSync(self._display, 0)
        self._event = ctypes.create_string_buffer(192)  # an XEvent
        self._fd = _x11.XConnectionNumber(self._display)

    def close(self):
        _x11.XCloseDisplay(self._display)

    def _drain(self):
        """Takes the events that have come; whether the window was drawn on."""
        drawn = False
        while _x11.XPending(self._display):
            _x11.XNextEvent(self._display, self._event)
            drawn = drawn or ctypes.c_int.from_buffer(self._event).value == self._notify
        return drawn

    def next_drawing(self, timeout):
        """The monotonic time of the window's next drawing, or None within `timeout` seconds."""
        end = time.monotonic() + timeout
        while True:
            if self._drain():
                return time.monotonic()
            left = end - time.monotonic()
            if left <= 0:
                return None
            select.select([self._fd], [], [], left)

    def quiet_for(self, seconds, timeout):
        """Waits until the window has not been drawn on for `seconds`; False after `timeout`."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.next_drawing(seconds) is None:
                return True
        return False

    def _key(self, name, down):
        code = _x11.XKeysymToKeycode(self._display, _x11.XStringToKeysym(name.encode()))
        _xtest.XTestFakeKeyEvent(self._display, code, 1 if down else 0, 0)
        _x11.XFlush(self._display)

    def press_to_drawing(self, name, timeout=1.0):
        """Presses and releases a key (an X keysym name); seconds from the press to the window's
        next drawing, or None when none came within `timeout`."""
        _x11.XSync(self._display, 0)
        self._drain()
        start = time.monotonic()
        self._key(name, True)
        drawn = self.next_drawing(timeout)
        self._key(name, False)
        return None if drawn is None else drawn - start
