"""What a window manager would do to a test's windows under Xvfb, where none
runs: the close button's request, sent over libX11 with ctypes."""
import ctypes


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(display_name, window):
    """What a window's close button does: WM_DELETE_WINDOW to the X window
    `window` on display `display_name` (":7")."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise AssertionError("cannot open display " + display_name)
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)



class Pinger:
    """What a window manager asks to learn whether a program still answers:
    _NET_WM_PING to an X window, which the program's main loop sends back to
    the root window. One connection to the display for every ping, so a ping
    waits for the program alone."""

    def __init__(self, display_name):
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_Event)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise AssertionError("cannot open display " + display_name)
        # The answer goes to the root window: SubstructureNotifyMask hears it.
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), 1 << 19)
        self.protocols = x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.net_wm_ping = x.XInternAtom(self.display, b"_NET_WM_PING", 0)
        self.stamp = 0

    def ping(self, window, seconds):
        """True when the program of the X window `window` answered within
        `seconds`."""
        import select
        import time

        x = self.x
        self.stamp += 1
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.net_wm_ping
        event.xclient.data[1] = self.stamp
        event.xclient.data[2] = window
        x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        x.XFlush(self.display)
        until = time.monotonic() + seconds
        while True:
            while x.XPending(self.display):
                got = _Event()
                x.XNextEvent(self.display, ctypes.byref(got))
                c = got.xclient
                if c.type == 33 and c.message_type == self.protocols and c.data[0] == self.net_wm_ping \
                        and c.data[1] == self.stamp:
                    return True
            left = until - time.monotonic()
            if left <= 0:
                return False
            select.select([x.XConnectionNumber(self.display)], [], [], left)

    def close(self):
        self.x.XCloseDisplay(self.display)
