"""Where things are on the editor's screen, in window pixels, and its colours.

The cases' own expectations, written out as numbers: every driver and case
aims at and looks for these places, so each number is written down once.
Corners are top-left; sizes are (width, height); outlines are the corners
(x1, y1, x2, y2) that their lines are drawn between.
"""

WINDOW_TITLE = "Mzed 2"
WINDOW_WIDTH = 1024
WINDOW_HEIGHT = 768
WINDOW = (0, 0, WINDOW_WIDTH, WINDOW_HEIGHT)  # as a (left, top, width, height) rectangle

# The grid of cells.
GRID_LEFT = 12
GRID_TOP = 48
CELL_SIZE = 32
GRID_COLS = 23
GRID_ROWS = 17
GRID = (GRID_LEFT, GRID_TOP, GRID_COLS * CELL_SIZE, GRID_ROWS * CELL_SIZE)
GRID_OUTLINE = (12, 48, 748, 592)

# The buttons: the commands down the right, the tool and mirror toggles, the arrows.
COMMAND_SIZE = (256, 64)
NEW_BUTTON = (759, 48)
LOAD_BUTTON = (759, 120)
SAVE_BUTTON = (759, 192)
QUIT_BUTTON = (759, 264)  # Quit ends the run with no question, edits or not
GRID_BUTTON = (759, 336)
VALIDATE_BUTTON = (759, 408)
TOGGLE_SIZE = (30, 30)
PLAYER_BUTTON = (12, 612)
PICKUP_BUTTON = (12, 662)
SYM_X_BUTTON = (600, 662)
SYM_Y_BUTTON = (600, 712)
ARROW_SIZE = (30, 32)
LEFT_ARROW = (6, 712)
RIGHT_ARROW = (552, 712)


def ghost_button(ghost):
    """Corner of the toggle button of ghost 0 to 3."""
    return (168 + 156 * ghost, 612)


# The line-style strip between the arrows.
STRIP = (39, 713, 511, 31)  # inside its outline
STRIP_OUTLINE = (38, 712, 550, 744)
STRIP_POINT = (300, 728)  # inside the strip

# The palette of pills: 8 by 5 tiles inside its outline.
PALETTE_LEFT = 763
PALETTE_TOP = 601
PALETTE_COLS = 8
PALETTE = (PALETTE_LEFT, PALETTE_TOP, 256, 160)
PALETTE_OUTLINE = (762, 600, 1019, 761)
SELECTION_SPAN = 33  # the selection box is one pixel wider than a pill

# Text: the title centred above the grid, the labels beside their buttons.
TITLE_AREA = (400, 0, 624, 46)  # corners of a box around the title
TITLE_CENTRE_X = 512
TITLE_TOP = 6
LABEL_HEIGHT = 34
# (text, corner, width) of each label.
LABELS = ([("Player", (45, 612), 90), ("Pickup/Tool", (45, 662), 160),
           ("SymX", (634, 661), 80), ("SymY", (634, 711), 80)] +
          [(f"Ghost {i}", (202 + 156 * i, 612), 86) for i in range(4)])

SPRITE_SIZE = 50
SPRITE_OFFSET = 9  # an entity's sprite reaches this far up and left beyond its cell
NEUTRAL_POINT = (400, 24)  # over no button, no grid, no palette

CLEAR = (77, 38, 0)  # the clear colour (0.3, 0.15, 0.0) in 8 bits
WHITE = (255, 255, 255)
RED = (255, 0, 0)
GREEN = (0, 255, 0)
YELLOW = (255, 255, 0)
MAGENTA = (255, 0, 255)


def centre(corner, size):
    """The middle of the rectangle at corner of size."""
    return (corner[0] + size[0] // 2, corner[1] + size[1] // 2)


def rectangle(corner, size):
    """(left, top, width, height) of the rectangle at corner of size."""
    return (*corner, *size)


def cell_centre(column, row):
    """The middle of a grid cell."""
    return (GRID_LEFT + CELL_SIZE * column + CELL_SIZE // 2,
            GRID_TOP + CELL_SIZE * row + CELL_SIZE // 2)


def palette_centre(column, row):
    """The middle of a palette tile."""
    return (PALETTE_LEFT + CELL_SIZE * column + CELL_SIZE // 2,
            PALETTE_TOP + CELL_SIZE * row + CELL_SIZE // 2)


def palette_point(kind):
    """The middle of the palette tile of a pill kind."""
    return palette_centre(kind % PALETTE_COLS, kind // PALETTE_COLS)


def selection_box(column, row):
    """The selection box's corners around palette tile (column, row)."""
    x = PALETTE_LEFT - 1 + CELL_SIZE * column
    y = PALETTE_TOP - 1 + CELL_SIZE * row
    return (x, y, x + SELECTION_SPAN, y + SELECTION_SPAN)
