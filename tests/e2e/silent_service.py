#!/usr/bin/python3
"""A service that accepts connections and never answers, against the real program.

The program runs hidden (--background) with its page and tray polling the simulated service of
this run (VOND_HOME). Once the service goes silent, each poller may hold one request and no more:
the service holds two connections, and the program's threads and descriptors stay where they
were while ten page ticks pass. When the service answers again, both pollers come back on their
own. Needs VOND_APP, VOND_SIM, VOND_HOME, DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/e2e/run.sh).

Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import json
import os
import pathlib
import signal
import subprocess
import sys
import time

APP = os.environ["VOND_APP"]
SIM = os.environ["VOND_SIM"]
HOME = pathlib.Path(os.environ["VOND_HOME"])
LOG = HOME / "requests.log"
# Leeway for threads and descriptors that the toolkit opens and closes on its own.
SLACK = 3

results = {"passed": 0, "failed": 0}


def check(name, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


def wait_for(pred, limit=10.0, step=0.1):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def sim_order(order):
    out = subprocess.run([SIM, "--control", str(HOME), json.dumps(order)], capture_output=True, text=True,
                         timeout=10)
    if out.returncode != 0:
        raise RuntimeError(f"sim order {order} failed: {out.stdout}{out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])["data"]


def requests():
    return LOG.read_text(errors="replace").splitlines() if LOG.exists() else []


def count(line):
    return requests().count(line)


def usage(pid):
    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))


PAGE = '{"cmd":"pending"}'  # only the page asks for it, after each answered status
TRAY = '{"cmd":"events","limit":20}'  # only the tray's poll asks for it, after each answered status


def main():
    app = subprocess.Popen([APP, "--background"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        up = wait_for(lambda: count(PAGE) >= 2 and count(TRAY) >= 2, limit=30)
        check("page and tray poll the answering service", up, requests()[-5:])
        if not up:
            return

        sim_order({"order": "behave", "kind": "silent", "times": 0})
        held = wait_for(lambda: sim_order({"order": "ping"})["held"] >= 2, limit=10)
        check("page and tray each wait on a silent request", held, sim_order({"order": "ping"}))
        time.sleep(2)
        threads0, fds0 = usage(app.pid)
        before = len(requests())

        time.sleep(20)
        threads, fds = usage(app.pid)
        ping = sim_order({"order": "ping"})
        check("the silent service holds one request of the page and one of the tray", ping["held"] == 2, ping)
        check("no request starts while the earlier ones wait", len(requests()) == before, requests()[before:])
        check("threads stay where they were", threads <= threads0 + SLACK, f"{threads0} -> {threads}")
        check("descriptors stay where they were", fds <= fds0 + SLACK, f"{fds0} -> {fds}")

        # The service answers again: the waiting requests end, the next ticks go through.
        pages, trays = count(PAGE), count(TRAY)
        sim_order({"order": "clear", "what": ["behaviours"]})
        sim_order({"order": "release"})
        back = wait_for(lambda: count(PAGE) >= pages + 2 and count(TRAY) >= trays + 2, limit=10)
        check("page and tray poll again once the service answers", back, requests()[-6:])
        threads, fds = usage(app.pid)
        check("the released requests give back their descriptors", fds <= fds0 + SLACK, f"{fds0} -> {fds}")
    finally:
        if app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(5)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # a crash of the script is a failure, not a pass
        results["failed"] += 1
        print(f"FAIL script error: {e!r}", flush=True)
    print(f"{results['passed']} passed, {results['failed']} failed", flush=True)
    sys.exit(1 if results["failed"] else 0)
