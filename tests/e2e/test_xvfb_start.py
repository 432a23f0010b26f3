"""An Xvfb that never reports its display number is stopped, not left running.

A stand-in Xvfb on PATH notes its pid and sleeps without writing to -displayfd;
Xvfb.start must give up with HarnessError and leave no such process behind.
"""

import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_x import HarnessError, Xvfb  # noqa: E402

START_TIMEOUT = 0.5
PID_WAIT = 5.0


def running(pid):
    """True while pid is a live process, not yet ended nor a zombie."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def main():
    with tempfile.TemporaryDirectory(prefix="mzed2-xvfb-start-") as folder:
        pid_file = os.path.join(folder, "pid")
        fake = os.path.join(folder, "Xvfb")
        with open(fake, "w", encoding="ascii") as script:
            script.write(f"#!/bin/sh\necho $$ > '{pid_file}'\nexec sleep 60\n")
        os.chmod(fake, 0o755)
        os.environ["PATH"] = folder + os.pathsep + os.environ["PATH"]

        xvfb = Xvfb()
        try:
            xvfb.start(timeout=START_TIMEOUT)
        except HarnessError as exc:
            print(f"start gave up as it should: {exc}")
        else:
            print("FAILED: start returned although the server reported no display")
            xvfb.stop()
            return 1

        # A server stopped before its shell wrote the pid never writes it.
        deadline = time.monotonic() + PID_WAIT
        while not os.path.exists(pid_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        pid = None
        if os.path.exists(pid_file):
            with open(pid_file, encoding="ascii") as text:
                pid = int(text.read())
        if pid is not None and running(pid):
            print(f"FAILED: the server that never reported (pid {pid}) is still running")
            os.kill(pid, signal.SIGKILL)
            return 1
    print("the server was stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
