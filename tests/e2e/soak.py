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

from e2e_calls import release_problems  # noqa: E402
from e2e_checks import (ENTITY_ABSENT, MAP_CELLS_OFFSET, MAP_FILE_SIZE,  # noqa: E402
                        MAP_LINE_STYLE, MAP_POSITIONS, STARTUP_LINES, CaseFailure, expect,
                        expect_clean_stderr, start_to_loop)
from e2e_screen import (ARROW_SIZE, COMMAND_SIZE, GRID, GRID_COLS, GRID_ROWS,  # noqa: E402
                        GRID_BUTTON, LEFT_ARROW, LOAD_BUTTON, NEW_BUTTON, PALETTE, PICKUP_BUTTON,
                        PLAYER_BUTTON, QUIT_BUTTON, RIGHT_ARROW, SAVE_BUTTON, STRIP, SYM_X_BUTTON,
                        SYM_Y_BUTTON, TOGGLE_SIZE, VALIDATE_BUTTON, WINDOW, centre, ghost_button,
                        rectangle)
from e2e_session import MAP_NAME, Session, build_paths, report_missing  # noqa: E402
from e2e_x import HarnessError  # noqa: E402

BATCH_EVENTS = 60  # input events per xdotool chain
BATCH_TIMEOUT = 60.0
EXIT_TIMEOUT = 60.0  # the sanitizer build's leak check at exit takes a while
HOLD = 0.06  # seconds a targeted click holds its button, so the handler sees it held

# Window rectangles (left, top, width, height) the input aims at.
QUIT_KEEP_OUT = (750, 256, 274, 78)  # the Quit button with a margin
COMMANDS = {name: rectangle(corner, COMMAND_SIZE)
            for name, corner in (("New", NEW_BUTTON), ("Load", LOAD_BUTTON), ("Save", SAVE_BUTTON),
                                 ("Grid", GRID_BUTTON), ("Validate", VALIDATE_BUTTON))}
TOGGLES = {"Player": rectangle(PLAYER_BUTTON, TOGGLE_SIZE),
           "Pickup/Tool": rectangle(PICKUP_BUTTON, TOGGLE_SIZE),
           "SymX": rectangle(SYM_X_BUTTON, TOGGLE_SIZE),
           "SymY": rectangle(SYM_Y_BUTTON, TOGGLE_SIZE)}
TOGGLES.update({f"Ghost {i}": rectangle(ghost_button(i), TOGGLE_SIZE) for i in range(4)})
ARROWS = {"Left Arrow": rectangle(LEFT_ARROW, ARROW_SIZE),
          "Right Arrow": rectangle(RIGHT_ARROW, ARROW_SIZE)}
TARGETS = list(COMMANDS.values()) + list(TOGGLES.values()) + list(ARROWS.values()) + \
    [PALETTE, STRIP]
KEYS = ["g", "x", "y", "Left", "Right", "Up", "Down", "space", "a", "Return", "Delete"]

CELL_COUNT = GRID_COLS * GRID_ROWS
PATH_VALUE_MAX = 16
PILL_VALUE_MAX = 40
LINE_STYLE_MAX = 19


def inside(rect, x, y):
    left, top, width, height = rect
    return left <= x < left + width and top <= y < top + height


def map_problems(data):
    """What is wrong with a saved level001.map, as a list of texts."""
    if len(data) != MAP_FILE_SIZE:
        return [f"{len(data)} bytes, expected {MAP_FILE_SIZE}"]
    problems = []
    if data[:5] != b"Mzed2" or data[5] != 1:
        problems.append(f"magic/version {data[:6]!r}")
    if data[6] > 1:
        problems.append(f"map flag {data[6]}")
    if data[MAP_LINE_STYLE] > LINE_STYLE_MAX:
        problems.append(f"line style {data[MAP_LINE_STYLE]}")
    positions = data[MAP_POSITIONS]
    for e in range(0, len(positions), 2):
        x, y = positions[e], positions[e + 1]
        if (x, y) != (ENTITY_ABSENT, ENTITY_ABSENT) and not (
                x < GRID_COLS and y < GRID_ROWS):
            problems.append(f"entity {e // 2} at ({x}, {y})")
    for i in range(CELL_COUNT):
        value, pill, mark = data[MAP_CELLS_OFFSET + 3 * i:MAP_CELLS_OFFSET + 3 * i + 3]
        limit = PILL_VALUE_MAX if pill else PATH_VALUE_MAX
        if pill > 1 or mark > 1 or value > limit:
            problems.append(f"cell {i % GRID_COLS},{i // GRID_COLS} is "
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

    def point(self, rect=WINDOW):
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
            region = GRID if self.rng.random() < 0.85 else WINDOW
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
    expect_clean_stderr(session)
    for title in ("Warning", "Error"):
        for box in session.windows_named(title):
            # Nothing sent here asks a question, but a box must not stall the run.
            seen_boxes.append(title)
            session.answer_box(box, ok=False)
    if session.exists(MAP_NAME):
        problems = map_problems(session.read_bytes(MAP_NAME))
        expect(problems == [], f"level001.map is malformed: {problems}")
        return 1
    return 0


def soak(paths, seconds, seed):
    rng = random.Random(seed)
    boxes = []
    saves_checked = 0
    with Session(paths, name="soak") as s:
        s.failure_copy = os.path.join(os.path.dirname(paths.program), "e2e-failures", "soak")
        start_to_loop(s)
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
        expect(s.exists(MAP_NAME) and s.read_bytes(MAP_NAME) == empty_level(),
               "New then Save did not write the empty level")
        s.click(*centre(QUIT_BUTTON, COMMAND_SIZE))
        try:
            code = s.proc.wait(timeout=EXIT_TIMEOUT)
        except Exception as exc:  # noqa: BLE001 - any failure to end is the fault
            raise CaseFailure(f"Quit did not end the editor: {exc}") from exc
        expect(code == 0, f"exit code {code}:\n{s.stderr_text()[-4000:]}")
        expect_clean_stderr(s)
        problems = release_problems(s.calls())
        expect(problems == [], "clean-up: " + "; ".join(problems))
        log = s.log_lines()
        expect(log[:len(STARTUP_LINES)] == STARTUP_LINES,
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
    paths = build_paths(build)
    if report_missing(build, paths):
        return 1
    print(f"soak: seed {args.seed}, {args.seconds:.0f} s against {paths.program} "
          f"(reproduce: SOAK_SEED={args.seed} SOAK_SECONDS={args.seconds:.0f})", flush=True)
    try:
        soak(paths, args.seconds, args.seed)
    except (CaseFailure, HarnessError) as failure:
        print(f"FAIL soak (seed {args.seed}): {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
