#!/usr/bin/python3
"""End-to-end cases of the screen's layout: screenshots of the real editor.

    cases_layout.py CASE --build-dir BUILD [--archive PAK]
    cases_layout.py --list | --describe

The command line is e2e_run's, over the layout cases: colours, outlines, grid
lines, tool outlines, the selection box, an entity's offset and the labels,
read from screenshots after real X input.

A line of thickness 1 on a pixel boundary lands on one of the two pixels
beside it (under Mesa on Xvfb the left or the top one for the verticals, the
one below for the horizontals), so lines are checked on either pixel, over
their whole length.
"""

import os
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_run  # noqa: E402
from e2e_checks import expect, expect_exit, start_to_loop  # noqa: E402
from e2e_screen import (CELL_SIZE, CLEAR, COMMAND_SIZE, GREEN, GRID_LEFT,  # noqa: E402
                        GRID_OUTLINE, GRID_TOP, LABEL_HEIGHT, LABELS, MAGENTA, PALETTE_OUTLINE,
                        PLAYER_BUTTON, QUIT_BUTTON, RED, SPRITE_OFFSET, SPRITE_SIZE,
                        STRIP_OUTLINE, TITLE_AREA, TITLE_CENTRE_X, TITLE_TOP, TOGGLE_SIZE, WHITE,
                        YELLOW, cell_centre, centre, palette_centre, selection_box)
from e2e_x import TOOL_TIMEOUT  # noqa: E402

LABEL_COLOURS = [RED, GREEN, YELLOW, MAGENTA]  # Ghost 0 to Ghost 3
PLAYER_SHEET = "Graphics/Chompa.png"
PLAYER_FRAME_X = 50  # the player sprite is the sheet's second frame
MIN_INK = 60  # pixels of its own colour that a label shows at least


class Frame:
    """A screenshot read in window pixels."""

    def __init__(self, session, shot):
        self.shot = shot
        self.left, self.top = session.origin

    def pixel(self, x, y):
        return self.shot.pixel(self.left + x, self.top + y)

    def row(self, y, left, right):
        """The raw RGB bytes of row y from left to right, both ends included."""
        start = 3 * ((self.top + y) * self.shot.width + self.left + left)
        return self.shot.data[start:start + 3 * (right - left + 1)]

    def count(self, colour, left, top, right, bottom):
        """Pixels of exactly this colour in the box, both ends included."""
        return sum(1 for y in range(top, bottom + 1) for x in range(left, right + 1)
                   if self.pixel(x, y) == colour)

    def vertical_line(self, x, top, bottom, colour, under=None):
        """A line at x from top to bottom, corners left out, on pixel x - 1 or x;
        pixels within the rectangle under (drawn later over it) are not looked at."""
        return any(all(self.pixel(column, y) == colour for y in range(top + 1, bottom)
                       if not covers(under, column, y))
                   for column in (x - 1, x))

    def horizontal_line(self, y, left, right, colour, under=None):
        return any(all(self.pixel(x, row) == colour for x in range(left + 1, right)
                       if not covers(under, x, row))
                   for row in (y - 1, y))

    def rectangle(self, box, colour, under=None):
        """All four sides of the rectangle from (x1, y1) to (x2, y2) in colour."""
        x1, y1, x2, y2 = box
        return (self.vertical_line(x1, y1, y2, colour, under) and
                self.vertical_line(x2, y1, y2, colour, under) and
                self.horizontal_line(y1, x1, x2, colour, under) and
                self.horizontal_line(y2, x1, x2, colour, under))


def covers(box, x, y):
    """True when (x, y) may carry a side of the rectangle box."""
    return box is not None and box[0] - 1 <= x <= box[2] and box[1] - 1 <= y <= box[3]


def shoot(session):
    return Frame(session, session.screenshot(keep=True))


def near(pixel, colour, tolerance=1):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def expect_tool_outlines(frame, strip, palette, selected, when):
    """The two outlines; the selection box around the pill selected lies over the palette's."""
    expect(frame.rectangle(STRIP_OUTLINE, strip), f"{when}: strip outline is not {strip}")
    expect(frame.rectangle(PALETTE_OUTLINE, palette, under=selection_box(*selected)),
           f"{when}: palette outline is not {palette}")


def sprite_extent(archive, member, left, top):
    """Columns and rows of the opaque pixels of one 50 x 50 frame of a sheet."""
    with zipfile.ZipFile(archive) as pak:
        png = pak.read(member)
    crop = f"{SPRITE_SIZE}x{SPRITE_SIZE}+{left}+{top}"
    result = subprocess.run(["convert", "png:-", "-crop", crop, "+repage", "-depth", "8",
                             "rgba:-"], input=png, stdout=subprocess.PIPE, check=True,
                            timeout=TOOL_TIMEOUT)
    rgba = result.stdout
    expect(len(rgba) == 4 * SPRITE_SIZE * SPRITE_SIZE, f"{member} frame is not 50 x 50")
    # Half-covered pixels show for sure; fainter ones may round to the ground.
    solid = [(i % SPRITE_SIZE, i // SPRITE_SIZE) for i in range(SPRITE_SIZE * SPRITE_SIZE)
             if rgba[4 * i + 3] >= 128]
    expect(solid, f"{member} frame is empty")
    return (min(x for x, _ in solid), min(y for _, y in solid),
            max(x for x, _ in solid), max(y for _, y in solid))


# --- cases ---------------------------------------------------------------


def case_layout_start(ctx):
    """The first frame: clear colour, white grid outline and lines, tool outlines, labels."""
    with ctx.session() as s:
        start_to_loop(s)
        f = shoot(s)
        for x, y in ((5, 5), (755, 500), (1020, 300), (300, 600)):
            expect(near(f.pixel(x, y), CLEAR), f"({x}, {y}) is {f.pixel(x, y)}, not {CLEAR}")
        expect(f.rectangle(GRID_OUTLINE, WHITE), "the grid outline is not white all round")
        # The first and last vertical lines, the second and last horizontal ones.
        expect(f.vertical_line(44, 48, 592, WHITE), "no grid line at x 44")
        expect(f.vertical_line(716, 48, 592, WHITE), "no grid line at x 716")
        expect(f.horizontal_line(80, 12, 748, WHITE), "no grid line at y 80")
        expect(f.horizontal_line(560, 12, 748, WHITE), "no grid line at y 560")
        expect(not f.horizontal_line(576, 12, 748, WHITE), "a grid line at y 576")
        expect_tool_outlines(f, GREEN, RED, (0, 0), "line tool at start")
        expect(f.rectangle(selection_box(0, 0), WHITE), "no selection box on the first pill")

        # Title: one line of white text centred on x 512, its top at y 6.
        left, top, right, bottom = TITLE_AREA
        ink = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)
               if f.pixel(x, y) == WHITE]
        expect(len(ink) >= MIN_INK, f"the title has {len(ink)} white pixels")
        xs = [x for x, _ in ink]
        ys = [y for _, y in ink]
        middle = (min(xs) + max(xs)) / 2
        expect(abs(middle - TITLE_CENTRE_X) <= 3,
               f"the title is centred on x {middle}, not {TITLE_CENTRE_X}")
        expect(min(ys) >= TITLE_TOP, f"the title reaches up to y {min(ys)}, above its top at "
               f"{TITLE_TOP}")

        # Labels: the ghosts' in their colours, the others white.
        for text, (x, y), width in LABELS:
            colour = LABEL_COLOURS[int(text[-1])] if text.startswith("Ghost ") else WHITE
            box = (x, y, x + width, y + LABEL_HEIGHT)
            own = f.count(colour, *box)
            expect(own >= MIN_INK, f"label {text!r} has {own} pixels of {colour}")
            for other in LABEL_COLOURS:
                if other != colour:
                    stray = f.count(other, *box)
                    expect(stray == 0, f"label {text!r} has {stray} pixels of {other}")
        s.key("Escape")
        expect_exit(s, 0)


def case_layout_grid_key(ctx):
    """G hides the grid lines but not the outline; the tiles show through; G again shows them."""
    with ctx.session() as s:
        start_to_loop(s)
        on = shoot(s)
        s.key("g")
        off = shoot(s)
        expect(off.rectangle(GRID_OUTLINE, WHITE), "the outline went with the grid lines")
        for x in (44, 76, 716):
            expect(not off.vertical_line(x, 48, 592, WHITE), f"grid line at x {x} after G")
        for y in (80, 560):
            expect(not off.horizontal_line(y, 12, 748, WHITE), f"grid line at y {y} after G")
        # Where the line was, the background tile shows: the same pixel of
        # the tile three cells right and two down, and no white.
        for x, y in ((43, 300), (44, 300), (300, 79), (300, 80)):
            tile = off.pixel(x + 3 * CELL_SIZE, y + 2 * CELL_SIZE)
            expect(off.pixel(x, y) == tile and tile != WHITE,
                   f"({x}, {y}) is {off.pixel(x, y)} after G, the tile there is {tile}")
        expect(off.pixel(30, 300) == on.pixel(30, 300), "a pixel inside a cell changed with G")
        s.key("g")
        again = shoot(s)
        expect(again.vertical_line(44, 48, 592, WHITE), "no grid line at x 44 after G twice")
        expect(again.horizontal_line(80, 12, 748, WHITE), "no grid line at y 80 after G twice")
        expect(again.shot.data == on.shot.data, "the frame after G twice differs from the first")
        s.key("Escape")
        expect_exit(s, 0)


def case_layout_tool_outlines(ctx):
    """A pill click turns the palette green and moves the selection box; Player: both red."""
    with ctx.session() as s:
        start_to_loop(s)
        s.click(*palette_centre(3, 2))
        f = shoot(s)
        expect_tool_outlines(f, RED, GREEN, (3, 2), "after a click on the palette")
        expect(f.rectangle(selection_box(3, 2), WHITE), "no selection box around pill (3, 2)")
        expect(not f.rectangle(selection_box(0, 0), WHITE), "the selection box stayed on (0, 0)")
        s.click(*palette_centre(7, 4))
        f = shoot(s)
        expect(f.rectangle(selection_box(7, 4), WHITE), "no selection box around pill (7, 4)")
        expect(not f.rectangle(selection_box(3, 2), WHITE), "the selection box stayed on (3, 2)")
        s.click(*centre(PLAYER_BUTTON, TOGGLE_SIZE))
        f = shoot(s)
        expect_tool_outlines(f, RED, RED, (7, 4), "in the Player tool")
        expect(f.rectangle(selection_box(7, 4), WHITE), "the selection box went in the Player tool")
        s.key("Escape")
        expect_exit(s, 0)


def case_layout_entity_offset(ctx):
    """A placed player's sprite sits 9 pixels up and left of its cell and reaches no further.

    The grid lines are hidden first: they lie over the sprite.
    """
    column, row = 6, 5
    cell_left = GRID_LEFT + CELL_SIZE * column
    cell_top = GRID_TOP + CELL_SIZE * row
    sprite_left = cell_left - SPRITE_OFFSET
    sprite_top = cell_top - SPRITE_OFFSET
    solid = sprite_extent(ctx.paths.archive, PLAYER_SHEET, PLAYER_FRAME_X, 0)
    with ctx.session() as s:
        start_to_loop(s)
        s.key("g")
        before = shoot(s)
        s.click(*centre(PLAYER_BUTTON, TOGGLE_SIZE))
        s.click(*cell_centre(column, row))
        after = shoot(s)
        # The grid with the reach of a sprite all round; no button lies there.
        changed = [(x, y) for y in range(39, 602) if before.row(y, 3, 757) != after.row(y, 3, 757)
                   for x in range(3, 758) if before.pixel(x, y) != after.pixel(x, y)]
        expect(changed, "placing the player changed nothing")
        xs = [x for x, _ in changed]
        ys = [y for _, y in changed]
        box = (min(xs), min(ys), max(xs), max(ys))
        reach = (sprite_left, sprite_top, sprite_left + SPRITE_SIZE - 1,
                 sprite_top + SPRITE_SIZE - 1)
        expect(reach[0] <= box[0] and reach[1] <= box[1] and box[2] <= reach[2] and
               box[3] <= reach[3], f"changed pixels {box} reach beyond the sprite {reach}")
        # The sprite's own solid pixels, placed by the offset, are all changed.
        want = (sprite_left + solid[0], sprite_top + solid[1], sprite_left + solid[2],
                sprite_top + solid[3])
        expect(box[0] <= want[0] and box[1] <= want[1] and want[2] <= box[2] and
               want[3] <= box[3], f"changed pixels {box} do not cover the sprite's {want}")
        outside = [(x, y) for x, y in changed
                   if not (cell_left <= x < cell_left + CELL_SIZE and
                           cell_top <= y < cell_top + CELL_SIZE)]
        yellow = [p for p in outside
                  if after.pixel(*p)[0] > 180 and after.pixel(*p)[1] > 140 and
                  after.pixel(*p)[2] < 90]
        expect(len(yellow) >= 20, f"only {len(yellow)} yellow sprite pixels beyond the cell")
        expect_tool_outlines(after, GREEN, RED, (0, 0), "after the player was placed")
        s.click(*centre(QUIT_BUTTON, COMMAND_SIZE))
        expect_exit(s, 0)


LAYOUT_CASES = {
    "layout_start": case_layout_start,
    "layout_grid_key": case_layout_grid_key,
    "layout_tool_outlines": case_layout_tool_outlines,
    "layout_entity_offset": case_layout_entity_offset,
}

if __name__ == "__main__":
    sys.exit(e2e_run.main(LAYOUT_CASES, __doc__))
