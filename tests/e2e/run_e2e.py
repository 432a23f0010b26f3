#!/usr/bin/python3
"""End-to-end cases for the editor: one case per run, each on its own Xvfb.

    run_e2e.py CASE --build-dir BUILD [--archive PAK]
    run_e2e.py --list | --describe

The program is BUILD/mzed2, the archive BUILD/Mazello.pak unless --archive
names another. BUILD/libmz_call_spy.so, preloaded into the editor, records
what it makes and releases and the message boxes it shows; without it no case
runs. A failing case leaves its folder (log, screenshots, stderr) in
BUILD/e2e-failures/CASE.

A new case is a function case_NAME(ctx) that opens `with ctx.session(...) as s`
and drives s (see harness.Session, and the shared checks at the end of
harness.py); list it in CASES below. CMake declares one test per name that
--list prints, and re-configures when a driver changes.
The editing cases (grid, palette, New, Load, Save, Quit) live in
cases_editing.py, with a CASES table of their own that is merged here.
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases_editing  # noqa: E402
import harness  # noqa: E402
from harness import (MAP_CELLS_OFFSET, MAP_FILE_SIZE, SAVE_BUTTON, STARTUP_LINES,  # noqa: E402
                     CaseFailure, Session, answer_warning, draw_stroke, expect, expect_exit,
                     expect_log, expect_no_boxes, start_to_loop)

CASE_TIMEOUT = 45  # seconds; a case normally takes a few
CALL_SPY = "libmz_call_spy.so"  # the call recorder, in the build folder
EXIT_STARTUP_FAILED = 1  # any failed start-up step, the log's included
ICON_MEMBER = "Graphics/Mazello Icon.png"
COVER_TITLE = "Mzed 2 e2e cover"  # the window that covers the editor's for a moment


# --- cases ---------------------------------------------------------------


def case_full_start_escape(ctx):
    """A full start and Escape: the twelve progress lines, no box, no file, exit 0."""
    with ctx.session() as s:
        start_to_loop(s)
        s.screenshot(keep=True)
        s.key("Escape")
        expect_exit(s, 0)
        expect_log(s, STARTUP_LINES)
        expect_no_boxes(s)
        expect(not s.exists(harness.MAP_NAME), "level001.map written without Save")


def png_image(width, height, rgb):
    """A valid PNG of one colour, made here so that no image tool is needed."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    rows = (b"\0" + bytes(rgb) * width) * height  # filter byte 0, then the pixels
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icons_set(calls):
    """What the editor gave al_set_display_icon, in order: "icon" for the loaded icon."""
    loaded = {fields[1] for fields in calls if fields[0] == "load" and fields[2] == ICON_MEMBER}
    return ["icon" if fields[1] in loaded else fields[1]
            for fields in calls if fields[0] == "set_icon"]


# Icons of sizes the editor must live through: case name -> (side in pixels, set or not).
ICON_SIZE_CASES = {
    "largest_icon": (1024, True),  # the most the editor hands to the window system
    "oversized_icon": (2048, False),  # X refuses its property: the request passes 16 MiB
}


def icon_size_case(name):
    side, kept = ICON_SIZE_CASES[name]

    def run(ctx):
        icon = png_image(side, side, (40, 160, 220))
        with ctx.session(archive=ctx.archive_changed({ICON_MEMBER: icon})) as s:
            start_to_loop(s)  # finds the window by its title, so the title was set
            s.key("Escape")
            expect_exit(s, 0)  # and the icon was released in its place
            log = s.log_lines()
            expect(icons_set(s.calls()) == (["icon"] if kept else []),
                   f"window icons set: {icons_set(s.calls())!r}")
        if kept:
            expect(log == STARTUP_LINES, f"log.txt is {log!r}, expected the start-up lines")
            return
        refused = harness.failure_line(f"Icon of {side}x{side} pixels is too large for the "
                                       "window system; not set.")
        expect(len(log) == len(STARTUP_LINES) + 1 and log[:4] + log[5:] == STARTUP_LINES and
               refused.match(log[4]) is not None,
               f"log.txt is {log!r}, expected the refusal after {STARTUP_LINES[3]!r}")

    run.__doc__ = (f"A valid {side} x {side} icon is {'set' if kept else 'not set, logged'}; "
                   "the loop runs and Escape ends it with 0.")
    return run


def case_window_close(ctx):
    """Closing the window with nothing unsaved ends at once, without a question."""
    with ctx.session() as s:
        start_to_loop(s)
        s.close_window()
        expect_exit(s, 0)
        expect_log(s, STARTUP_LINES)
        expect_no_boxes(s)


def case_log_while_running(ctx):
    """The log is written as it goes: the start-up lines, then a failed Load's line, each
    there while the editor still runs."""
    with ctx.session() as s:
        start_to_loop(s)
        log = s.log_lines()
        expect(log == STARTUP_LINES, f"log.txt while the loop runs is {log!r}")
        cases_editing.click_button(s, cases_editing.LOAD_BUTTON, cases_editing.COMMAND_SIZE)
        log = harness.poll(lambda: s.log_lines() if len(s.log_lines()) > len(STARTUP_LINES)
                           else None, "line for the failed Load in log.txt")
        expect(s.running(), "the editor ended at the failed Load")
        expect(log[:-1] == STARTUP_LINES and cases_editing.LOAD_FAILURE.match(log[-1]),
               f"log.txt is {log!r}, expected the Load's open failure last")
        s.key("Escape")
        expect_exit(s, 0)
        expect(s.log_lines() == log, f"log.txt changed at exit: {s.log_lines()!r}")


def window_pixels(session, shot):
    return shot.area(*session.origin, harness.WINDOW_WIDTH, harness.WINDOW_HEIGHT)


def expect_window_whole(session, before, when):
    """The window shows again, within the time limit, exactly what it showed before."""
    session.wait_shot(lambda shot: window_pixels(session, shot) == before,
                      f"the window whole again {when}")


def cover_window(session, left, top, width, height):
    """Another client's window over part of the editor's for a moment, then gone, as
    when a window is moved across it: the editor's window is exposed."""
    env = session.xvfb.env()
    cover = subprocess.Popen(["xmessage", "-title", COVER_TITLE, "-geometry",
                              f"{width}x{height}+{left}+{top}", "covering the editor"],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        session.find_window(COVER_TITLE)
        time.sleep(harness.STEP_PAUSE)
    finally:
        cover.terminate()
        cover.wait(timeout=harness.TOOL_TIMEOUT)
    session.wait_box_gone(COVER_TITLE)


def case_unsaved_question(ctx):
    """After an edit, Escape and window close ask; Cancel keeps running with the window
    whole again, OK ends. A window that covered the editor's leaves it whole too."""
    with ctx.session() as s:
        start_to_loop(s)
        draw_stroke(s, [(2, 2), (3, 2), (4, 2)])
        before = window_pixels(s, s.screenshot())
        s.key("Escape")
        answer_warning(s, ok=False)
        expect(s.running(), "Cancel ended the editor")
        expect_window_whole(s, before, "after Cancel on the question")
        s.close_window()
        answer_warning(s, ok=False)
        expect(s.running(), "Cancel on window close ended the editor")
        expect_window_whole(s, before, "after Cancel on the question at window close")
        cover_window(s, s.origin[0] + 100, s.origin[1] + 80, 500, 400)
        expect_window_whole(s, before, "after another window covered it")
        s.key("Escape")
        answer_warning(s, ok=True)
        expect_exit(s, 0)
        expect_log(s, STARTUP_LINES)
        expect(not s.exists(harness.MAP_NAME), "level001.map written without Save")


def case_save_after_edit(ctx):
    """A stroke, then Save: the map file holds the linked path; Escape asks nothing."""
    stroke = [(2, 2), (3, 2), (4, 2), (5, 2)]
    with ctx.session() as s:
        start_to_loop(s)
        draw_stroke(s, stroke)
        s.click(SAVE_BUTTON[0] + 8, SAVE_BUTTON[1] + 8)
        s.key("Escape")
        expect_exit(s, 0)
        expect_no_boxes(s)
        expect_log(s, STARTUP_LINES)
        data = s.read_bytes(harness.MAP_NAME)
    expect(len(data) == MAP_FILE_SIZE and data[:5] == b"Mzed2",
           f"level001.map is {len(data)} bytes starting {data[:5]!r}")
    # Ends link one way, inner cells both ways: value 1 + link mask, pill 0.
    east, west = 2, 8
    masks = [east, east | west, east | west, west]
    for (column, row), mask in zip(stroke, masks):
        offset = MAP_CELLS_OFFSET + 3 * (row * harness.GRID_COLS + column)
        expect(data[offset:offset + 2] == bytes([1 + mask, 0]),
               f"cell ({column}, {row}) is {data[offset:offset + 3]!r}, expected mask {mask}")
    painted = sum(1 for i in range(harness.GRID_COLS * harness.GRID_ROWS)
                  if data[MAP_CELLS_OFFSET + 3 * i] != 0)
    expect(painted == len(stroke), f"{painted} cells painted, expected {len(stroke)}: mirrored?")


def merged(*tables):
    """One case table from several; a name in two of them would hide a case."""
    out = {}
    for table in tables:
        twice = sorted(set(out) & set(table))
        if twice:
            raise SystemExit(f"e2e cases named twice: {twice}")
        out.update(table)
    return out


CASES = merged({
    "full_start_escape": case_full_start_escape,
    "window_close": case_window_close,
    "log_while_running": case_log_while_running,
    "unsaved_question": case_unsaved_question,
    "save_after_edit": case_save_after_edit,
}, {name: icon_size_case(name) for name in ICON_SIZE_CASES}, cases_editing.CASES)


# --- driver --------------------------------------------------------------


class Context:
    """What a case gets: the paths and session and archive factories."""

    def __init__(self, name, paths, failures_dir):
        self.name = name
        self.paths = paths
        self.failures_dir = failures_dir
        self.sessions = []
        self.scratch = None

    def session(self, **kwargs):
        session = Session(self.paths, name=self.name, **kwargs)
        session.failure_copy = f"{self.failures_dir}-{len(self.sessions)}" if self.sessions \
            else self.failures_dir
        self.sessions.append(session)
        return session

    def archive_changed(self, changes):
        """A copy of the archive in the case's scratch folder, changed as
        harness.archive_changed says."""
        if self.scratch is None:
            self.scratch = tempfile.TemporaryDirectory(prefix=f"mzed2-e2e-{self.name}-pak-")
        dest = os.path.join(self.scratch.name, f"changed-{len(os.listdir(self.scratch.name))}.pak")
        return harness.archive_changed(self.paths.archive, dest, changes)

    def archive_without(self, *members):
        return self.archive_changed(dict.fromkeys(members))


def sanitizer_runtime(program):
    """The ASan runtime the program links, or None: it must be preloaded first."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=False).stdout
    for line in out.splitlines():
        fields = line.split()  # "libasan.so.8 => /path/libasan.so.8 (0x...)"
        if len(fields) >= 3 and fields[0].startswith("libasan.so") and fields[1] == "=>":
            return fields[2]
    return None


def build_paths(build, archive=None):
    """The program, the archive and the recorder's preload of a build folder."""
    program = os.path.join(build, "mzed2")
    spy = os.path.join(build, CALL_SPY)
    runtime = sanitizer_runtime(program)
    return harness.Paths(
        program=program,
        archive=os.path.abspath(archive or os.path.join(build, harness.ARCHIVE_NAME)),
        call_spy=f"{runtime}:{spy}" if runtime else spy,
    )


def report_missing(build, paths):
    """True, after saying so, when the build lacks the program, the archive or the
    recorder, without which the checks of what was made and shown cannot run."""
    missing = [needed for needed in (paths.program, paths.archive, os.path.join(build, CALL_SPY))
               if not os.path.exists(needed)]
    for needed in missing:
        print(f"missing {needed}: build the project first", file=sys.stderr)
    return bool(missing)


def _timeout(signum, frame):
    raise harness.HarnessError(f"case took longer than {CASE_TIMEOUT} s")


def main(cases=None, doc=__doc__):
    """Runs the named case of cases (this file's CASES by default).

    --list prints the names, one a line, for CMake to declare a test for each;
    --describe adds each case's first doc line.
    """
    cases = CASES if cases is None else cases
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?")
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--archive", help="archive to use instead of BUILD/Mazello.pak")
    parser.add_argument("--list", action="store_true", help="the case names, one a line")
    parser.add_argument("--describe", action="store_true", help="the cases with their docs")
    args = parser.parse_args()
    if args.list or args.describe:
        for name in sorted(cases):
            print(f"{name}: {cases[name].__doc__.splitlines()[0]}" if args.describe else name)
        return 0
    if args.case is None:
        parser.error("name a case")
    if args.case not in cases:
        # A test declared for a case that is gone: CMake was configured from an older list.
        parser.error(f"no case {args.case!r}; the cases are {', '.join(sorted(cases))}")

    build = os.path.abspath(args.build_dir)
    paths = build_paths(build, args.archive)
    if report_missing(build, paths):
        return 1

    failures = os.path.join(build, "e2e-failures")
    for stale in os.listdir(failures) if os.path.isdir(failures) else []:
        if stale == args.case or stale.startswith(args.case + "-"):
            shutil.rmtree(os.path.join(failures, stale), ignore_errors=True)
    ctx = Context(args.case, paths, os.path.join(failures, args.case))
    signal.signal(signal.SIGALRM, _timeout)
    signal.alarm(CASE_TIMEOUT)
    try:
        cases[args.case](ctx)
    except (CaseFailure, harness.HarnessError) as failure:
        print(f"FAIL {args.case}: {failure}")
        for session in ctx.sessions:
            print(f"  folder kept in {session.failure_copy}")
            for name in (harness.LOG_NAME, "stderr.txt"):
                try:
                    with open(os.path.join(session.failure_copy, name), errors="replace") as f:
                        print(f"  {name}:\n{f.read()[-2000:]}")
                except OSError:
                    pass
        return 1
    finally:
        signal.alarm(0)
        if ctx.scratch is not None:
            ctx.scratch.cleanup()
    print(f"PASS {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
