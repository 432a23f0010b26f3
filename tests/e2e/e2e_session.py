"""One editor run for an end-to-end case, and what a case gets to make runs.

A Session owns everything one run starts: a private Xvfb on a free display
number, a fresh working folder with the asset archive copied in, and the
editor process with the call recorder preloaded. It drives the editor through
its XClient side (e2e_x) and stops whatever it started when the `with` block
ends, also on failure, keeping a copy of the folder then.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from dataclasses import dataclass

from e2e_calls import CALL_RECORD_NAME, CALL_SPY_ENV, CALL_SPY_LIBRARY, box_records, parse_calls
from e2e_checks import CaseFailure
from e2e_screen import WINDOW_HEIGHT, WINDOW_TITLE, WINDOW_WIDTH
from e2e_x import TOOL_TIMEOUT, HarnessError, XClient, Xvfb, stop_process

ARCHIVE_NAME = "Mazello.pak"
LOG_NAME = "log.txt"
MAP_NAME = "level001.map"
HARNESS_FILES = {"stdout.txt", "stderr.txt", CALL_RECORD_NAME}  # not the editor's own


@dataclass
class Paths:
    """Where the built program, its archive and the call recorder are.

    call_spy is what goes into LD_PRELOAD: the recorder, after the sanitizer
    runtime in a sanitized build. Every case needs it.
    """

    program: str
    archive: str
    call_spy: str



def archive_changed(source, dest, changes):
    """Copies the zip archive source to dest; changes maps a member to the bytes
    that take its place, or to None to leave it out."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(dest, "w") as dst:
        found = set()
        for info in src.infolist():
            if info.filename in changes:
                found.add(info.filename)
                if changes[info.filename] is not None:
                    dst.writestr(info, changes[info.filename])
                continue
            dst.writestr(info, src.read(info))
    missing = set(changes) - found
    if missing:
        raise HarnessError(f"{source} has no member {sorted(missing)}")
    return dest


def archive_without(source, dest, *names):
    """Copies the zip archive source to dest, leaving out the named members."""
    return archive_changed(source, dest, dict.fromkeys(names))


class Session(XClient):
    """One editor run on its own X server in its own folder.

    archive: path of the archive to copy in as Mazello.pak, or None for none.
    prepare: called with the folder before the editor starts, to set up files.
    env: variables to add to the editor's environment, such as the recorder's settings.
    """

    def __init__(self, paths, archive="default", prepare=None, name="case", env=None):
        super().__init__(Xvfb())
        self.paths = paths
        self.archive = paths.archive if archive == "default" else archive
        self.prepare = prepare
        self.extra_env = env or {}
        self.folder = tempfile.mkdtemp(prefix=f"mzed2-e2e-{name}-")
        self.proc = None
        self.returncode = None
        self.laid_out = False
        self.failure_copy = None  # where to keep the folder when the case fails
        self.shots = 0

    # --- life cycle -------------------------------------------------------

    def __enter__(self):
        self.xvfb.start()
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close(failed=exc_type is not None)
        return False

    def close(self, failed=False):
        """Stops the editor and the X server; keeps a copy of the folder on failure."""
        stop_process(self.proc)
        self.proc = None
        self.xvfb.stop()
        if failed and self.failure_copy:
            shutil.rmtree(self.failure_copy, ignore_errors=True)
            shutil.copytree(self.folder, self.failure_copy,
                            ignore=shutil.ignore_patterns(ARCHIVE_NAME))
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def lay_out(self):
        """Puts the archive and the prepared files into the folder, once."""
        if self.laid_out:
            return
        self.laid_out = True
        if self.archive is not None:
            shutil.copyfile(self.archive, self.path(ARCHIVE_NAME))
        if self.prepare is not None:
            self.prepare(self.folder)

    def start(self):
        """Starts the editor in the laid-out folder."""
        self.lay_out()
        env = self.xvfb.env()
        env["LD_PRELOAD"] = self.paths.call_spy
        env[CALL_SPY_ENV] = self.path(CALL_RECORD_NAME)
        env.update(self.extra_env)
        with open(self.path("stdout.txt"), "wb") as out, \
                open(self.path("stderr.txt"), "wb") as err:
            self.proc = subprocess.Popen(
                [self.paths.program],
                cwd=self.folder,
                env=env,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=err,
                start_new_session=True,
            )
        return self

    def wait_exit(self, timeout=TOOL_TIMEOUT):
        """The editor's exit code; fails when it has not ended in time."""
        try:
            self.returncode = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired as exc:
            raise HarnessError(f"the editor still runs after {timeout} s") from exc
        return self.returncode

    def running(self):
        return self.proc is not None and self.proc.poll() is None


    # --- the editor's window ----------------------------------------------

    def wait_window(self, timeout=TOOL_TIMEOUT):
        """Waits for the editor's window; input goes to it from then on."""
        return self.attach(WINDOW_TITLE, timeout=timeout)

    def wait_frame(self, timeout=TOOL_TIMEOUT):
        """Waits until the editor has drawn into its window: the loop runs."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shot = self.screenshot()
            if shot.any_pixel_not((0, 0, 0), *self.origin, WINDOW_WIDTH, WINDOW_HEIGHT):
                return shot
            time.sleep(0.1)
        raise HarnessError("the editor drew no frame")

    def wait_shot(self, predicate, what, timeout=TOOL_TIMEOUT):
        """Screenshots until predicate(shot) holds; the frame may lag the input."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if predicate(shot):
                return shot
            if time.monotonic() > deadline:
                shot.save(self.path("wait_shot_failed.ppm"))
                raise CaseFailure(f"the screen never showed {what}")
            time.sleep(0.2)

    def screenshot(self, keep=False):
        """The whole screen; with keep, also saved in the folder for a look."""
        shot = super().screenshot()
        if keep:
            self.shots += 1
            shot.save(self.path(f"shot{self.shots:02d}.ppm"))
        return shot

    # --- the call record --------------------------------------------------

    def calls(self):
        """The recorder's lines so far, each split into its tab-separated fields.

        The recorder writes its first line as it is loaded, so a missing record
        means it was never preloaded and nothing it would have caught was seen.
        """
        try:
            with open(self.path(CALL_RECORD_NAME), encoding="utf-8") as records:
                lines = records.read().splitlines()
        except FileNotFoundError:
            raise CaseFailure(f"no call record: {self.paths.call_spy} was not preloaded; "
                              f"stderr: {self.stderr_text()[-500:]!r}") from None
        return parse_calls(lines)

    def box_records(self):
        """Every message box call the recorder saw, in order."""
        return box_records(self.calls())

    # --- files ------------------------------------------------------------

    def log_lines(self):
        with open(self.path(LOG_NAME), encoding="utf-8", errors="replace") as log:
            return log.read().splitlines()

    def read_bytes(self, name):
        with open(self.path(name), "rb") as data:
            return data.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def stderr_text(self):
        try:
            with open(self.path("stderr.txt"), encoding="utf-8", errors="replace") as err:
                return err.read()
        except FileNotFoundError:
            return ""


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
        archive_changed says."""
        if self.scratch is None:
            self.scratch = tempfile.TemporaryDirectory(prefix=f"mzed2-e2e-{self.name}-pak-")
        dest = os.path.join(self.scratch.name, f"changed-{len(os.listdir(self.scratch.name))}.pak")
        return archive_changed(self.paths.archive, dest, changes)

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
    spy = os.path.join(build, CALL_SPY_LIBRARY)
    runtime = sanitizer_runtime(program)
    return Paths(
        program=program,
        archive=os.path.abspath(archive or os.path.join(build, ARCHIVE_NAME)),
        call_spy=f"{runtime}:{spy}" if runtime else spy,
    )


def report_missing(build, paths):
    """True, after saying so, when the build lacks the program, the archive or the
    recorder, without which the checks of what was made and shown cannot run."""
    recorder = os.path.join(build, CALL_SPY_LIBRARY)
    missing = [needed for needed in (paths.program, paths.archive, recorder)
               if not os.path.exists(needed)]
    for needed in missing:
        print(f"missing {needed}: build the project first", file=sys.stderr)
    return bool(missing)
