"""What every end-to-end Python file shares: checks and their count, waiting, the closing line,
the processes a file starts, and /proc samples of a running program.

A test file puts this folder on sys.path and imports it; it is not run on its own. Each check
prints "ok   NAME" or "FAIL NAME: DETAIL"; run() prints the closing "N passed, N failed" line and
exits 1 on any failure, an uncaught error of the file counting as one."""
import importlib
import os
import pathlib
import signal
import subprocess
import sys
import time

results = {"passed": 0, "failed": 0}
started = []


def check(name, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


# Limits of waits are for a quiet machine; E2E_SLOW (set by ctest from the processors it has)
# stretches them on a small or busy one.
SLOW = float(os.environ.get("E2E_SLOW", "1") or "1")


def wait_for(pred, limit=10.0, step=0.1):
    """The first true value of pred within limit seconds (stretched by E2E_SLOW), else its last value."""
    end = time.monotonic() + limit * SLOW
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def closing_line(timed_from=None):
    line = f"{results['passed']} passed, {results['failed']} failed"
    if timed_from is not None:
        line += f" in {time.monotonic() - timed_from:.0f} s"
    print(line, flush=True)


def need_modules(*names):
    """Ends the file as one failure when a module it needs is not installed."""
    for name in names:
        try:
            importlib.import_module(name)
        except ImportError as missing:
            results["failed"] += 1
            print(f"FAIL python module {missing.name} is missing (run scripts/install-deps)", flush=True)
            closing_line()
            sys.exit(1)


def run(main, timed=False):
    t0 = time.monotonic()
    try:
        main()
    except Exception as e:  # a crash of the script is a failure, not a pass
        results["failed"] += 1
        print(f"FAIL script error: {e!r}", flush=True)
    closing_line(t0 if timed else None)
    sys.exit(1 if results["failed"] else 0)


def start(argv, **kwargs):
    """Starts a process that stop_started() ends."""
    proc = subprocess.Popen(argv, **kwargs)
    started.append(proc)
    return proc


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def stop_started():
    """Ends what start() started, the last first, each by its id."""
    while started:
        stop(started.pop())


def usage(pid):
    """(threads, descriptors, resident bytes) of a running process."""
    rss = 0
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1]) * 1024
    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd")), rss
