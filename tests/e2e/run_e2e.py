#!/usr/bin/python3
"""End-to-end cases for the editor: one case per run, each on its own Xvfb.

    run_e2e.py CASE --build-dir BUILD [--archive PAK]
    run_e2e.py --list | --describe

The command line is e2e_run's. A new case is a function case_NAME(ctx) that
opens `with ctx.session(...) as s` and drives s (see e2e_session.Session and
the checks of e2e_checks); list it in CASES below. CMake declares one test per
name that --list prints, and configures again when a driver changes. The
editing cases (grid, palette, New, Load, Save, Quit) live in cases_editing.py,
with a CASES table of their own that is merged here; every start-up failure
is a row of cases_failures.py.
"""

import os
import struct
import subprocess
import sys
import time
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases_editing  # noqa: E402
import e2e_run  # noqa: E402
from e2e_calls import ICON_MEMBER, REFUSE_X_ENV, icons_set  # noqa: E402
from e2e_checks import (MAP_CELLS_OFFSET, MAP_FILE_SIZE, STARTUP_LINES,  # noqa: E402
                        answer_warning, expect, expect_exit, expect_log, expect_no_boxes,
                        failure_line, poll, start_to_loop)
from e2e_screen import (COMMAND_SIZE, GRID_COLS, GRID_ROWS, LOAD_BUTTON,  # noqa: E402
                        NEUTRAL_POINT, NEW_BUTTON, PLAYER_BUTTON, QUIT_BUTTON, SAVE_BUTTON,
                        TOGGLE_SIZE, WINDOW_HEIGHT, WINDOW_WIDTH, cell_centre, centre)
from e2e_session import MAP_NAME  # noqa: E402
from e2e_x import MOTION_PAUSE, STEP_PAUSE, TOOL_TIMEOUT  # noqa: E402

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
        expect(not s.exists(MAP_NAME), "level001.map written without Save")


def png_image(width, height, rgb):
    """A valid PNG of one colour, made here so that no image tool is needed."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    rows = (b"\0" + bytes(rgb) * width) * height  # filter byte 0, then the pixels
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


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
        refused = failure_line(f"Icon of {side}x{side} pixels is too large for the "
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


def case_pointer_connection_refused(ctx):
    """The editor's own X connection refused: one failure line after the display's, and
    the editor goes on, through an unmapped and mapped window, to edit, save and end."""
    level = cases_editing.Level()
    refused = failure_line("XOpenDisplay() failed; a button let go of out of sight may stay held.")
    with ctx.session(env={REFUSE_X_ENV: "1"}) as s:
        start_to_loop(s)
        log = s.log_lines()
        expect(len(log) == len(STARTUP_LINES) + 1 and log[:2] + log[3:] == STARTUP_LINES and
               refused.match(log[2]) is not None,
               f"log.txt is {log!r}, expected the refusal after {STARTUP_LINES[1]!r}")
        s.unmap_window()
        s.map_window()
        cases_editing.draw_path(s, level, [(2, 2), (3, 2), (4, 2)])
        data = cases_editing.save_and_read(s)
        cases_editing.escape_without_question(s)
        expect(s.log_lines() == log, f"log.txt changed: {s.log_lines()!r}")
    cases_editing.expect_map(data, level)


def case_log_while_running(ctx):
    """The log is written as it goes: the start-up lines, then a failed Load's line, each
    there while the editor still runs."""
    with ctx.session() as s:
        start_to_loop(s)
        log = s.log_lines()
        expect(log == STARTUP_LINES, f"log.txt while the loop runs is {log!r}")
        cases_editing.click_button(s, LOAD_BUTTON, COMMAND_SIZE)
        log = poll(lambda: s.log_lines() if len(s.log_lines()) > len(STARTUP_LINES)
                   else None, "line for the failed Load in log.txt")
        expect(s.running(), "the editor ended at the failed Load")
        expect(log[:-1] == STARTUP_LINES and cases_editing.LOAD_FAILURE.match(log[-1]),
               f"log.txt is {log!r}, expected the Load's open failure last")
        s.key("Escape")
        expect_exit(s, 0)
        expect(s.log_lines() == log, f"log.txt changed at exit: {s.log_lines()!r}")


def window_pixels(session, shot):
    return shot.area(*session.origin, WINDOW_WIDTH, WINDOW_HEIGHT)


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
        time.sleep(STEP_PAUSE)
    finally:
        cover.terminate()
        cover.wait(timeout=TOOL_TIMEOUT)
    session.wait_box_gone(COVER_TITLE)


def draw_stroke(session, cells):
    """A left drag in the line tool through the given cells, at a person's pace."""
    session.drag([cell_centre(*cell) for cell in cells])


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
        expect(not s.exists(MAP_NAME), "level001.map written without Save")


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
        data = s.read_bytes(MAP_NAME)
    expect(len(data) == MAP_FILE_SIZE and data[:5] == b"Mzed2",
           f"level001.map is {len(data)} bytes starting {data[:5]!r}")
    # Ends link one way, inner cells both ways: value 1 + link mask, pill 0.
    east, west = 2, 8
    masks = [east, east | west, east | west, west]
    for (column, row), mask in zip(stroke, masks):
        offset = MAP_CELLS_OFFSET + 3 * (row * GRID_COLS + column)
        expect(data[offset:offset + 2] == bytes([1 + mask, 0]),
               f"cell ({column}, {row}) is {data[offset:offset + 3]!r}, expected mask {mask}")
    painted = sum(1 for i in range(GRID_COLS * GRID_ROWS)
                  if data[MAP_CELLS_OFFSET + 3 * i] != 0)
    expect(painted == len(stroke), f"{painted} cells painted, expected {len(stroke)}: mirrored?")


def find_warning(session):
    """The unsaved-changes question, open, and its left, top, width and height."""
    box = session.find_box("Warning")
    return box, session.geometry(box)


def expect_uncovered(session, area, points):
    """Every window point lies off the box's area, so input there reaches the editor."""
    left, top, width, height = area
    for point in points:
        x, y = cases_editing.window_point(session, point)
        expect(not (left <= x < left + width and top <= y < top + height),
               f"the question at {area} covers the editor's point {point}")


def case_input_at_question_held_back(ctx):
    """Clicks, drags and keys at the editor while the question is up, quick and slow, do
    nothing after Cancel: the editor runs on, asks once, and saves the level as it was."""
    level = cases_editing.Level()
    stroke = [(2, 2), (3, 2), (4, 2)]
    new_point = centre(NEW_BUTTON, COMMAND_SIZE)
    quit_point = centre(QUIT_BUTTON, COMMAND_SIZE)
    drag = [(3, 6), (4, 6), (5, 6)]
    targets = [new_point, quit_point, cell_centre(*stroke[1]), cell_centre(8, 8)]
    targets += [cell_centre(*cell) for cell in drag]
    with ctx.session() as s:
        start_to_loop(s)
        cases_editing.draw_path(s, level, stroke)
        s.move(*NEUTRAL_POINT)
        before = window_pixels(s, s.screenshot())
        s.key("Escape")
        box, area = find_warning(s)
        expect_uncovered(s, area, targets)
        s.quick_click(*new_point)
        s.quick_click(*quit_point)
        s.quick_click(*cell_centre(8, 8))
        s.quick_click(*cell_centre(*stroke[1]), button=3)
        cases_editing.click_button(s, NEW_BUTTON, COMMAND_SIZE)
        cases_editing.click_button(s, QUIT_BUTTON, COMMAND_SIZE)
        cases_editing.drag_cells(s, drag)
        cases_editing.drag_cells(s, stroke, button=3)
        s.key("g")
        s.key("Escape")
        # A press on New at the question, let go of after Cancel.
        s.move(*new_point)
        s.press()
        s.answer_box(box, ok=False)
        s.wait_box_gone("Warning")
        s.release()
        expect(s.running(), "the editor ended after Cancel")
        shows = [r for r in s.box_records() if r.kind == "show"]
        expect(len(shows) == 1, f"{len(shows)} questions asked, expected one: {shows!r}")
        s.move(*NEUTRAL_POINT)
        expect_window_whole(s, before, "after Cancel, with the input at the question undone")
        data = cases_editing.save_and_read(s)
        cases_editing.escape_without_question(s)
        expect_log(s, STARTUP_LINES)
    cases_editing.expect_map(data, level)


def toggle_pixels(session, shot, corner):
    """The pixels of a toggle button, to tell whether it is on."""
    left, top = cases_editing.window_point(session, corner)
    return shot.area(left, top, *TOGGLE_SIZE)


# A press on a grid cell while the question is up, then Cancel: case name -> (X button,
# whether it stays held over the path and an empty cell after Cancel, whether the
# Player tool is ticked before the question).
PRESS_AT_QUESTION_CASES = {
    "left_press_at_question": (1, False, True),
    "left_press_at_question_held": (1, True, True),
    "right_press_at_question": (3, False, True),
    "right_press_at_question_held": (3, True, True),
    "left_press_at_question_held_line_tool": (1, True, False),
}


def press_at_question_case(name):
    button, held, player = PRESS_AT_QUESTION_CASES[name]

    def run(ctx):
        level = cases_editing.Level()
        stroke = [(2, 2), (3, 2), (4, 2)]
        pressed_cell = (8, 6)
        fresh_cell = (10, 10)
        with ctx.session() as s:
            start_to_loop(s)
            cases_editing.draw_path(s, level, stroke)
            s.move(*NEUTRAL_POINT)
            off = toggle_pixels(s, s.screenshot(), PLAYER_BUTTON)
            if player:
                cases_editing.click_button(s, PLAYER_BUTTON, TOGGLE_SIZE)
                s.move(*NEUTRAL_POINT)
                ticked = s.wait_shot(lambda shot: toggle_pixels(s, shot, PLAYER_BUTTON) != off,
                                     "the Player box ticked")
                ticked = toggle_pixels(s, ticked, PLAYER_BUTTON)
            s.key("Escape")
            box, area = find_warning(s)
            over = [pressed_cell, (3, 2), (4, 2), (4, 3)]
            expect_uncovered(s, area, [cell_centre(*cell) for cell in over])
            s.move(*cell_centre(*pressed_cell))
            s.press(button)
            s.answer_box(box, ok=False)
            s.wait_box_gone("Warning")
            if held:
                for cell in over[1:]:
                    s.move(*cell_centre(*cell), pause=MOTION_PAUSE)
            s.release(button)
            expect(s.running(), "the editor ended after Cancel")
            if player:
                s.move(*NEUTRAL_POINT)
                s.wait_shot(lambda shot: toggle_pixels(s, shot, PLAYER_BUTTON) == ticked,
                            "the Player box still ticked after the press at the question")
                # The Player tool is still the one selected: a fresh click places the player.
                cases_editing.click_cell(s, fresh_cell)
                level.place(cases_editing.PLAYER, *fresh_cell)
                s.move(*NEUTRAL_POINT)
                s.wait_shot(lambda shot: toggle_pixels(s, shot, PLAYER_BUTTON) == off,
                            "the Player box unticked by the placing click")
            else:
                cases_editing.click_path_cell(s, level, fresh_cell)
            shows = [r for r in s.box_records() if r.kind == "show"]
            expect(len(shows) == 1, f"{len(shows)} questions asked, expected one: {shows!r}")
            data = cases_editing.save_and_read(s)
            cases_editing.escape_without_question(s)
            expect_log(s, STARTUP_LINES)
        cases_editing.expect_map(data, level)

    which = "left" if button == 1 else "right"
    tool = "Player" if player else "line"
    run.__doc__ = (f"A {which} press on a cell at the question in the {tool} tool, let go of "
                   f"after Cancel{', held over the path first' if held else ''}, does "
                   "nothing; a fresh click then acts in that tool.")
    return run


CASES = e2e_run.merged({
    "full_start_escape": case_full_start_escape,
    "window_close": case_window_close,
    "log_while_running": case_log_while_running,
    "pointer_connection_refused": case_pointer_connection_refused,
    "unsaved_question": case_unsaved_question,
    "save_after_edit": case_save_after_edit,
    "input_at_question_held_back": case_input_at_question_held_back,
}, {name: icon_size_case(name) for name in ICON_SIZE_CASES},
    {name: press_at_question_case(name) for name in PRESS_AT_QUESTION_CASES},
    cases_editing.CASES)


if __name__ == "__main__":
    sys.exit(e2e_run.main(CASES, __doc__))
