#!/usr/bin/python3
"""An XSETTINGS manager that sets only the desktop's font resolution (Xft/DPI), as a desktop's
settings daemon does for its large-text switch.

    xsettings.py DPI     owns the screen's XSETTINGS selection with Xft/DPI = DPI; each further
                         DPI read from a line of stdin replaces it; ends when stdin ends

Prints "ready" once the first value is set and "set DPI" after each change. Uses libX11 through
ctypes; DISPLAY names the display."""
import ctypes
import struct
import sys

from x11_lib import Atom, Window, XEvent, x11


x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XRootWindow.restype = Window
x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreateSimpleWindow.restype = Window
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                ctypes.c_int]
x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, Atom, Window, ctypes.c_ulong]
x11.XGetSelectionOwner.restype = Window
x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
PROP_MODE_REPLACE = 0


def settings(serial, dpi):
    """The _XSETTINGS_SETTINGS bytes: one integer setting, Xft/DPI in 1024ths of a dot per inch."""
    name = b"Xft/DPI"
    padded = name + b"\0" * (-len(name) % 4)
    return (struct.pack("<B3xII", 0, serial, 1) + struct.pack("<BxH", 0, len(name)) + padded
            + struct.pack("<Ii", serial, round(dpi * 1024)))


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xsettings.py: cannot open the display")
    screen = x11.XDefaultScreen(display)
    root = x11.XRootWindow(display, screen)
    window = x11.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    selection = x11.XInternAtom(display, b"_XSETTINGS_S%d" % screen, 0)
    prop = x11.XInternAtom(display, b"_XSETTINGS_SETTINGS", 0)

    def publish(serial, dpi):
        data = settings(serial, dpi)
        x11.XChangeProperty(display, window, prop, prop, 8, PROP_MODE_REPLACE, data, len(data))
        x11.XSync(display, 0)

    serial = 0
    publish(serial, float(sys.argv[1]))
    x11.XSetSelectionOwner(display, selection, window, 0)
    if x11.XGetSelectionOwner(display, selection) != window:
        sys.exit("xsettings.py: another manager holds the selection")
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = root
    event.xclient.message_type = x11.XInternAtom(display, b"MANAGER", 0)
    event.xclient.format = 32
    event.xclient.data[:] = [0, selection, window, 0, 0]
    x11.XSendEvent(display, root, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
    x11.XSync(display, 0)
    print("ready", flush=True)
    for line in sys.stdin:
        if line.strip():
            serial += 1
            publish(serial, float(line))
            print("set", line.strip(), flush=True)


if __name__ == "__main__":
    main()
