"""Start-up, idle and memory benchmark of the editor against the floor program.

Runs build/mzed2 and build/bench_floor in turn, each in a fresh folder beside a
copy of Mazello.pak, on a private Xvfb, and prints the medians of:
- the time from the fork to the first frame on the screen (frame_watch reads
  screen rows with XGetImage in a tight loop; its poll period is the resolution);
- the peak resident memory (VmHWM of /proc/PID/status just before the end, and
  ru_maxrss of the child from wait4 as a cross-check);
- the CPU used while the program sits idle (utime + stime of /proc/PID/stat
  over a fixed window after the first frame), as % of one core, with the
  scheduler's own run time of all threads (/proc/PID/task/*/schedstat, in ns)
  as a finer cross-check.
A third program, the floor with a 1/60 s timer running into its queue, shows
what Allegro's timer alone costs while idle.

Nothing is passed to the programs: no arguments and no extra environment.
Standard library only; the X server comes from the end-to-end tests' launcher.
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

E2E_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e")
sys.path.insert(0, E2E_DIR)

from e2e_x import HarnessError, Xvfb, stop_process  # noqa: E402

ARCHIVE_NAME = "Mazello.pak"
FRAME_TIMEOUT = 40.0
SETTLE = 0.5  # after the first frame, before the idle window opens
TARGET_FRAME_RATIO = 1.5
TARGET_MEMORY_RATIO = 1.5
TARGET_IDLE_PERCENT = 1.0
KIB_PER_MIB = 1024.0


class BenchError(Exception):
    """A step of the benchmark itself failed."""


def fields(line):
    """The key=value pairs of one frame_watch line."""
    return dict(part.split("=", 1) for part in line.split() if "=" in part)


def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        text = stat.read()
    after_name = text[text.rindex(")") + 2:].split()
    return int(after_name[11]) + int(after_name[12])


def run_ns(pid):
    """Time on a CPU of all the process's threads so far, in ns (schedstat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            continue  # a thread that ended meanwhile
    return total


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise BenchError(f"no VmHWM for {pid}")


def read_line(proc, timeout):
    """One line of frame_watch's output, waiting at most timeout seconds."""
    if not select.select([proc.stdout], [], [], timeout)[0]:
        raise BenchError("frame_watch said nothing in time")
    return proc.stdout.readline().decode()


def one_run(args, xvfb, command, idle_seconds):
    """Starts command once; its first frame (ms), VmHWM and maxrss (KiB), idle %."""
    folder = tempfile.mkdtemp(prefix="mzed2-bench-")
    watch = None
    try:
        shutil.copy(args.archive, os.path.join(folder, ARCHIVE_NAME))
        watch = subprocess.Popen([args.watch, *command], cwd=folder, env=xvfb.env(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 start_new_session=True)
        first = fields(read_line(watch, FRAME_TIMEOUT))
        frame_ms = int(first.get("frame_us", "-1")) / 1000.0
        if frame_ms < 0:
            raise BenchError(f"{command[0]} showed no frame")
        pid = int(first["pid"])
        idle = None
        idle_fine = None
        if idle_seconds > 0:
            time.sleep(SETTLE)
            t0, c0, n0 = time.monotonic(), cpu_ticks(pid), run_ns(pid)
            time.sleep(idle_seconds)
            t1, c1, n1 = time.monotonic(), cpu_ticks(pid), run_ns(pid)
            idle = 100.0 * (c1 - c0) / os.sysconf("SC_CLK_TCK") / (t1 - t0)
            idle_fine = 100.0 * (n1 - n0) / 1e9 / (t1 - t0)
        hwm = vm_hwm_kib(pid)
        os.kill(pid, signal.SIGTERM)
        end = fields(read_line(watch, 10))
        watch.wait(timeout=10)
        return {"frame": frame_ms, "hwm": hwm, "maxrss": int(end["maxrss_kib"]),
                "idle": idle, "idle_fine": idle_fine, "poll_us": int(first["poll_us"])}
    finally:
        stop_process(watch)
        shutil.rmtree(folder, ignore_errors=True)


def median_of(runs, key):
    values = [r[key] for r in runs if r[key] is not None]
    return statistics.median(values) if values else float("nan")


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--runs", type=int, default=9, help="runs of each program")
    parser.add_argument("--idle-runs", type=int, default=3, help="runs with an idle window")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    args.watch = os.path.join(build, "frame_watch")
    args.archive = os.path.join(build, ARCHIVE_NAME)
    floor = os.path.join(build, "bench_floor")
    programs = {"floor": [floor], "editor": [os.path.join(build, "mzed2")],
                "floor+timer": [floor, "timer"]}
    for path in [args.watch, args.archive, floor, programs["editor"][0]]:
        if not os.path.exists(path):
            raise BenchError(f"{path} is missing: build first")

    xvfb = Xvfb()
    results = {name: [] for name in programs}
    try:
        xvfb.start()
        # One unmeasured run each warms the page cache and the X server.
        for path in programs.values():
            one_run(args, xvfb, path, 0)
        for i in range(args.runs):
            idle = args.idle_seconds if i < args.idle_runs else 0
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for name in order:
                run = one_run(args, xvfb, programs[name], idle)
                results[name].append(run)
                print(f"  run {i + 1}/{args.runs} {name:6s} first frame {run['frame']:7.1f} ms"
                      f"  VmHWM {run['hwm'] / KIB_PER_MIB:6.1f} MiB" +
                      (f"  idle {run['idle']:.2f} % ({run['idle_fine']:.2f} %)"
                       if run["idle"] is not None else ""),
                      flush=True)
    finally:
        xvfb.stop()

    floor, editor = results["floor"], results["editor"]
    timed = results["floor+timer"]
    rows = [
        ("first frame, ms", median_of(floor, "frame"), median_of(editor, "frame"),
         f"<= {TARGET_FRAME_RATIO} x floor", TARGET_FRAME_RATIO, None),
        ("peak memory VmHWM, MiB", median_of(floor, "hwm") / KIB_PER_MIB,
         median_of(editor, "hwm") / KIB_PER_MIB, f"<= {TARGET_MEMORY_RATIO} x floor",
         TARGET_MEMORY_RATIO, None),
        ("peak memory ru_maxrss, MiB", median_of(floor, "maxrss") / KIB_PER_MIB,
         median_of(editor, "maxrss") / KIB_PER_MIB, "(cross-check)", None, None),
        ("idle CPU, % of one core", median_of(floor, "idle"), median_of(editor, "idle"),
         f"<= {TARGET_IDLE_PERCENT} %", None, TARGET_IDLE_PERCENT),
        ("idle CPU, schedstat %", median_of(floor, "idle_fine"),
         median_of(editor, "idle_fine"), "(cross-check)", None, None),
        ("  floor with 60 Hz timer, %", median_of(timed, "idle"), median_of(editor, "idle"),
         "(Allegro's timer alone)", None, None),
        ("  same, schedstat %", median_of(timed, "idle_fine"), median_of(editor, "idle_fine"),
         "(Allegro's timer alone)", None, None),
    ]
    poll = statistics.median(r["poll_us"] for r in floor + editor + timed) / 1000.0
    print()
    print(f"Start-up benchmark: medians of {args.runs} runs each "
          f"({args.idle_runs} with a {args.idle_seconds:g} s idle window), Xvfb {xvfb.screen}")
    print(f"{'figure':28s} {'floor':>9s} {'editor':>9s} {'ratio':>7s}  target")
    for label, f, e, target, max_ratio, max_abs in rows:
        ratio = e / f if f > 0 else float("nan")
        mark = ""
        if max_ratio is not None:
            mark = verdict(ratio <= max_ratio)
        elif max_abs is not None:
            mark = verdict(e <= max_abs)
        print(f"{label:28s} {f:9.2f} {e:9.2f} {ratio:7.2f}  {target} {mark}")
    print(f"machine load (1 min average) at the end: {os.getloadavg()[0]:.1f} on "
          f"{os.cpu_count()} CPUs; other work on the machine inflates every figure")
    print(f"first-frame resolution: one screen look every {poll:.2f} ms (median); "
          f"idle CPU resolution: 1 clock tick in {args.idle_seconds:g} s = "
          f"{100.0 / os.sysconf('SC_CLK_TCK') / args.idle_seconds:.2f} %")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (BenchError, HarnessError) as exc:
        print(f"bench: {exc}", file=sys.stderr)
        sys.exit(1)
