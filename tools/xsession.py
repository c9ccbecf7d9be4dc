"""Processes and X servers for the scripts that drive the viewer under
Xvfb: the end-to-end tests, the time-to-first-picture benchmark and the
README screenshot. Every process started here is recorded, so a script can
end each one by its pid whatever happens; every wait is bounded.
"""

import os
import select
import signal
import subprocess
import time

from Xlib import X

STARTED = []  # every process started through start()


class Failure(Exception):
    pass


def start(argv, **kwargs):
    process = subprocess.Popen(argv, **kwargs)
    STARTED.append(process)
    return process


def end(process):
    """Ends one process started here, by its pid: politely, then firmly."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait(timeout=5)
    if process in STARTED:
        STARTED.remove(process)


def end_all(keep=()):
    for process in list(STARTED):
        if process not in keep:
            end(process)


def wait_until(condition, what, timeout=10.0, poll=0.02):
    """Returns the condition's first true result; Failure after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(poll)


def start_xvfb(width, height, log=subprocess.DEVNULL, timeout=10.0, depth=24):
    """Starts Xvfb on a display number it picks itself (-displayfd), so runs
    never clash; -noreset keeps the root background when clients leave.
    Depth 16 gives a 5-6-5 TrueColor screen, 8 a PseudoColor one.
    Returns the process and the display name."""
    read_end, write_end = os.pipe()
    xvfb = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                  "%dx%dx%d" % (width, height, depth), "-noreset", "-nolisten", "tcp"],
                 pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise Failure("Xvfb did not report its display")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb ended before reporting its display")
            number += chunk
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def wait_for_window_manager(conn, timeout=10.0):
    """openbox claims the screen before it handles map requests, and drops
    those that come in between: map a probe window until it is framed."""
    root = conn.screen().root
    probe = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)

    def probe_managed():
        probe.map()
        conn.sync()
        try:
            wait_until(lambda: probe.query_tree().parent.id != root.id, "", timeout=0.3)
            return True
        except Failure:
            return False

    wait_until(probe_managed, "the window manager to manage windows", timeout)
    probe.destroy()
    conn.sync()
