"""X plumbing of the end-to-end cases: a private Xvfb, xdotool input,
screenshots, the window close a window manager would send, and the native
message boxes.

Standard library only; the X tools come from Debian (xvfb, xdotool,
imagemagick). Every wait has a time limit so a broken editor cannot hang a run.
"""

import ctypes
import os
import re
import select
import signal
import subprocess
import time

SCREEN = "1280x1024x24"
STEP_PAUSE = 0.3  # a person's pace: each step is handled and drawn before the next
MOTION_PAUSE = 0.08  # between the cell steps of a drag: one motion event per cell
WHEEL_UP = 4  # X pointer buttons that the wheel turns into
WHEEL_DOWN = 5
TOOL_TIMEOUT = 10.0


class HarnessError(Exception):
    """A step of the harness itself could not be done in time."""




def run_tool(args, env, timeout=TOOL_TIMEOUT, check=True, capture=True):
    try:
        result = subprocess.run(
            args,
            env=env,
            stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            timeout=timeout,
            check=False,
        )
    except subprocess.TimeoutExpired as exc:
        raise HarnessError(f"{args[0]} took longer than {timeout} s: {args}") from exc
    if check and result.returncode != 0:
        raise HarnessError(f"{args} failed ({result.returncode}): {result.stderr!r}")
    return result


def stop_process(proc, grace=3.0):
    """Ends a process that this harness started, and its own children."""
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


class Xvfb:
    """A virtual X server on a display number that it picks itself."""

    def __init__(self, screen=SCREEN):
        self.screen = screen
        self.proc = None
        self.display = None

    def start(self, timeout=TOOL_TIMEOUT):
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                 "-nolisten", "tcp", "-noreset", "-br"],
                pass_fds=(write_end,),
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                start_new_session=True,
            )
            os.close(write_end)
            write_end = -1
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report its display number")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise HarnessError("Xvfb ended before reporting its display number")
                number += chunk
            self.display = ":" + number.decode().strip()
        except HarnessError:
            # A server that never said where it is would otherwise outlive the run.
            self.stop()
            raise
        finally:
            if write_end >= 0:
                os.close(write_end)
            os.close(read_end)
        return self

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("XAUTHORITY", None)
        return env

    def stop(self):
        stop_process(self.proc)
        self.proc = None


class Screenshot:
    """The whole X screen as RGB pixels."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if match is None or match.group(3) != b"255":
            raise HarnessError("screenshot is not an 8-bit PPM")
        self.width = int(match.group(1))
        self.height = int(match.group(2))
        self.data = ppm[match.end():]
        self.ppm = ppm

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.data[offset:offset + 3])

    def any_pixel_not(self, colour, left, top, width, height, step=8):
        """True when some sampled pixel of the area differs from colour."""
        for y in range(top, min(top + height, self.height), step):
            for x in range(left, min(left + width, self.width), step):
                if self.pixel(x, y) != colour:
                    return True
        return False

    def area(self, left, top, width, height):
        """The pixels of a rectangle, row by row, as bytes."""
        rows = []
        for y in range(top, top + height):
            offset = 3 * (y * self.width + left)
            rows.append(self.data[offset:offset + 3 * width])
        return b"".join(rows)

    def save(self, path):
        with open(path, "wb") as out:
            out.write(self.ppm)


class XClient:
    """Windows, input and message boxes on one Xvfb, in a window's pixels.

    window is the window that input goes to unless told otherwise, origin its
    top-left corner on the screen.
    """

    def __init__(self, xvfb):
        self.xvfb = xvfb
        self.window = None
        self.origin = (0, 0)
        self.size = None
        self.pointer = None  # where move() put the pointer last, screen pixels

    # --- windows and screenshots ------------------------------------------

    def xdotool(self, *args, timeout=TOOL_TIMEOUT, check=True):
        return run_tool(["xdotool", *args], self.xvfb.env(), timeout=timeout, check=check)

    def find_window(self, title, timeout=TOOL_TIMEOUT):
        """Id of the visible window with exactly this title, waiting for it."""
        pattern = "^" + re.escape(title) + "$"
        result = self.xdotool("search", "--sync", "--onlyvisible", "--name", pattern,
                              timeout=timeout)
        return result.stdout.split()[0].decode()

    def windows_named(self, title):
        """Ids of the visible windows with exactly this title, now."""
        pattern = "^" + re.escape(title) + "$"
        result = self.xdotool("search", "--onlyvisible", "--name", pattern, check=False)
        return result.stdout.decode().split()

    def attach(self, title, timeout=TOOL_TIMEOUT):
        """Waits for the window titled title, makes it the one that input goes
        to and notes where it lies on the screen."""
        self.window = self.find_window(title, timeout=timeout)
        left, top, width, height = self.geometry(self.window)
        self.origin = (left, top)
        self.size = (width, height)
        return self.window

    def geometry(self, window):
        """A window's left, top, width and height on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window).stdout.decode()
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def screenshot(self):
        """The whole screen."""
        result = run_tool(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          self.xvfb.env())
        return Screenshot(result.stdout)

    # --- input ------------------------------------------------------------

    def focus(self, window=None):
        self.xdotool("windowfocus", "--sync", window or self.window)

    def move(self, x, y, pause=STEP_PAUSE):
        """Moves the pointer to window pixel (x, y) and pauses."""
        target = (self.origin[0] + x, self.origin[1] + y)
        if self.pointer is None:
            out = self.xdotool("getmouselocation", "--shell").stdout.decode()
            values = dict(line.split("=", 1) for line in out.split() if "=" in line)
            self.pointer = (int(values["X"]), int(values["Y"]))
        # --sync waits for the pointer to move, which it never does when it is there already.
        if target != self.pointer:
            self.xdotool("mousemove", "--sync", str(target[0]), str(target[1]))
            self.pointer = target
        time.sleep(pause)

    def press(self, button=1):
        self.xdotool("mousedown", str(button))
        time.sleep(STEP_PAUSE)

    def release(self, button=1):
        self.xdotool("mouseup", str(button))
        time.sleep(STEP_PAUSE)

    def click(self, x, y, button=1):
        """Moves to (x, y), holds the button a moment, lets go."""
        self.move(x, y)
        self.press(button)
        self.release(button)

    def quick_click(self, x, y, button=1):
        """Moves to (x, y) and clicks with no hold and no pause after.

        The press and the release reach the editor's queue back to back, as
        from a quick finger, a touchpad tap or remote-desktop input.
        """
        self.move(x, y, pause=0)
        self.xdotool("click", str(button))

    def drag(self, points, button=1, step_pause=STEP_PAUSE):
        """Holds the button from the first point through the others.

        Each point is its own pointer move, step_pause apart, so each gives
        the editor its own motion event; the press and the release are held
        for the full STEP_PAUSE.
        """
        self.move(*points[0])
        self.press(button)
        for point in points[1:]:
            self.move(*point, pause=step_pause)
        if step_pause < STEP_PAUSE:
            time.sleep(STEP_PAUSE - step_pause)
        self.release(button)

    def wheel(self, steps):
        """Turns the wheel one notch at a time: up for steps > 0, down below."""
        button = WHEEL_UP if steps > 0 else WHEEL_DOWN
        for _ in range(abs(steps)):
            self.xdotool("click", str(button))
            time.sleep(STEP_PAUSE)

    def unmap_window(self, window=None):
        """Takes the window off the screen, as minimising does."""
        self.xdotool("windowunmap", "--sync", window or self.window)
        time.sleep(STEP_PAUSE)

    def map_window(self, window=None):
        """Puts an unmapped window back where it was."""
        self.xdotool("windowmap", "--sync", window or self.window)
        time.sleep(STEP_PAUSE)

    def key(self, name, window=None):
        """Focuses the window (the editor's by default) and types one key."""
        self.focus(window)
        self.xdotool("key", name)
        time.sleep(STEP_PAUSE)

    def close_window(self, window=None):
        """Asks the window to close as a window manager would (WM_DELETE_WINDOW)."""
        send_delete_window(self.xvfb.display, int(window or self.window))
        time.sleep(STEP_PAUSE)

    # --- message boxes ----------------------------------------------------

    def find_box(self, title, timeout=TOOL_TIMEOUT):
        """The visible message box titled title, once it is open."""
        return self.find_window(title, timeout=timeout)

    def answer_box(self, box, ok):
        """OK (Tab to it, then Return) or Cancel (Escape) on a native box."""
        self.focus(box)
        time.sleep(STEP_PAUSE)
        if ok:
            self.xdotool("key", "Tab", "Return")
        else:
            self.xdotool("key", "Escape")
        time.sleep(STEP_PAUSE)

    def confirm_box(self, box):
        """Answers a box that has only its OK button."""
        self.focus(box)
        time.sleep(STEP_PAUSE)
        self.xdotool("key", "Return")
        time.sleep(STEP_PAUSE)

    def wait_box_gone(self, title, timeout=TOOL_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.windows_named(title):
            if time.monotonic() > deadline:
                raise HarnessError(f"the box {title!r} stays open")


# --- window close without a window manager --------------------------------

_CLIENT_MESSAGE = 33


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    """Sends WM_PROTOCOLS/WM_DELETE_WINDOW to window, as a close button does.

    With no window manager running nobody turns _NET_CLOSE_WINDOW (wmctrl -c)
    into this message, and xdotool windowclose destroys the window outright,
    so the message is sent directly through libX11.
    """
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    dpy = xlib.XOpenDisplay(display_name.encode())
    if not dpy:
        raise HarnessError(f"cannot open X display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)) == 0:
            raise HarnessError("XSendEvent refused the close message")
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)

