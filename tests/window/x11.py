"""What a window manager would do to a test's windows under Xvfb, where none
runs: the close button's request, and asking whether a window's program
answers, sent over libX11 with ctypes."""
import ctypes
import time


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


# A window that its program destroyed meanwhile answers a request with an
# error, whose default handler would end the test; the request then went
# unanswered, which is what its caller looks at.
_IGNORED = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)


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


# A program answers a window manager's ping within a second on a quiet
# machine, and within two beside busy loops while the engine copies megabytes
# of a page's text; one that lays such a text out does not answer for half a
# minute.
PING_ANSWERED_WITHIN = 3


class Pinger:
    """Asks an X window's program whether it answers, as a window manager
    does (_NET_WM_PING): the program's own event loop sends the ping back to
    the root window, whatever its web processes do."""

    def __init__(self, display_name, window):
        self.x = ctypes.CDLL("libX11.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler(_IGNORED)
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise AssertionError("cannot open display " + display_name)
        self.window = window
        self.root = x.XDefaultRootWindow(self.display)
        self.protocols = x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.ping_atom = x.XInternAtom(self.display, b"_NET_WM_PING", 0)
        x.XSelectInput(self.display, self.root, 1 << 19)  # SubstructureNotifyMask
        self.serial = 0

    def ping(self, bound, wait):
        """(seconds, answered): the seconds until the program answered, or
        until the ping was given up unanswered: after `bound` seconds, or
        once wait(seconds), which passes the time between looks, returns
        True (the run is over, and a program that is ending answers no
        ping)."""
        self.serial += 1
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = self.window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.ping_atom
        event.xclient.data[1] = self.serial
        event.xclient.data[2] = self.window
        sent = time.monotonic()
        self.x.XSendEvent(self.display, self.window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.display)
        while time.monotonic() - sent < bound:
            while self.x.XPending(self.display):
                got = _Event()
                self.x.XNextEvent(self.display, ctypes.byref(got))
                answer = got.xclient
                if (answer.type == 33 and answer.message_type == self.protocols and answer.data[0] == self.ping_atom
                        and answer.data[1] == self.serial):
                    return time.monotonic() - sent, True
            if wait(0.005):
                break
        return time.monotonic() - sent, False

    def close(self):
        self.x.XCloseDisplay(self.display)
