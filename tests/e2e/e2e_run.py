"""The command line of a table of end-to-end cases: one named case per run.

    DRIVER CASE --build-dir BUILD [--archive PAK]
    DRIVER --list | --describe

run_e2e.py and cases_layout.py each hand main() their table. The program is
BUILD/mzed2, the archive BUILD/Mazello.pak unless --archive names another, and
BUILD/libmz_call_spy.so is preloaded into it; without them no case runs. A
failing case leaves its folder (log, screenshots, stderr) in
BUILD/e2e-failures/CASE.
"""

import argparse
import os
import shutil
import signal

from e2e_checks import CaseFailure
from e2e_session import LOG_NAME, Context, build_paths, report_missing
from e2e_x import HarnessError

CASE_TIMEOUT = 45  # seconds; a case normally takes a few


def merged(*tables):
    """One case table from several; a name in two of them would hide a case."""
    out = {}
    for table in tables:
        twice = sorted(set(out) & set(table))
        if twice:
            raise SystemExit(f"e2e cases named twice: {twice}")
        out.update(table)
    return out


def _timeout(signum, frame):
    raise HarnessError(f"case took longer than {CASE_TIMEOUT} s")


def main(cases, doc):
    """Runs the case of the table cases that the command line names; doc is its help.

    --list prints the names, one a line, for CMake to declare a test for each;
    --describe adds each case's first doc line.
    """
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
    except (CaseFailure, HarnessError) as failure:
        print(f"FAIL {args.case}: {failure}")
        for session in ctx.sessions:
            print(f"  folder kept in {session.failure_copy}")
            for name in (LOG_NAME, "stderr.txt"):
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

