"""End-to-end cases for editing a level: strokes, pills, entities, mirroring,
clearing, line style and background, and the New, Load, Save and Quit buttons.

Every case drives the real editor with X input and then compares what it
wrote with a level that the case builds itself from the same actions, by the
editor's own rules (the `Level` model below), byte for byte.
"""

import os
import re
import struct
import subprocess
import time
import zipfile

from e2e_checks import (ENTITY_ABSENT, MAP_CELLS_OFFSET, MAP_FILE_SIZE, STARTUP_LINES,
                        answer_warning, expect, expect_exit, expect_log, expect_no_boxes, poll,
                        start_to_loop)
from e2e_screen import (ARROW_SIZE, CELL_SIZE, COMMAND_SIZE, GRID_BUTTON, GRID_COLS, GRID_LEFT,
                        GRID_ROWS, GRID_TOP, LEFT_ARROW, LOAD_BUTTON, NEUTRAL_POINT, NEW_BUTTON,
                        PICKUP_BUTTON, PLAYER_BUTTON, QUIT_BUTTON, RIGHT_ARROW, SAVE_BUTTON,
                        STRIP_POINT, SYM_X_BUTTON, SYM_Y_BUTTON, TOGGLE_SIZE, WHITE,
                        WINDOW_WIDTH, cell_centre, centre, ghost_button, palette_point)
from e2e_session import MAP_NAME
from e2e_x import MOTION_PAUSE, STEP_PAUSE

BACKGROUNDS_MEMBER = "Graphics/Backgrounds.png"

NORTH, EAST, SOUTH, WEST = 1, 2, 4, 8
PLAYER = 0  # entity slots in file order: player, ghosts 0 to 3, pickup
PICKUP = 5


def ghost_slot(ghost):
    return 1 + ghost


def mirror_x(cell):
    return (GRID_COLS - 1 - cell[0], cell[1])


def mirror_y(cell):
    return (cell[0], GRID_ROWS - 1 - cell[1])


def mirror_xy(cell):
    return mirror_x(mirror_y(cell))


# --- the level the editor should hold ------------------------------------


class Level:
    """A level built up from the case's actions by the editor's rules."""

    def __init__(self):
        self.flag = 0
        self.line_style = 0
        self.entities = [(ENTITY_ABSENT, ENTITY_ABSENT)] * 6
        self.background = 0
        self.cells = [[[0, 0, 0] for _ in range(GRID_COLS)] for _ in range(GRID_ROWS)]

    def cell(self, x, y):
        return self.cells[y][x]

    def pill_cells(self):
        return sum(1 for row in self.cells for value, pill, _ in row if value and pill)

    def to_bytes(self, pill_count=None):
        """The map file; pill_count defaults to the true count, as Save writes it."""
        count = self.pill_cells() if pill_count is None else pill_count
        out = bytearray(b"Mzed2")
        out += bytes([1, self.flag, self.line_style])
        for x, y in self.entities:
            out += bytes([x, y])
        out.append(self.background)
        for row in self.cells:
            for cell in row:
                out += bytes(cell)
        out += struct.pack("<H", count)
        return bytes(out)

    def entity_on(self, x, y):
        return (x, y) in self.entities

    def is_path(self, x, y):
        value, pill, _ = self.cell(x, y)
        return value != 0 and not pill

    def link(self, here, prev):
        """One link step: here becomes a path cell, joined to prev if a neighbour."""
        x, y = here
        if self.entity_on(x, y):
            return
        if self.entity_on(*prev):
            prev = here
        cell = self.cell(x, y)
        if self.is_path(x, y):
            mask = cell[0] - 1
        else:
            cell[:] = [1, 0, 0]
            mask = 0
        steps = {(1, 0): (WEST, EAST), (-1, 0): (EAST, WEST),
                 (0, 1): (NORTH, SOUTH), (0, -1): (SOUTH, NORTH)}
        bits = steps.get((x - prev[0], y - prev[1]))
        if bits is None:
            return  # no move, a diagonal or a jump
        cell[0] = (mask | bits[0]) + 1
        before = self.cell(*prev)
        if before[1]:
            before[:] = [0, 0, 0]
        before[0] = 1 + bits[1] if before[0] == 0 else ((before[0] - 1) | bits[1]) + 1

    def clear(self, x, y):
        """Empties a cell; its path neighbours lose their links towards it."""
        self.cells[y][x] = [0, 0, 0]
        for dx, dy, bit in ((-1, 0, EAST), (1, 0, WEST), (0, -1, SOUTH), (0, 1, NORTH)):
            nx, ny = x + dx, y + dy
            if 0 <= nx < GRID_COLS and 0 <= ny < GRID_ROWS and self.is_path(nx, ny):
                neighbour = self.cell(nx, ny)
                neighbour[0] = ((neighbour[0] - 1) & ~bit & 15) + 1

    def paint(self, x, y, kind):
        self.cells[y][x] = [kind + 1, 1, 0]

    def place(self, slot, x, y):
        self.entities[slot] = (x, y)
        self.clear(x, y)

    def line_stroke(self, cells, mirror=None):
        """A left drag in the line tool; mirror maps a cell to its mirror cell."""
        prev = cells[0]
        for here in cells:
            self.link(here, prev)
            if mirror:
                self.link(mirror(here), mirror(prev))
            prev = here

    def pill_stroke(self, cells, kind):
        for x, y in cells:
            self.paint(x, y, kind)

    def right_drag(self, cells, mirror=None):
        for here in cells:
            self.clear(*here)
            if mirror:
                self.clear(*mirror(here))


def field_at(offset):
    """What a map file offset holds, for failure messages."""
    names = ["version", "map_flag", "line_style", "player x", "player y"]
    names += [f"ghost {i} {axis}" for i in range(4) for axis in "xy"]
    names += ["pickup x", "pickup y", "background"]
    if offset < 5:
        return "magic"
    if offset < MAP_CELLS_OFFSET:
        return names[offset - 5]
    if offset < MAP_FILE_SIZE - 2:
        index, byte = divmod(offset - MAP_CELLS_OFFSET, 3)
        row, column = divmod(index, GRID_COLS)
        return f"cell ({column}, {row}) {('value', 'pill', 'mark')[byte]}"
    return "pill_count"


def differences(data, expected):
    """A readable list of where two map files differ."""
    if len(data) != len(expected):
        return [f"{len(data)} bytes, expected {len(expected)}"]
    return [f"{field_at(i)}: {data[i]}, expected {expected[i]}"
            for i in range(len(data)) if data[i] != expected[i]]


def expect_map(data, level, pill_count=None):
    problems = differences(data, level.to_bytes(pill_count))
    expect(problems == [], "level001.map differs: " + "; ".join(problems[:12]))


def background_count(archive):
    """Whole 32-pixel tiles in the archive's background strip (PNG header width)."""
    with zipfile.ZipFile(archive) as pak:
        header = pak.read(BACKGROUNDS_MEMBER)[:24]
    return struct.unpack(">I", header[16:20])[0] // CELL_SIZE


# --- driving the editor ----------------------------------------------------


def click_button(session, corner, size):
    session.click(*centre(corner, size))


def click_cell(session, cell, button=1):
    session.click(*cell_centre(*cell), button=button)


def drag_cells(session, cells, button=1):
    """A drag through neighbouring cells, one motion event per cell."""
    session.drag([cell_centre(*cell) for cell in cells], button=button,
                 step_pause=MOTION_PAUSE)


def draw_path(session, level, cells):
    """A left drag in the line tool through neighbouring cells, in the editor and in level."""
    drag_cells(session, cells)
    level.line_stroke(cells)


def save_and_read(session, quick=False):
    """Presses Save (with quick, a click with no hold) and returns level001.map once complete.

    An older file is removed first, so whatever is read is this Save's.
    """
    if session.exists(MAP_NAME):
        os.remove(session.path(MAP_NAME))
    if quick:
        session.quick_click(*centre(SAVE_BUTTON, COMMAND_SIZE))
    else:
        click_button(session, SAVE_BUTTON, COMMAND_SIZE)
    return poll(lambda: _saved_map(session), "level001.map written by Save")


def click_path_cell(session, level, cell, quick=False):
    """A click in the line tool that makes cell a path cell, in the editor and in level."""
    if quick:
        session.quick_click(*cell_centre(*cell))
    else:
        click_cell(session, cell)
    level.link(cell, cell)


def _saved_map(session):
    if not session.exists(MAP_NAME):
        return None
    data = session.read_bytes(MAP_NAME)
    return data if len(data) == MAP_FILE_SIZE else None


def burst(session, steps):
    """Sends steps as one xdotool command, so their events reach the editor back to back.

    A step is a window point to move the pointer to, or xdotool words such as
    ("mousedown", "1"); the pointer is left on the last point.
    """
    args = ["windowfocus", "--sync", session.window]
    for step in steps:
        if isinstance(step[0], int):
            point = window_point(session, step)
            args += ["mousemove", str(point[0]), str(point[1])]
            session.pointer = point
        else:
            args += list(step)
    session.xdotool(*args)
    time.sleep(STEP_PAUSE)


def drag_with_key(session, cells, key, quick=False):
    """A left drag through neighbouring cells with key typed once the button is down.

    Paced, each step is handled before the next as in drag_cells; quick, the whole
    drag is one burst.
    """
    if quick:
        burst(session, [cell_centre(*cells[0]), ("mousedown", "1"), ("key", key)] +
              [cell_centre(*cell) for cell in cells[1:]] + [("mouseup", "1")])
        return
    session.move(*cell_centre(*cells[0]))
    session.press()
    session.key(key)
    for cell in cells[1:]:
        session.move(*cell_centre(*cell), pause=MOTION_PAUSE)
    time.sleep(STEP_PAUSE - MOTION_PAUSE)
    session.release()


def escape_without_question(session):
    session.key("Escape")
    expect_exit(session, 0)


def window_point(session, point):
    return (session.origin[0] + point[0], session.origin[1] + point[1])


def cell_inside(session, shot, cell):
    """The pixels of a cell less its two-pixel rim, where grid lines fall."""
    left, top = window_point(session, (GRID_LEFT + CELL_SIZE * cell[0] + 2,
                                       GRID_TOP + CELL_SIZE * cell[1] + 2))
    return shot.area(left, top, CELL_SIZE - 4, CELL_SIZE - 4)


# --- cases ---------------------------------------------------------------


def case_edit_paths_save(ctx):
    """Strokes, pills, a mirrored stroke, player, ghost and a right drag, then Save."""
    level = Level()
    corner = [(2, 2), (3, 2), (4, 2), (4, 3), (4, 4)]
    pills = [(8, 6), (9, 6), (10, 6)]
    pill_kind = 19
    mirrored = [(2, 10), (3, 10), (4, 10)]
    with ctx.session() as s:
        start_to_loop(s)
        # The first press takes the mirror flags from SymX and SymY, both off.
        drag_cells(s, corner)
        level.line_stroke(corner)
        s.click(*palette_point(pill_kind))
        drag_cells(s, pills)
        level.pill_stroke(pills, pill_kind)
        s.click(*STRIP_POINT)
        click_button(s, SYM_X_BUTTON, TOGGLE_SIZE)
        drag_cells(s, mirrored)
        level.line_stroke(mirrored, mirror_x)
        # The player on the middle of the corner path takes the cell's place.
        click_button(s, PLAYER_BUTTON, TOGGLE_SIZE)
        click_cell(s, (3, 2))
        level.place(PLAYER, 3, 2)
        click_button(s, ghost_button(1), TOGGLE_SIZE)
        click_cell(s, (15, 12))
        level.place(ghost_slot(1), 15, 12)
        # With SymX still on the right drag clears both sides.
        drag_cells(s, mirrored[:2], button=3)
        level.right_drag(mirrored[:2], mirror_x)
        data = save_and_read(s)
        escape_without_question(s)
        expect_no_boxes(s)
        expect_log(s, STARTUP_LINES)
    expect_map(data, level)


def case_edit_style_background_save(ctx):
    """The arrows step the line style and the wheel the background, both wrapping."""
    count = background_count(ctx.paths.archive)
    expect(count >= 3, f"the background strip has {count} tiles, the case needs 3")
    level = Level()
    stroke = [(6, 4), (7, 4), (8, 4)]
    with ctx.session() as s:
        start_to_loop(s)
        drag_cells(s, stroke)
        level.line_stroke(stroke)
        click_button(s, LEFT_ARROW, ARROW_SIZE)  # 0 wraps to 19
        click_button(s, RIGHT_ARROW, ARROW_SIZE)  # 19 wraps to 0
        click_button(s, RIGHT_ARROW, ARROW_SIZE)
        click_button(s, RIGHT_ARROW, ARROW_SIZE)
        level.line_style = 2
        s.move(*NEUTRAL_POINT)
        s.wheel(-1)  # 0 wraps to the last tile
        s.wheel(1)  # and back to 0
        s.wheel(1)
        level.background = 1
        data = save_and_read(s)
        escape_without_question(s)
        expect_no_boxes(s)
    expect_map(data, level)


def loaded_level():
    """A full level for Load: paths, pills, all entities, flag and marks set."""
    level = Level()
    level.flag = 1
    level.line_style = 7
    level.background = 3
    level.line_stroke([(1, 1), (2, 1), (3, 1), (3, 2), (3, 3), (2, 3), (1, 3), (1, 2), (1, 1)])
    level.line_stroke([(10, 8), (11, 8), (12, 8)])
    level.cell(11, 8)[2] = 1  # a mark rides along unchanged
    for kind, cell in ((0, (6, 5)), (17, (7, 5)), (39, (8, 5)), (5, (20, 15))):
        level.paint(*cell, kind)
    for slot, cell in enumerate([(5, 12), (0, 16), (22, 0), (22, 16), (9, 10), (14, 3)]):
        level.entities[slot] = cell
    return level


LOADED_PILL = (7, 5)
LOADED_PATH = (2, 1)
EMPTY_CELL = (17, 9)  # far from every entity sprite of the loaded level
STALE_PILL_COUNT = 250  # the file's count; Save and the frame count again


def case_load_level(ctx):
    """Load shows the file's level, Save writes it back, Load clears the unsaved mark."""
    level = loaded_level()
    written = level.to_bytes(STALE_PILL_COUNT)

    def write_level(folder):
        with open(os.path.join(folder, MAP_NAME), "wb") as out:
            out.write(written)

    with ctx.session(prepare=write_level) as s:
        start_to_loop(s)
        drag_cells(s, [(4, 14), (5, 14)])
        s.move(*NEUTRAL_POINT)
        before = s.screenshot(keep=True)
        expect(cell_inside(s, before, LOADED_PILL) == cell_inside(s, before, EMPTY_CELL),
               "before Load the pill's cell does not look like an empty one")
        click_button(s, LOAD_BUTTON, COMMAND_SIZE)
        s.move(*NEUTRAL_POINT)

        def shows_level(shot):
            empty = cell_inside(s, shot, EMPTY_CELL)
            return (cell_inside(s, shot, LOADED_PILL) != empty and
                    cell_inside(s, shot, LOADED_PATH) != empty)

        s.wait_shot(shows_level, "the loaded pill and path")
        data = save_and_read(s)
        expect_map(data, level)
        # Load again after an edit: it marks the level saved, so Escape asks nothing.
        drag_cells(s, [(4, 14), (5, 14)])
        click_button(s, LOAD_BUTTON, COMMAND_SIZE)
        escape_without_question(s)
        expect_no_boxes(s)
        expect_log(s, STARTUP_LINES)


LOAD_FAILURE = re.compile(r'mzl_map\.cpp\(\d+\): Error opening "level001\.map" for reading\.$')


def case_failed_load_keeps_question(ctx):
    """Load without level001.map logs it, keeps the level and still asks at Escape."""
    level = Level()
    stroke = [(5, 5), (6, 5), (7, 5), (7, 6)]
    with ctx.session() as s:
        start_to_loop(s)
        drag_cells(s, stroke)
        level.line_stroke(stroke)
        click_button(s, LOAD_BUTTON, COMMAND_SIZE)
        s.key("Escape")
        answer_warning(s, ok=False)
        expect(s.running(), "Cancel ended the editor")
        data = save_and_read(s)
        escape_without_question(s)
        log = s.log_lines()
    expect_map(data, level)
    expect(log[:len(STARTUP_LINES)] == STARTUP_LINES and len(log) == len(STARTUP_LINES) + 1 and
           LOAD_FAILURE.match(log[-1]) is not None,
           f"log.txt is {log!r}, expected the start-up lines and the open failure")


def case_close_question_ok(ctx):
    """After an edit, closing the window asks; OK ends the editor without saving."""
    with ctx.session() as s:
        start_to_loop(s)
        drag_cells(s, [(2, 2), (2, 3)])
        s.close_window()
        answer_warning(s, ok=True)
        expect_exit(s, 0)
        expect_log(s, STARTUP_LINES)
        expect(not s.exists(MAP_NAME), "level001.map written without Save")


def case_quit_unsaved(ctx):
    """Quit ends at once with unsaved changes: no question, no file, exit 0."""
    with ctx.session() as s:
        start_to_loop(s)
        drag_cells(s, [(2, 2), (3, 2)])
        click_button(s, QUIT_BUTTON, COMMAND_SIZE)
        expect_exit(s, 0)
        expect_no_boxes(s)
        expect_log(s, STARTUP_LINES)
        expect(not s.exists(MAP_NAME), "level001.map written without Save")


def case_new_after_edits(ctx):
    """New after paths, pills, an entity, a style and a background: Save writes an empty level."""
    with ctx.session() as s:
        start_to_loop(s)
        drag_cells(s, [(3, 3), (4, 3), (4, 4)])
        s.click(*palette_point(9))
        drag_cells(s, [(10, 10), (11, 10)])
        click_button(s, PICKUP_BUTTON, TOGGLE_SIZE)
        click_cell(s, (20, 2))
        click_button(s, RIGHT_ARROW, ARROW_SIZE)
        s.move(*NEUTRAL_POINT)
        s.wheel(1)
        click_button(s, NEW_BUTTON, COMMAND_SIZE)
        data = save_and_read(s)
        escape_without_question(s)
        expect_no_boxes(s)
    expect_map(data, Level())


# A one-pixel line at a whole-number x lies on the seam between two pixel
# columns, and the rasteriser lights one of them: the first vertical grid line
# (x 44) and the outline's left edge (x 12) are looked for on both columns.
GRID_LINE_COLUMNS = (43, 44)
OUTLINE_COLUMNS = (11, 12)
PROBE_ROW = 64  # between the first two row lines


def case_grid_lines(ctx):
    """G hides and shows the grid lines, and so does the Grid button; the outline stays."""
    with ctx.session() as s:
        start_to_loop(s)
        s.move(*NEUTRAL_POINT)

        def pixel(shot, x):
            return shot.pixel(*window_point(s, (x, PROBE_ROW)))

        def lines_shown(shot):
            return any(pixel(shot, x) == WHITE for x in GRID_LINE_COLUMNS)

        def lines_hidden(shot):
            # Hidden, the spot shows the background tile as the next cell does.
            return (not lines_shown(shot) and
                    all(pixel(shot, x) == pixel(shot, x + CELL_SIZE)
                        for x in GRID_LINE_COLUMNS) and
                    any(pixel(shot, x) == WHITE for x in OUTLINE_COLUMNS))

        s.wait_shot(lines_shown, "grid lines at start")
        s.key("g")
        s.wait_shot(lines_hidden, "the grid lines hidden by G")
        s.key("g")
        s.wait_shot(lines_shown, "the grid lines back after a second G")
        click_button(s, GRID_BUTTON, COMMAND_SIZE)
        s.move(*NEUTRAL_POINT)
        s.wait_shot(lines_hidden, "the grid lines hidden by the Grid button")
        escape_without_question(s)
        expect_no_boxes(s)


def case_click_edits_ask(ctx):
    """One click on a cell, and one on an arrow, leave changes that Escape and close ask about."""
    level = Level()
    with ctx.session() as s:
        start_to_loop(s)
        click_path_cell(s, level, (6, 6))
        s.key("Escape")
        answer_warning(s, ok=False)
        expect(s.running(), "Cancel ended the editor")
        data = save_and_read(s)
        expect_map(data, level)
        # A right click on an empty cell changes nothing: Escape would not ask.
        click_cell(s, (10, 10), button=3)
        click_button(s, RIGHT_ARROW, ARROW_SIZE)
        s.close_window()
        answer_warning(s, ok=True)
        expect_exit(s, 0)
        expect_log(s, STARTUP_LINES)


QUICK_SAVES = 20


def case_quick_save_clicks(ctx):
    """Twenty quick clicks on Save, the file removed before each: every one writes it."""
    level = Level()
    with ctx.session() as s:
        start_to_loop(s)
        click_path_cell(s, level, (4, 4))
        for _ in range(QUICK_SAVES):
            expect_map(save_and_read(s, quick=True), level)
        escape_without_question(s)
        expect_no_boxes(s)
        expect_log(s, STARTUP_LINES)


# Cells apart from each other, so every click makes a path cell of its own.
QUICK_CELLS = [(1, 1), (3, 1), (5, 2), (7, 3), (9, 1), (11, 4), (13, 6), (15, 8), (17, 10),
               (19, 12), (21, 14), (2, 15)]


def case_quick_grid_clicks(ctx):
    """Quick clicks on grid cells, back to back, make a cell each; a quick right click clears."""
    level = Level()
    with ctx.session() as s:
        start_to_loop(s)
        for cell in QUICK_CELLS:
            click_path_cell(s, level, cell, quick=True)
        s.quick_click(*cell_centre(*QUICK_CELLS[0]), button=3)
        level.clear(*QUICK_CELLS[0])
        data = save_and_read(s, quick=True)
        escape_without_question(s)
        expect_no_boxes(s)
    expect_map(data, level)


def case_quick_tool_clicks(ctx):
    """Quick clicks on the palette, the strip, the tool buttons and an arrow act as slow ones."""
    pill_kind = 13
    level = Level()
    with ctx.session() as s:
        start_to_loop(s)
        s.quick_click(*palette_point(pill_kind))
        for cell in [(2, 2), (4, 2), (6, 2)]:
            s.quick_click(*cell_centre(*cell))
            level.paint(*cell, pill_kind)
        s.quick_click(*centre(PLAYER_BUTTON, TOGGLE_SIZE))
        s.quick_click(*cell_centre(4, 2))
        level.place(PLAYER, 4, 2)
        s.quick_click(*centre(ghost_button(2), TOGGLE_SIZE))
        s.quick_click(*cell_centre(10, 10))
        level.place(ghost_slot(2), 10, 10)
        s.quick_click(*centre(PICKUP_BUTTON, TOGGLE_SIZE))
        s.quick_click(*cell_centre(12, 12))
        level.place(PICKUP, 12, 12)
        # Back in the line tool after the one-shot release: a path cell.
        s.quick_click(*STRIP_POINT)
        click_path_cell(s, level, (14, 3), quick=True)
        for _ in range(3):
            s.quick_click(*centre(RIGHT_ARROW, ARROW_SIZE))
        level.line_style = 3
        data = save_and_read(s, quick=True)
        escape_without_question(s)
        expect_no_boxes(s)
    expect_map(data, level)


def out_of_sight_release(session, press_cell, button):
    """Presses button on press_cell, drags one cell on, unmaps the window, lets go there
    and maps the window again under the pointer."""
    session.move(*cell_centre(*press_cell))
    session.press(button)
    session.move(*cell_centre(press_cell[0] + 1, press_cell[1]))
    session.unmap_window()
    session.release(button)
    session.map_window()


def case_release_out_of_sight(ctx):
    """A left and a right drag let go of while the window is unmapped hold nothing once it
    is back: moves over cells draw and clear nothing. A drag that leaves the window and
    comes back held goes on drawing."""
    level = Level()
    with ctx.session() as s:
        start_to_loop(s)
        draw_path(s, level, [(2, 2), (3, 2), (4, 2)])
        out_of_sight_release(s, (6, 6), button=1)
        level.line_stroke([(6, 6), (7, 6)])
        for cell in [(8, 6), (9, 6), (9, 7), (10, 7)]:
            s.move(*cell_centre(*cell), pause=MOTION_PAUSE)
        out_of_sight_release(s, (10, 10), button=3)
        for cell in [(4, 3), (4, 2), (3, 2), (2, 2), (2, 3)]:
            s.move(*cell_centre(*cell), pause=MOTION_PAUSE)
        # Out past the window's right edge and back, the left button held all along.
        s.drag([cell_centre(12, 12), cell_centre(13, 12), (WINDOW_WIDTH + 60, 400),
                cell_centre(14, 12), cell_centre(15, 12)], step_pause=MOTION_PAUSE)
        level.line_stroke([(12, 12), (13, 12), (14, 12), (15, 12)])
        data = save_and_read(s)
        escape_without_question(s)
        expect_no_boxes(s)
        expect_log(s, STARTUP_LINES)
    expect_map(data, level)


def case_release_out_of_sight_other_held(ctx):
    """Left and right held, the left let go of while the window is unmapped: back in view
    the right is the only one held. Let go of over the window, moves then draw nothing;
    held on, its drag clears the path cell by cell."""
    level = Level()
    path = [(2, 4), (3, 4), (4, 4), (5, 4)]
    with ctx.session() as s:
        start_to_loop(s)
        draw_path(s, level, path)
        for pressed, right_drag in [((8, 8), []), ((6, 4), [(5, 4), (4, 4), (3, 4)])]:
            s.move(*cell_centre(*pressed))
            s.press(1)
            s.press(3)  # acts as a left press, the left being held
            level.link(pressed, pressed)
            s.unmap_window()
            s.release(1)
            s.map_window()
            for cell in right_drag:
                s.move(*cell_centre(*cell), pause=MOTION_PAUSE)
            level.right_drag(right_drag)
            s.release(3)
            for cell in [(9, 8), (10, 8), (10, 9), (11, 9)]:
                s.move(*cell_centre(*cell), pause=MOTION_PAUSE)
        data = save_and_read(s)
        escape_without_question(s)
        expect_no_boxes(s)
        expect_log(s, STARTUP_LINES)
    expect_map(data, level)


# A file-size limit below the level's 1196 bytes, as `ulimit -f 1` sets, and just above
# the log as it stands once the editor runs: the first failed Save's line still fits in
# the log, the next ones do not.
SAVE_FAILURE_LINE = re.compile(r'mzo_panel\.cpp\(\d+\): Error saving "level001\.map"\.$')
LIMITED_SAVES = 3
LOG_ROOM = 60  # bytes: one failed Save's line, not two


def _save_under_file_size_limit(ctx, hard_linked):
    """Saves under the limit fail and the editor runs on: the old level stays whole, also
    written in place (a second hard link), and only the log's lines past the limit are lost."""
    old = Level()
    old.link((1, 1), (1, 1))
    old_bytes = old.to_bytes()

    def prepare(folder):
        with open(os.path.join(folder, MAP_NAME), "wb") as out:
            out.write(old_bytes)
        if hard_linked:
            os.link(os.path.join(folder, MAP_NAME), os.path.join(folder, "second.map"))

    edited = Level()
    edited.link((1, 1), (1, 1))
    with ctx.session(prepare=prepare) as s:
        start_to_loop(s)
        click_button(s, LOAD_BUTTON, COMMAND_SIZE)
        draw_path(s, edited, [(5, 5), (6, 5), (7, 5)])
        log_size = os.path.getsize(s.path("log.txt"))
        # The soft limit only, so that it can be lifted again.
        limit = log_size + LOG_ROOM
        subprocess.run(["prlimit", f"--pid={s.proc.pid}", f"--fsize={limit}:unlimited"],
                       check=True)
        for _ in range(LIMITED_SAVES):
            click_button(s, SAVE_BUTTON, COMMAND_SIZE)
            expect(s.running(), "the editor ended at a Save under the file-size limit")
        expect(s.read_bytes(MAP_NAME) == old_bytes, "level001.map is not the old level")
        if hard_linked:
            expect(s.read_bytes("second.map") == old_bytes, "its second link changed")
        # The log takes what fits under the limit, the next failed Save's line cut short.
        log = s.log_lines()
        whole = len(STARTUP_LINES) + 1
        expect(log[:len(STARTUP_LINES)] == STARTUP_LINES and len(log) in (whole, whole + 1)
               and SAVE_FAILURE_LINE.match(log[whole - 1]) is not None,
               f"log.txt is {log!r}, expected the start and one failed Save")
        expect(os.path.getsize(s.path("log.txt")) <= limit, "log.txt passed the limit")
        left = [name for name in os.listdir(s.folder) if name.endswith(".tmp")]
        expect(left == [], f"temporary files left behind: {left!r}")
        # Nothing of the level in memory was lost: with the limit lifted, Save stores it.
        subprocess.run(["prlimit", f"--pid={s.proc.pid}", "--fsize=unlimited:unlimited"],
                       check=True)
        expect_map(save_and_read(s), edited)
        escape_without_question(s)


def case_save_under_file_size_limit(ctx):
    _save_under_file_size_limit(ctx, hard_linked=False)


def case_save_under_file_size_limit_in_place(ctx):
    _save_under_file_size_limit(ctx, hard_linked=True)


# X typed with the left button held, during a drag down a column: case name -> quick.
MIRROR_KEY_CASES = {
    "mirror_key_during_drag": False,
    "mirror_key_during_drag_quick": True,
}


def mirror_key_case(name):
    quick = MIRROR_KEY_CASES[name]

    def run(ctx):
        level = Level()
        unticked = [(3, 5), (3, 6), (3, 7), (3, 8)]
        ticked = [(5, 3), (5, 4), (5, 5), (5, 6)]
        with ctx.session() as s:
            start_to_loop(s)
            # SymX and SymY off: the first step after X starts the mirrored path,
            # which links from the next step on.
            drag_with_key(s, unticked, "x", quick)
            level.line_stroke(unticked)
            level.line_stroke([mirror_x(cell) for cell in unticked[1:]])
            # Both ticked: the press is mirrored through the centre, then X leaves only
            # the rows mirrored.
            click_button(s, SYM_X_BUTTON, TOGGLE_SIZE)
            click_button(s, SYM_Y_BUTTON, TOGGLE_SIZE)
            drag_with_key(s, ticked, "x", quick)
            level.line_stroke(ticked)
            level.link(mirror_xy(ticked[0]), mirror_xy(ticked[0]))
            level.line_stroke([mirror_y(cell) for cell in ticked[1:]])
            data = save_and_read(s, quick=quick)
            escape_without_question(s)
            expect_no_boxes(s)
            expect_log(s, STARTUP_LINES)
        expect_map(data, level)

    run.__doc__ = (f"X typed during {'quick' if quick else 'paced'} drags down a column, "
                   "SymX and SymY unticked, then ticked: the mirrored path is linked.")
    return run


BURST_PILLS = [(column, 9) for column in range(1, 15)]


def case_pill_burst_save(ctx):
    """Fourteen pills painted and Saved in one quick burst: the file counts 14 pills."""
    pill_kind = 21
    level = Level()
    level.pill_stroke(BURST_PILLS, pill_kind)
    with ctx.session() as s:
        start_to_loop(s)
        s.click(*palette_point(pill_kind))
        burst(s, [cell_centre(*BURST_PILLS[0]), ("mousedown", "1")] +
              [cell_centre(*cell) for cell in BURST_PILLS[1:]] +
              [("mouseup", "1"), centre(SAVE_BUTTON, COMMAND_SIZE), ("click", "1")])
        data = poll(lambda: _saved_map(s), "level001.map written by Save")
        escape_without_question(s)
        expect_no_boxes(s)
    count = struct.unpack("<H", data[-2:])[0]
    cells = [data[at:at + 2] for at in range(MAP_CELLS_OFFSET, MAP_FILE_SIZE - 2, 3)]
    pills = sum(1 for value, pill in cells if value and pill)
    expect(count == pills, f"the file counts {count} pills, its cells hold {pills}")
    expect_map(data, level)


CASES = {
    "edit_paths_save": case_edit_paths_save,
    "edit_style_background_save": case_edit_style_background_save,
    "load_level": case_load_level,
    "failed_load_keeps_question": case_failed_load_keeps_question,
    "close_question_ok": case_close_question_ok,
    "quit_unsaved": case_quit_unsaved,
    "new_after_edits": case_new_after_edits,
    "grid_lines": case_grid_lines,
    "click_edits_ask": case_click_edits_ask,
    "quick_save_clicks": case_quick_save_clicks,
    "quick_grid_clicks": case_quick_grid_clicks,
    "quick_tool_clicks": case_quick_tool_clicks,
    "release_out_of_sight": case_release_out_of_sight,
    "release_out_of_sight_other_held": case_release_out_of_sight_other_held,
    "save_under_file_size_limit": case_save_under_file_size_limit,
    "save_under_file_size_limit_in_place": case_save_under_file_size_limit_in_place,
    "pill_burst_save": case_pill_burst_save,
    **{name: mirror_key_case(name) for name in MIRROR_KEY_CASES},
}
