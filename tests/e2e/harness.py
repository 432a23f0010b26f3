"""End-to-end harness for the editor program.

A Session owns everything one case starts: a private Xvfb on a free display
number, a fresh working folder with the asset archive copied in, and the
editor process. It drives the editor with real X input through xdotool, takes
screenshots with ImageMagick, finds and answers the native message boxes, and
stops whatever it started when the `with` block ends, also on failure.

Standard library only; the X tools come from Debian (xvfb, xdotool,
imagemagick). Every wait has a time limit so a broken editor cannot hang a run.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import zipfile
from dataclasses import dataclass

WINDOW_TITLE = "Mzed 2"
WINDOW_WIDTH = 1024
WINDOW_HEIGHT = 768
SCREEN = "1280x1024x24"
GRID_LEFT = 12
GRID_TOP = 48
CELL_SIZE = 32
GRID_COLS = 23
GRID_ROWS = 17
STEP_PAUSE = 0.3  # a person's pace: each step is handled and drawn before the next
MOTION_PAUSE = 0.08  # between the cell steps of a drag: one motion event per cell
WHEEL_UP = 4  # X pointer buttons that the wheel turns into
WHEEL_DOWN = 5
TOOL_TIMEOUT = 10.0
ARCHIVE_NAME = "Mazello.pak"
LOG_NAME = "log.txt"
MAP_NAME = "level001.map"
CALL_SPY_ENV = "MZ_CALL_SPY_FILE"
CALL_RECORD_NAME = "calls.tsv"
CALL_SPY_LOADED = "loaded"  # the recorder's first line, written as it is loaded
HARNESS_FILES = {"stdout.txt", "stderr.txt", CALL_RECORD_NAME}  # not the editor's own

# The lines a full start-up writes, in order.
STARTUP_LINES = [
    "Initializing Allegro.",
    "Creating display.",
    "Initializing PHYSYS.",
    "Loading icon.",
    "Loading mouse pointer.",
    "Loading line graphics.",
    "Loading pill graphics.",
    "Loading chompa graphics.",
    "Loading ghost graphics.",
    "Loading pickup graphic.",
    "Loading background graphics.",
    "Loading truetype font.",
]


class HarnessError(Exception):
    """A step of the harness itself could not be done in time."""


@dataclass
class Paths:
    """Where the built program, its archive and the call recorder are.

    call_spy is what goes into LD_PRELOAD: the recorder, after the sanitizer
    runtime in a sanitized build. Every case needs it.
    """

    program: str
    archive: str
    call_spy: str


@dataclass
class BoxRecord:
    """One native message box call as the preloaded recorder saw it."""

    kind: str  # "show" before the box opens, "result" after it is answered
    title: str
    heading: str
    text: str
    value: int  # the flags for "show", the box's result for "result"


def failure_line(text):
    """A pattern for a failure line of the editor's main source file."""
    return re.compile(r"mzo_main\.cpp\(\d+\): " + re.escape(text) + r"$")


def archive_changed(source, dest, changes):
    """Copies the zip archive source to dest; changes maps a member to the bytes
    that take its place, or to None to leave it out."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(dest, "w") as dst:
        found = set()
        for info in src.infolist():
            if info.filename in changes:
                found.add(info.filename)
                if changes[info.filename] is not None:
                    dst.writestr(info, changes[info.filename])
                continue
            dst.writestr(info, src.read(info))
    missing = set(changes) - found
    if missing:
        raise HarnessError(f"{source} has no member {sorted(missing)}")
    return dest


def archive_without(source, dest, *names):
    """Copies the zip archive source to dest, leaving out the named members."""
    return archive_changed(source, dest, dict.fromkeys(names))


def _run(args, env, timeout=TOOL_TIMEOUT, check=True, capture=True):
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


def _stop_process(proc, grace=3.0):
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
        _stop_process(self.proc)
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


class Session:
    """One editor run on its own X server in its own folder.

    archive: path of the archive to copy in as Mazello.pak, or None for none.
    prepare: called with the folder before the editor starts, to set up files.
    """

    def __init__(self, paths, archive="default", prepare=None, name="case"):
        self.paths = paths
        self.archive = paths.archive if archive == "default" else archive
        self.prepare = prepare
        self.xvfb = Xvfb()
        self.folder = tempfile.mkdtemp(prefix=f"mzed2-e2e-{name}-")
        self.proc = None
        self.window = None
        self.origin = (0, 0)
        self.returncode = None
        self.laid_out = False
        self.failure_copy = None  # where to keep the folder when the case fails
        self.shots = 0
        self.pointer = None  # where move() put the pointer last, screen pixels

    # --- life cycle -------------------------------------------------------

    def __enter__(self):
        self.xvfb.start()
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close(failed=exc_type is not None)
        return False

    def close(self, failed=False):
        """Stops the editor and the X server; keeps a copy of the folder on failure."""
        _stop_process(self.proc)
        self.proc = None
        self.xvfb.stop()
        if failed and self.failure_copy:
            shutil.rmtree(self.failure_copy, ignore_errors=True)
            shutil.copytree(self.folder, self.failure_copy,
                            ignore=shutil.ignore_patterns(ARCHIVE_NAME))
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def lay_out(self):
        """Puts the archive and the prepared files into the folder, once."""
        if self.laid_out:
            return
        self.laid_out = True
        if self.archive is not None:
            shutil.copyfile(self.archive, self.path(ARCHIVE_NAME))
        if self.prepare is not None:
            self.prepare(self.folder)

    def start(self):
        """Starts the editor in the laid-out folder."""
        self.lay_out()
        env = self.xvfb.env()
        env["LD_PRELOAD"] = self.paths.call_spy
        env[CALL_SPY_ENV] = self.path(CALL_RECORD_NAME)
        with open(self.path("stdout.txt"), "wb") as out, \
                open(self.path("stderr.txt"), "wb") as err:
            self.proc = subprocess.Popen(
                [self.paths.program],
                cwd=self.folder,
                env=env,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=err,
                start_new_session=True,
            )
        return self

    def wait_exit(self, timeout=TOOL_TIMEOUT):
        """The editor's exit code; fails when it has not ended in time."""
        try:
            self.returncode = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired as exc:
            raise HarnessError(f"the editor still runs after {timeout} s") from exc
        return self.returncode

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    # --- X tools ----------------------------------------------------------

    def xdotool(self, *args, timeout=TOOL_TIMEOUT, check=True):
        return _run(["xdotool", *args], self.xvfb.env(), timeout=timeout, check=check)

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

    def wait_window(self, timeout=TOOL_TIMEOUT):
        """Waits for the editor's window and notes where it lies on the screen."""
        self.window = self.find_window(WINDOW_TITLE, timeout=timeout)
        left, top, width, height = self.geometry(self.window)
        self.origin = (left, top)
        self.size = (width, height)
        return self.window

    def geometry(self, window):
        """A window's left, top, width and height on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window).stdout.decode()
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def wait_frame(self, timeout=TOOL_TIMEOUT):
        """Waits until the editor has drawn into its window: the loop runs."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shot = self.screenshot()
            if shot.any_pixel_not((0, 0, 0), *self.origin, WINDOW_WIDTH, WINDOW_HEIGHT):
                return shot
            time.sleep(0.1)
        raise HarnessError("the editor drew no frame")

    def wait_shot(self, predicate, what, timeout=TOOL_TIMEOUT):
        """Screenshots until predicate(shot) holds; the frame may lag the input."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if predicate(shot):
                return shot
            if time.monotonic() > deadline:
                shot.save(self.path("wait_shot_failed.ppm"))
                raise CaseFailure(f"the screen never showed {what}")
            time.sleep(0.2)

    def screenshot(self, keep=False):
        """The whole screen; with keep, also saved in the folder for a look."""
        result = _run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                      self.xvfb.env())
        shot = Screenshot(result.stdout)
        if keep:
            self.shots += 1
            shot.save(self.path(f"shot{self.shots:02d}.ppm"))
        return shot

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
            time.sleep(0.1)

    def calls(self):
        """The recorder's lines so far, each split into its tab-separated fields.

        The recorder writes its first line as it is loaded, so a missing record
        means it was never preloaded and nothing it would have caught was seen.
        """
        try:
            with open(self.path(CALL_RECORD_NAME), encoding="utf-8") as records:
                lines = records.read().splitlines()
        except FileNotFoundError:
            raise CaseFailure(f"no call record: {self.paths.call_spy} was not preloaded; "
                              f"stderr: {self.stderr_text()[-500:]!r}") from None
        return [line.split("\t") for line in lines if line != CALL_SPY_LOADED]

    def box_records(self):
        """Every message box call the recorder saw, in order."""
        out = []
        for fields in self.calls():
            if fields[0] == "show":
                out.append(BoxRecord("show", *fields[1:4], int(fields[4])))
            elif fields[0] == "result":
                out.append(BoxRecord("result", "", "", "", int(fields[1])))
        return out

    # --- files ------------------------------------------------------------

    def log_lines(self):
        with open(self.path(LOG_NAME), encoding="utf-8", errors="replace") as log:
            return log.read().splitlines()

    def read_bytes(self, name):
        with open(self.path(name), "rb") as data:
            return data.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def stderr_text(self):
        try:
            with open(self.path("stderr.txt"), encoding="utf-8", errors="replace") as err:
                return err.read()
        except FileNotFoundError:
            return ""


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


# --- what the editor made and released ------------------------------------

# Button images in the order the panel creates them.
BUTTONS_CREATED = ["New", "Load", "Save", "Quit", "Grid", "Validate", "Player", "SymX", "SymY",
                   "Ghost 0", "Ghost 1", "Ghost 2", "Ghost 3", "Pickup/Tool", "Left Arrow",
                   "Right Arrow"]
# Sprites in the order they are copied out of their sheets, with their size.
SPRITES_CREATED = ([(f"pill sprite {k}", "32x32") for k in range(40)] +
                   [("player sprite", "50x50")] +
                   [(f"ghost sprite {i}", "50x50") for i in range(4)] +
                   [("pickup sprite", "50x50")])
ASSET_FILES = {
    "Graphics/Mazello Icon.png": "icon",
    "Graphics/Hand.png": "hand",
    "Graphics/Pill Sheet.png": "pill sheet",
    "Graphics/Chompa.png": "player sheet",
    "Graphics/Ghosts.png": "ghost sheet",
    "Graphics/Pickups.png": "pickup sheet",
    "Graphics/Backgrounds.png": "background strip",
}
FRAMES_PER_BUTTON = 3


def _release_order():
    """Every handle of a full run, in the order the clean-up releases it."""
    order = ["queue", "icon", "background strip", "font", "cursor", "hand", "pill sheet",
             "player sheet", "ghost sheet", "pickup sheet", "player sprite", "pickup sprite"]
    order += [f"line sheet {n}" for n in range(20)]
    order += [f"pill sprite {k}" for k in range(40)]

    def button(name):
        return [f"button {name} frame"] * FRAMES_PER_BUTTON + [f"button {name}"]

    for name in ["New", "Load", "Save", "Quit", "Grid", "Validate", "Left Arrow",
                 "Right Arrow", "Player", "SymX", "SymY"]:
        order += button(name)
    for i in range(4):
        order += button(f"Ghost {i}") + [f"ghost sprite {i}"]
    return order + button("Pickup/Tool")


RELEASE_ORDER = _release_order()


def release_problems(calls):
    """What is wrong with the editor's making and releasing, as a list of texts.

    Every handle the editor made must be released exactly once, in the
    clean-up's order; the display and the timer are never released by it.
    """
    labels = {}  # handle -> label
    made = []
    problems = []
    buttons = iter(BUTTONS_CREATED)
    sprites = iter(SPRITES_CREATED)
    released = []
    seen_release = set()

    def make(handle, label):
        if handle != "0":
            labels[handle] = label
            made.append(label)

    for fields in calls:
        kind = fields[0]
        if kind == "load":
            name = fields[2]
            line = re.fullmatch(r"Graphics/Lines/Line(\d\d)\.png", name)
            if name.startswith("Graphics/Buttons/"):
                make(fields[1], f"button {next(buttons, '?')}")
            elif line:
                make(fields[1], f"line sheet {int(line.group(1))}")
            elif name in ASSET_FILES:
                make(fields[1], ASSET_FILES[name])
            else:
                problems.append(f"loaded an unknown file {name!r}")
        elif kind == "create":
            label, size = next(sprites, ("?", "?"))
            if fields[2] != size:
                problems.append(f"{label} made {fields[2]}, expected {size}")
            make(fields[1], label)
        elif kind == "sub":
            make(fields[1], labels.get(fields[2], "?") + " frame")
        elif kind == "font":
            if fields[2:] != ["Fonts/Arial Black.ttf", "-32", "0"]:
                problems.append(f"font loaded as {fields[2:]}")
            make(fields[1], "font")
        elif kind == "cursor":
            if fields[3:] != ["0", "0"] or labels.get(fields[2]) != "hand":
                problems.append(f"cursor made from {labels.get(fields[2])} at {fields[3:]}")
            make(fields[1], "cursor")
        elif kind == "queue":
            make(fields[1], "queue")
        elif kind in ("destroy", "destroy_font", "destroy_cursor", "destroy_queue"):
            handle = fields[1]
            if handle not in labels:
                problems.append(f"{kind} of a handle it never made ({handle})")
            elif handle in seen_release:
                problems.append(f"{labels[handle]} released twice")
            else:
                seen_release.add(handle)
                released.append(labels[handle])
        elif kind in ("destroy_display", "destroy_timer"):
            problems.append(f"the editor itself called al_{kind}")

    left = {}
    for label in made:
        left[label] = left.get(label, 0) + 1
    expected = []
    for label in RELEASE_ORDER:
        if left.get(label, 0) > 0:
            left[label] -= 1
            expected.append(label)
    if released != expected:
        at = next((i for i, pair in enumerate(zip(released, expected)) if pair[0] != pair[1]),
                  min(len(released), len(expected)))
        problems.append(f"release {at} and on is {released[at:at + 4]}, expected "
                        f"{expected[at:at + 4]} ({len(released)} released, {len(expected)} due)")
    strays = sorted(label for label, count in left.items() if count > 0)
    if strays:
        problems.append(f"made handles the clean-up does not know: {strays}")
    return problems


def cursor_set(calls):
    """True when the hand cursor was made the window's pointer."""
    cursors = {fields[1] for fields in calls if fields[0] == "cursor"}
    return any(fields[0] == "set_cursor" and fields[1] in cursors and fields[2] == "1"
               for fields in calls)


# --- checks the cases share ------------------------------------------------

WARN_OK_CANCEL = 5  # ALLEGRO_MESSAGEBOX_WARN | ALLEGRO_MESSAGEBOX_OK_CANCEL
MAP_FILE_SIZE = 1196
MAP_CELLS_OFFSET = 21  # magic, version, flag, style, 12 position bytes, background
SAVE_BUTTON = (759, 192)  # top-left corner of the Save button


class CaseFailure(AssertionError):
    pass


def expect(condition, what):
    if not condition:
        raise CaseFailure(what)


def poll(probe, what, timeout=TOOL_TIMEOUT):
    """probe() again and again until it gives something other than None."""
    deadline = time.monotonic() + timeout
    while True:
        found = probe()
        if found is not None:
            return found
        if time.monotonic() > deadline:
            raise CaseFailure(f"no {what} within {timeout} s")
        time.sleep(0.1)


def expect_log(session, lines, failure=None):
    """The log holds exactly these progress lines, then the failure line if given."""
    log = session.log_lines()
    expected = len(lines) + (1 if failure else 0)
    expect(log[:len(lines)] == lines and len(log) == expected,
           f"log.txt is {log!r}, expected {lines!r} then {failure or 'nothing'!r}")
    if failure:
        expect(failure_line(failure).match(log[-1]) is not None,
               f"last log line {log[-1]!r} is not the failure line {failure!r}")


def expect_exit(session, code):
    """The editor ends with code, having released all it made, in order."""
    expect(session.wait_exit() == code, f"exit code {session.returncode}, expected {code}")
    problems = release_problems(session.calls())
    expect(problems == [], "clean-up: " + "; ".join(problems))


MESSAGEBOX_ERROR = 2  # ALLEGRO_MESSAGEBOX_ERROR


def expect_error_box(session, message):
    """The one box shown so far is the editor's "Error" box saying main(N): message."""
    expect(session.running(), "the editor ended before the box was answered")
    records = session.box_records()
    expect(len(records) == 1 and records[0].kind == "show", f"expected one open box, saw {records!r}")
    shown = records[0]
    expect((shown.title, shown.heading) == ("Error", "Error"),
           f"box title/heading {shown.title!r}/{shown.heading!r}")
    expect(re.fullmatch(r"main\(\d+\): " + re.escape(message), shown.text),
           f"box text {shown.text!r}, expected main(N): {message}")
    expect(shown.value == MESSAGEBOX_ERROR, f"box flags {shown.value}, expected error")


def expect_no_boxes(session):
    records = session.box_records()
    expect(records == [], f"unexpected message boxes: {records!r}")


def start_to_loop(session):
    """Starts the editor and waits until its loop has drawn a frame."""
    session.start()
    session.wait_window()
    expect(session.size == (WINDOW_WIDTH, WINDOW_HEIGHT),
           f"window is {session.size}, expected 1024 x 768")
    session.wait_frame()


def cell_centre(column, row):
    """Window pixel at the middle of a grid cell."""
    return (GRID_LEFT + CELL_SIZE * column + CELL_SIZE // 2,
            GRID_TOP + CELL_SIZE * row + CELL_SIZE // 2)


def draw_stroke(session, cells):
    """A left drag in the line tool through the given cells."""
    session.drag([cell_centre(*cell) for cell in cells])


def answer_warning(session, ok):
    """Finds the unsaved-changes question, checks it and answers it."""
    box = session.find_box("Warning")
    shown = [r for r in session.box_records() if r.kind == "show"][-1]
    expect((shown.title, shown.heading, shown.text) ==
           ("Warning", "CHANGES NOT SAVED YET", "Are you sure?"),
           f"question is {shown!r}")
    expect(shown.value == WARN_OK_CANCEL, f"question flags {shown.value}, expected 5")
    session.answer_box(box, ok)
    session.wait_box_gone("Warning")
    result = session.box_records()[-1]
    expect(result.kind == "result" and (result.value == 1) == ok,
           f"question answered {result.value}, wanted {'OK' if ok else 'Cancel'}")
