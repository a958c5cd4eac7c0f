#!/usr/bin/env python3
"""Sends key presses to a window of the X display ($DISPLAY), found by its
title, as the window's own key events:
    x_keys.py TITLE STEP...
where a STEP is down:KEY, up:KEY, tap:KEY or wait:SECONDS, and KEY an X key
name (Right, Left, Return, ...). Waits up to 30 seconds for the window. Uses
libX11 through ctypes, so it needs nothing beyond Python's standard library."""

import ctypes
import sys
import time

KEY_PRESS, KEY_RELEASE = 2, 3
KEY_PRESS_MASK, KEY_RELEASE_MASK = 1, 2


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                ("state", ctypes.c_uint), ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("xkey", XKeyEvent), ("pad", ctypes.c_long * 24)]


def load():
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return x


def find(x, display, window, title):
    name = ctypes.c_char_p()
    if x.XFetchName(display, window, ctypes.byref(name)) and name.value is not None:
        match = name.value.decode("utf-8", "replace") == title
        x.XFree(name)
        if match:
            return window
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    found = 0
    if x.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                    ctypes.byref(count)):
        for i in range(count.value):
            found = find(x, display, children[i], title)
            if found:
                break
        if children:
            x.XFree(children)
    return found


def send(x, display, window, key, down):
    event = XEvent()
    event.xkey.type = KEY_PRESS if down else KEY_RELEASE
    event.xkey.display = display
    event.xkey.window = window
    event.xkey.root = x.XDefaultRootWindow(display)
    event.xkey.same_screen = 1
    event.xkey.keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(key.encode()))
    x.XSendEvent(display, window, 1, KEY_PRESS_MASK if down else KEY_RELEASE_MASK, ctypes.byref(event))
    x.XSync(display, 0)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    x = load()
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    window = 0
    deadline = time.time() + 30
    while not window and time.time() < deadline:
        window = find(x, display, x.XDefaultRootWindow(display), sys.argv[1])
        if not window:
            time.sleep(0.1)
    if not window:
        sys.exit("no window named %s" % sys.argv[1])
    x.XSetInputFocus(display, window, 2, 0)  # RevertToParent, CurrentTime
    for step in sys.argv[2:]:
        kind, _, arg = step.partition(":")
        if kind == "wait":
            time.sleep(float(arg))
        elif kind in ("down", "up"):
            send(x, display, window, arg, kind == "down")
        elif kind == "tap":
            send(x, display, window, arg, True)
            time.sleep(0.2)
            send(x, display, window, arg, False)
        else:
            sys.exit("unknown step %s" % step)


if __name__ == "__main__":
    main()
