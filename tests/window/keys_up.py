#!/usr/bin/env python3
"""Lets go of every key the X server holds down, and prints their names.

xdotool presses and lets go of a key through the server's test extension, but when the window
closes on the press (F10 in play, Ctrl+Break, the key that closes the error report), xdotool may
fail on the release and leave the key held down in the server: the next window would then see
it held when it gets the focus, and a press of it would only repeat. The window's tests run this
before they start, so that each begins with no key held, whatever ran before on the display.

Usage: keys_up.py (DISPLAY must be set; needs libX11 and libXtst, which xdotool needs too)
"""
import ctypes
import sys


def main():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    x11.XKeycodeToKeysym.restype = ctypes.c_ulong
    x11.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
    x11.XKeysymToString.restype = ctypes.c_char_p
    x11.XKeysymToString.argtypes = [ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        print("keys_up.py: cannot open the X display", file=sys.stderr)
        return 1
    keymap = ctypes.create_string_buffer(32)
    x11.XQueryKeymap(display, keymap)
    held = [byte * 8 + bit for byte in range(32) for bit in range(8)
            if keymap.raw[byte] >> bit & 1]
    for keycode in held:
        xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
    x11.XSync(display, 0)
    if held:
        names = [(x11.XKeysymToString(x11.XKeycodeToKeysym(display, code, 0)) or b"?").decode()
                 for code in held]
        print("let go of the keys held down: " + " ".join(names))
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
