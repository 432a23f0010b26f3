#!/usr/bin/python3
"""A bounded run of random real input against the editor, from a printed seed.

    soak.py --build-dir BUILD [--seconds S] [--seed N]

SOAK_SECONDS and SOAK_SEED in the environment give the defaults (120 s, a
fresh seed). The input is motion, presses, clicks and drags of the three
mouse buttons, chords, the wheel, the keys G, X, Y and a few that do nothing,
and clicks on New, Load, Save, Grid, Validate, the arrows, the tool and mirror
buttons, the palette and the strip; never Quit, Escape or a window close,
which end the run. Each batch of events goes out as one xdotool command chain.

Passes when the editor never dies, stderr holds no sanitizer report, every
level001.map it saved is a well-formed map file, and at the end New, Save and
Quit still work: the saved level is the empty one and the exit code is 0, and
the call recorder shows that the clean-up released all the editor made.
"""

import argparse
import os
import random
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases_failures  # noqa: E402
import harness  # noqa: E402
import run_e2e  # noqa: E402
from run_e2e import CaseFailure, expect  # noqa: E402

BATCH_EVENTS = 60  # input events per xdotool chain
BATCH_TIMEOUT = 60.0
EXIT_TIMEOUT = 60.0  # the sanitizer build's leak check at exit takes a while
HOLD = 0.06  # seconds a targeted click holds its button, so the handler sees it held

# Window rectangles (left, top, width, height) the input aims at.
GRID = (12, 48, 23 * 32, 17 * 32)
QUIT_KEEP_OUT = (750, 256, 274, 78)  # the Quit button with a margin
COMMANDS = {name: (759, 48 + 72 * i, 256, 64)
            for i, name in enumerate(["New", "Load", "Save", None, "Grid", "Validate"]) if name}
TOGGLES = {"Player": (12, 612, 30, 30), "Pickup/Tool": (12, 662, 30, 30),
           "SymX": (600, 662, 30, 30), "SymY": (600, 712, 30, 30)}
TOGGLES.update({f"Ghost {i}": (168 + 156 * i, 612, 30, 30) for i in range(4)})
ARROWS = {"Left Arrow": (6, 712, 30, 32), "Right Arrow": (552, 712, 30, 32)}
PALETTE = (763, 601, 256, 160)
STRIP = (39, 713, 511, 31)
TARGETS = list(COMMANDS.values()) + list(TOGGLES.values()) + list(ARROWS.values()) + \
    [PALETTE, STRIP]
KEYS = ["g", "x", "y", "Left", "Right", "Up", "Down", "space", "a", "Return", "Delete"]

# The map file's layout.
MAP_STYLE = 7
MAP_POSITIONS = slice(8, 20)
MAP_CELLS = 21
CELL_COUNT = harness.GRID_COLS * harness.GRID_ROWS
PATH_VALUE_MAX = 16
PILL_VALUE_MAX = 40
LINE_STYLE_MAX = 19
ENTITY_ABSENT = 99


def inside(rect, x, y):
    left, top, width, height = rect
    return left <= x < left + width and top <= y < top + height


def map_problems(data):
    """What is wrong with a saved level001.map, as a list of texts."""
    if len(data) != run_e2e.MAP_FILE_SIZE:
        return [f"{len(data)} bytes, expected {run_e2e.MAP_FILE_SIZE}"]
    problems = []
    if data[:5] != b"Mzed2" or data[5] != 1:
        problems.append(f"magic/version {data[:6]!r}")
    if data[6] > 1:
        problems.append(f"map flag {data[6]}")
    if data[MAP_STYLE] > LINE_STYLE_MAX:
        problems.append(f"line style {data[MAP_STYLE]}")
    positions = data[MAP_POSITIONS]
    for e in range(0, len(positions), 2):
        x, y = positions[e], positions[e + 1]
        if (x, y) != (ENTITY_ABSENT, ENTITY_ABSENT) and not (
                x < harness.GRID_COLS and y < harness.GRID_ROWS):
            problems.append(f"entity {e // 2} at ({x}, {y})")
    for i in range(CELL_COUNT):
        value, pill, mark = data[MAP_CELLS + 3 * i:MAP_CELLS + 3 * i + 3]
        limit = PILL_VALUE_MAX if pill else PATH_VALUE_MAX
        if pill > 1 or mark > 1 or value > limit:
            problems.append(f"cell {i % harness.GRID_COLS},{i // harness.GRID_COLS} is "
                            f"{value}/{pill}/{mark}")
    return problems[:8]


def empty_level():
    """The bytes Save writes right after New."""
    cells = bytes(3 * CELL_COUNT)
    return b"Mzed2" + bytes([1, 0, 0]) + bytes([ENTITY_ABSENT] * 12) + b"\0" + cells + b"\0\0"


class Input:
    """Random input events as one xdotool chain, in window coordinates."""

    def __init__(self, rng, origin):
        self.rng = rng
        self.origin = origin
        self.args = []
        self.events = 0

    def point(self, rect=(0, 0, harness.WINDOW_WIDTH, harness.WINDOW_HEIGHT)):
        while True:
            left, top, width, height = rect
            x = self.rng.randrange(left, left + width)
            y = self.rng.randrange(top, top + height)
            if not inside(QUIT_KEEP_OUT, x, y):
                return x, y

    def pause(self, low=0.004, high=0.03):
        self.args += ["sleep", f"{self.rng.uniform(low, high):.3f}"]

    def move(self, x, y):
        self.args += ["mousemove", str(self.origin[0] + x), str(self.origin[1] + y)]
        self.events += 1
        self.pause()

    def down(self, button):
        self.args += ["mousedown", str(button)]
        self.events += 1

    def up(self, button):
        self.args += ["mouseup", str(button)]
        self.events += 1

    def click(self, rect, button, hold):
        self.move(*self.point(rect))
        self.down(button)
        self.pause(hold, hold * 1.5)
        self.up(button)
        self.pause()

    def drag(self, button):
        self.move(*self.point(GRID))
        self.down(button)
        self.pause(0.01, 0.03)
        for _ in range(self.rng.randrange(2, 12)):
            region = GRID if self.rng.random() < 0.85 else \
                (0, 0, harness.WINDOW_WIDTH, harness.WINDOW_HEIGHT)
            self.move(*self.point(region))
        self.up(button)
        self.pause()

    def chord(self):
        """A second button pressed and let go while the left is held."""
        self.move(*self.point(self.rng.choice([GRID] + TARGETS)))
        self.down(1)
        self.pause(0.01, 0.03)
        other = self.rng.choice([2, 3])
        self.down(other)
        self.pause(0.01, 0.03)
        self.up(other)
        self.up(1)
        self.pause()

    def wheel(self):
        self.args += ["click", str(self.rng.choice([4, 5]))]
        self.events += 1
        self.pause()

    def key(self):
        self.args += ["key", self.rng.choice(KEYS)]
        self.events += 1
        self.pause()

    def one_action(self):
        roll = self.rng.random()
        if roll < 0.22:
            self.move(*self.point())
        elif roll < 0.42:
            self.drag(self.rng.choice([1, 1, 1, 2, 3]))
        elif roll < 0.55:
            self.click(GRID, self.rng.choice([1, 2, 3]), self.rng.uniform(0.0, HOLD))
        elif roll < 0.75:
            self.click(self.rng.choice(TARGETS), self.rng.choice([1, 1, 1, 1, 2, 3]), HOLD)
        elif roll < 0.82:
            self.chord()
        elif roll < 0.9:
            self.wheel()
        else:
            self.key()

    def batch(self, window):
        """One chain of about BATCH_EVENTS events, starting with the window focused."""
        self.args = ["windowfocus", "--sync", window]
        start = self.events
        while self.events - start < BATCH_EVENTS:
            self.one_action()
        return self.args


def click_target(session, rect):
    """A paced left click in the middle of a rectangle."""
    left, top, width, height = rect
    session.click(left + width // 2, top + height // 2)


def check_step(session, seen_boxes):
    """Between batches: the editor runs, no report, no box, the saved map is sound."""
    expect(session.running(), f"the editor died (exit {session.proc.poll()}):\n"
           f"{session.stderr_text()[-4000:]}")
    cases_failures.expect_clean_stderr(session)
    for title in ("Warning", "Error"):
        for box in session.windows_named(title):
            # Nothing sent here asks a question, but a box must not stall the run.
            seen_boxes.append(title)
            session.answer_box(box, ok=False)
    if session.exists(harness.MAP_NAME):
        problems = map_problems(session.read_bytes(harness.MAP_NAME))
        expect(problems == [], f"level001.map is malformed: {problems}")
        return 1
    return 0


def soak(paths, seconds, seed):
    rng = random.Random(seed)
    boxes = []
    saves_checked = 0
    with harness.Session(paths, name="soak") as s:
        s.failure_copy = os.path.join(os.path.dirname(paths.program), "e2e-failures", "soak")
        run_e2e.start_to_loop(s)
        events = Input(rng, s.origin)
        deadline = time.monotonic() + seconds
        batches = 0
        while time.monotonic() < deadline:
            s.xdotool(*events.batch(s.window), timeout=BATCH_TIMEOUT)
            batches += 1
            saves_checked += check_step(s, boxes)
        # Whatever the soak left behind, the editor must still obey a plain sequence.
        s.xdotool("mouseup", "1", "mouseup", "2", "mouseup", "3", check=False)
        s.move(900, 500)
        click_target(s, COMMANDS["New"])
        click_target(s, COMMANDS["Save"])
        expect(s.exists(harness.MAP_NAME) and s.read_bytes(harness.MAP_NAME) == empty_level(),
               "New then Save did not write the empty level")
        s.click(*cases_failures.QUIT_CENTRE)
        try:
            code = s.proc.wait(timeout=EXIT_TIMEOUT)
        except Exception as exc:  # noqa: BLE001 - any failure to end is the fault
            raise CaseFailure(f"Quit did not end the editor: {exc}") from exc
        expect(code == 0, f"exit code {code}:\n{s.stderr_text()[-4000:]}")
        cases_failures.expect_clean_stderr(s)
        problems = harness.release_problems(s.calls())
        expect(problems == [], "clean-up: " + "; ".join(problems))
        log = s.log_lines()
        expect(log[:len(harness.STARTUP_LINES)] == harness.STARTUP_LINES,
               f"log starts {log[:12]!r}")
    print(f"soak passed: seed {seed}, {events.events} input events in {batches} batches over "
          f"{seconds:.0f} s, {saves_checked} map checks, {len(boxes)} boxes answered {boxes}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--seconds", type=float,
                        default=float(os.environ.get("SOAK_SECONDS", "120")))
    parser.add_argument("--seed", type=int, default=int(os.environ.get(
        "SOAK_SEED", str(int.from_bytes(os.urandom(4), "little")))))
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    paths = run_e2e.build_paths(build)
    if run_e2e.report_missing(build, paths):
        return 1
    print(f"soak: seed {args.seed}, {args.seconds:.0f} s against {paths.program} "
          f"(reproduce: SOAK_SEED={args.seed} SOAK_SECONDS={args.seconds:.0f})", flush=True)
    try:
        soak(paths, args.seconds, args.seed)
    except (CaseFailure, harness.HarnessError) as failure:
        print(f"FAIL soak (seed {args.seed}): {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
