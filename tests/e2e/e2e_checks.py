"""Checks the end-to-end cases share: what the editor wrote, showed and released.

Each takes a Session (see e2e_session) and raises CaseFailure when the editor
did not do what it should.
"""

import re
import time

from e2e_calls import release_problems
from e2e_screen import WINDOW_HEIGHT, WINDOW_WIDTH
from e2e_x import TOOL_TIMEOUT

EXIT_STARTUP_FAILED = 1  # any failed start-up step, the log's included
WARN_OK_CANCEL = 5  # ALLEGRO_MESSAGEBOX_WARN | ALLEGRO_MESSAGEBOX_OK_CANCEL
MESSAGEBOX_ERROR = 2  # ALLEGRO_MESSAGEBOX_ERROR
SANITIZER_REPORT = re.compile(r"ERROR: [A-Za-z]+Sanitizer|runtime error:|SUMMARY: [A-Za-z]+Sanitizer")

# The level file: magic, version, flag, line style, 12 position bytes,
# background, 3 bytes a cell, the pill count.
MAP_FILE_SIZE = 1196
MAP_LINE_STYLE = 7
MAP_POSITIONS = slice(8, 20)
MAP_CELLS_OFFSET = 21
ENTITY_ABSENT = 99  # both coordinates of an entity not on the grid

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


class CaseFailure(AssertionError):
    """The editor did not do what a case checks."""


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


def failure_line(text):
    """A pattern for a failure line of the editor's main source file."""
    return re.compile(r"mzo_main\.cpp\(\d+\): " + re.escape(text) + r"$")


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
    """No message box was shown at all."""
    records = session.box_records()
    expect(records == [], f"unexpected message boxes: {records!r}")


def start_to_loop(session):
    """Starts the editor and waits until its loop has drawn a frame."""
    session.start()
    session.wait_window()
    expect(session.size == (WINDOW_WIDTH, WINDOW_HEIGHT),
           f"window is {session.size}, expected 1024 x 768")
    session.wait_frame()


def answer_error_box(session, message, timeout=TOOL_TIMEOUT):
    """Finds the one "Error" box, sees it painted, checks it and answers it."""
    box = session.find_box("Error", timeout=timeout)
    area = session.geometry(box)
    shot = session.wait_shot(lambda shot: shot.any_pixel_not((0, 0, 0), *area, step=4),
                             "the Error box painted", timeout=timeout)
    shot.save(session.path("error_box.ppm"))
    expect_error_box(session, message)
    session.confirm_box(box)


def expect_clean_stderr(session):
    """stderr holds no sanitizer report."""
    text = session.stderr_text()
    match = SANITIZER_REPORT.search(text)
    expect(match is None, f"sanitizer report on stderr:\n{text[max(0, match.start() - 200):][:4000]}"
           if match else "")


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
