#!/usr/bin/python3
"""Every start-up failure that an archive or a folder can provoke, as one table.

    cases_failures.py --build-dir BUILD [--shard K/N] [--rows NAME,...]
    cases_failures.py --list [leak]

Each row starts the editor once on its own Xvfb and checks the exit code, the
log (exactly the progress lines up to the failing step, then its failure
line, a log left by an earlier run emptied first), the error box (painted,
shown once) or its absence, that no later load was tried, that no file was made
where no log could be, that a full start sets the hand cursor and the icon,
that the clean-up released everything that was made, in order, and that stderr
holds no sanitizer report. With a sanitizer build in BUILD the same rows are
leak runs: LeakSanitizer checks the heap at exit, and the call record covers
the Allegro objects, which Allegro's own exit-time shut-down would free unseen.

--shard K/N runs every N-th row from row K, so ctest can spread the table.
--list prints the row names, one a line; --list leak only the leak rows, which
the sanitizer build runs as tests of their own.
"""

import argparse
import os
import shutil
import signal
import sys
import time
from dataclasses import dataclass

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_calls import cursor_set, icons_set, loads  # noqa: E402
from e2e_checks import (EXIT_STARTUP_FAILED, STARTUP_LINES, CaseFailure,  # noqa: E402
                        answer_error_box, expect, expect_clean_stderr, expect_exit, expect_log,
                        expect_no_boxes, start_to_loop)
from e2e_screen import COMMAND_SIZE, QUIT_BUTTON, centre  # noqa: E402
from e2e_session import (HARNESS_FILES, LOG_NAME, MAP_NAME, Context,  # noqa: E402
                         build_paths, report_missing)
from e2e_x import HarnessError  # noqa: E402

ROW_TIMEOUT = 60  # seconds for one row; a row normally takes one to three
EXIT_TIMEOUT = 40  # the leak check at exit of a sanitized run takes a while
BOX_TIMEOUT = 40  # GTK starts its first box slowly, most of all under the sanitizers
GARBAGE = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4  # a PNG signature, then noise
FONT_GARBAGE = b"\x00\x01\x00\x00" + b"not a font table " * 64
LINES = "Graphics/Lines/Line%02d.png"
LINES_FOLDER = "Graphics/Lines/"
LINE_STYLE_COUNT = 20
BUTTONS = "Graphics/Buttons/"


@dataclass
class Row:
    """One way for the start-up to end, and what it must leave behind.

    broken: archive member -> None to leave it out, or bytes to put in its place.
    progress: how many of the start-up progress lines come first.
    failure: the text of the failure log line, or None.
    box: the error box's message, or None for no box.
    last_load: the archive path whose load fails and is the last one tried.
    exit_code: 1 for every failed start-up; only a run whose loop ended gives 0.
    leak: also a leak test of its own in the sanitizer build.
    """

    name: str
    broken: dict
    progress: int
    failure: str | None = None
    box: str | None = None
    last_load: str | None = None
    exit_code: int = EXIT_STARTUP_FAILED
    archive: bool = True
    quit: bool = False
    block_log: bool = False
    leak: bool = False


def missing(name, member, progress, failure=None, box=None, leak=False):
    return Row(name, {member: None}, progress, failure, box, last_load=member, leak=leak)


def _rows():
    rows = [
        # A whole run, quit from the loop: everything made is released.
        Row("full_start_quit", {}, len(STARTUP_LINES), exit_code=0, quit=True, leak=True),
        Row("log_unwritable", {}, 0, block_log=True),
        Row("no_archive", {}, 3, "PHSYFS_init() failed.", archive=False),
        missing("no_icon", "Graphics/Mazello Icon.png", 4, "Error loading Mazello icon."),
        missing("no_hand", "Graphics/Hand.png", 5, "Error loading hand.png."),
    ]
    rows += [missing(f"no_line_sheet_{n}", LINES % n, 6, f"Error loading lines[{n}].")
             for n in range(LINE_STYLE_COUNT)]
    rows += [
        missing("no_pill_sheet", "Graphics/Pill Sheet.png", 7, "Error loading Pill Sheet.png."),
        missing("no_player_sheet", "Graphics/Chompa.png", 8, "Error loading Chompa.png."),
        missing("no_ghost_sheet", "Graphics/Ghosts.png", 9, "Error loading Ghosts.png."),
        missing("no_pickup_sheet", "Graphics/Pickups.png", 10, "Error loading Pickups.png."),
        missing("no_backgrounds", "Graphics/Backgrounds.png", 11, "Error loading backgrounds."),
        missing("no_font", "Fonts/Arial Black.ttf", 12, "Error loading font."),
    ]
    full = len(STARTUP_LINES)
    for image, logged in (("New", True), ("Load", True), ("Save", False), ("Quit", False),
                          ("Grid", False), ("Validate", False), ("Button", False),
                          ("Left Arrow", False), ("Right Arrow", False)):
        text = f"Error loading {image}.png."
        key = image.lower().replace(" ", "_")
        # The first button's failure comes after every sheet and the font are made.
        rows.append(missing(f"no_{key}_image", f"{BUTTONS}{image}.png", full,
                            failure=text if logged else None, box=None if logged else text,
                            leak=image == "New"))
    rows += [
        Row("garbage_pill_sheet", {"Graphics/Pill Sheet.png": GARBAGE}, 7,
            "Error loading Pill Sheet.png.", last_load="Graphics/Pill Sheet.png"),
        Row("garbage_font", {"Fonts/Arial Black.ttf": FONT_GARBAGE}, 12, "Error loading font.",
            last_load="Fonts/Arial Black.ttf"),
        Row("garbage_save_image", {f"{BUTTONS}Save.png": GARBAGE}, full,
            box="Error loading Save.png.", last_load=f"{BUTTONS}Save.png"),
    ]
    return rows


ROWS = _rows()


def check_loads(session, row):
    """No asset load after the failing one; the row's member is the one that failed."""
    if row.last_load is None:
        return
    tried = loads(session.calls())
    expect(tried and tried[-1] == (row.last_load, False),
           f"last load is {tried[-1] if tried else None}, expected {row.last_load} to fail")
    failed = [name for name, ok in tried if not ok]
    expect(failed == [row.last_load], f"failed loads {failed}, expected only {row.last_load}")
    if row.last_load.startswith(LINES_FOLDER):
        sheets = [name for name, _ in tried if name.startswith(LINES_FOLDER)]
        n = int(row.last_load[-6:-4])
        expect(sheets == [LINES % i for i in range(n + 1)], f"line sheets tried: {sheets}")


def run_row(ctx, row):
    """Starts the editor once under the row's conditions and checks what it left."""
    archive = ctx.paths.archive if row.archive else None
    if row.broken:
        archive = ctx.archive_changed(row.broken)

    def prepare(folder):
        log = os.path.join(folder, LOG_NAME)
        if row.block_log:
            # Root writes anywhere, so only a directory in the log's place stops freopen.
            os.mkdir(log)
        else:
            # The log starts empty on every run, failed or not.
            with open(log, "w") as stale:
                stale.write("a line from an earlier run\n")

    with ctx.session(archive=archive, prepare=prepare) as s:
        s.lay_out()
        before = sorted(os.listdir(s.folder))
        if row.quit:
            start_to_loop(s)
            # The handlers read the held buttons when they run: press, hold, let go.
            s.click(*centre(QUIT_BUTTON, COMMAND_SIZE))
        else:
            s.start()
        if row.box:
            answer_error_box(s, row.box, timeout=BOX_TIMEOUT)
        s.wait_exit(timeout=EXIT_TIMEOUT)
        expect_clean_stderr(s)  # first: a report explains a wrong exit code
        expect_exit(s, row.exit_code)
        if row.block_log:
            expect(os.path.isdir(s.path(LOG_NAME)) and
                   os.listdir(s.path(LOG_NAME)) == [], "log.txt/ was touched")
            created = sorted(set(os.listdir(s.folder)) - set(before) - HARNESS_FILES)
            expect(created == [], f"files created without a log: {created!r}")
            expect(s.calls() == [], f"made something without a log: {s.calls()!r}")
            return
        expect_log(s, STARTUP_LINES[:row.progress], row.failure)
        if row.box is None:
            expect_no_boxes(s)
        else:
            kinds = [record.kind for record in s.box_records()]
            expect(kinds == ["show", "result"], f"box calls {kinds!r}: reported more than once")
        check_loads(s, row)
        expect(not s.exists(MAP_NAME), "level001.map written")
        if row.quit:
            calls = s.calls()
            expect(cursor_set(calls), "the hand cursor is not the window's pointer")
            expect(icons_set(calls) == ["icon"],
                   f"window icons set: {icons_set(calls)!r}, expected the loaded icon")


def _timeout(signum, frame):
    raise HarnessError(f"row took longer than {ROW_TIMEOUT} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--shard", default="0/1", help="K/N: every N-th row from row K")
    parser.add_argument("--rows", help="comma-separated row names instead of a shard")
    parser.add_argument("--list", nargs="?", const="all", choices=["all", "leak"],
                        help="the row names, one a line; leak: the leak rows only")
    args = parser.parse_args()
    if args.list:
        for row in ROWS:
            if args.list == "all" or row.leak:
                print(row.name)
        return 0
    if args.rows:
        names = args.rows.split(",")
        unknown = set(names) - {row.name for row in ROWS}
        if unknown:
            # A test declared for a row that is gone: CMake was configured from an older list.
            parser.error(f"unknown rows {sorted(unknown)}")
        rows = [row for row in ROWS if row.name in names]
    else:
        k, n = (int(part) for part in args.shard.split("/"))
        if not 0 <= k < n or n > len(ROWS):
            parser.error(f"shard {k}/{n} of a table of {len(ROWS)} rows")
        rows = ROWS[k::n]

    build = os.path.abspath(args.build_dir)
    paths = build_paths(build)
    if report_missing(build, paths):
        return 1
    failures_dir = os.path.join(build, "e2e-failures")
    signal.signal(signal.SIGALRM, _timeout)
    failed = 0
    for row in rows:
        shutil.rmtree(os.path.join(failures_dir, row.name), ignore_errors=True)
        ctx = Context(row.name, paths, os.path.join(failures_dir, row.name))
        started = time.monotonic()
        signal.alarm(ROW_TIMEOUT)
        try:
            run_row(ctx, row)
            print(f"PASS {row.name} ({time.monotonic() - started:.1f} s)")
        except (CaseFailure, HarnessError) as failure:
            failed += 1
            print(f"FAIL {row.name}: {failure}")
            for session in ctx.sessions:
                print(f"  folder kept in {session.failure_copy}")
        finally:
            signal.alarm(0)
            if ctx.scratch is not None:
                ctx.scratch.cleanup()
    print(f"{len(rows) - failed} of {len(rows)} rows passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
