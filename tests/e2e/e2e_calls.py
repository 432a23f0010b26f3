"""The call recorder's model: what the editor made and released, and its boxes.

libmz_call_spy.so, preloaded into the editor, writes one tab-separated line
per call of the program's own to the file named in MZ_CALL_SPY_FILE: the
loads, the bitmaps and sub-bitmaps it makes, the font, the cursor, the queue,
every release, the window's icon and pointer, and each message box before it
opens and after it is answered. These functions read those lines.
"""

import re
from dataclasses import dataclass

CALL_SPY_LIBRARY = "libmz_call_spy.so"  # in the build folder
CALL_SPY_ENV = "MZ_CALL_SPY_FILE"
REFUSE_X_ENV = "MZ_CALL_SPY_REFUSE_X"  # set: the editor's own X connection is refused
CALL_RECORD_NAME = "calls.tsv"
CALL_SPY_LOADED = "loaded"  # the recorder's first line, written as it is loaded
ICON_MEMBER = "Graphics/Mazello Icon.png"


@dataclass
class BoxRecord:
    """One native message box call as the preloaded recorder saw it."""

    kind: str  # "show" before the box opens, "result" after it is answered
    title: str
    heading: str
    text: str
    value: int  # the flags for "show", the box's result for "result"


def parse_calls(lines):
    """The recorded calls, each split into its fields, without the loaded line."""
    return [line.split("\t") for line in lines if line != CALL_SPY_LOADED]


def box_records(calls):
    """Every message box call among calls, in order."""
    out = []
    for fields in calls:
        if fields[0] == "show":
            out.append(BoxRecord("show", *fields[1:4], int(fields[4])))
        elif fields[0] == "result":
            out.append(BoxRecord("result", "", "", "", int(fields[1])))
    return out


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
    ICON_MEMBER: "icon",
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


def icons_set(calls):
    """What the editor gave al_set_display_icon, in order: "icon" for the loaded icon."""
    loaded = {fields[1] for fields in calls if fields[0] == "load" and fields[2] == ICON_MEMBER}
    return ["icon" if fields[1] in loaded else fields[1]
            for fields in calls if fields[0] == "set_icon"]


def loads(calls):
    """The archive paths the editor asked for, in order, with whether each loaded."""
    out = []
    for fields in calls:
        if fields[0] in ("load", "font"):
            out.append((fields[2], fields[1] != "0"))
    return out
