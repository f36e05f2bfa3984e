#!/usr/bin/python3
"""A service that accepts connections and never answers, against the real program.

The program runs hidden (--background) with its page and tray polling the simulated service of
this run (VOND_HOME). Once the service goes silent, each poller may hold one request and no more:
the service holds two connections, and the program's threads and descriptors stay where they
were while ten page ticks pass. When the service answers again, both pollers come back on their
own. Needs VOND_APP, VOND_HOME, DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/e2e/run.sh).

Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import os
import pathlib
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
from checks import check, run, start, stop_started, usage, wait_for  # noqa: E402
from sim import Sim  # noqa: E402

APP = os.environ["VOND_APP"]
sim = Sim(os.environ["VOND_HOME"])
# Leeway for threads and descriptors that the toolkit opens and closes on its own.
SLACK = 3


def count(line):
    return sim.requests().count(line)


PAGE = '{"cmd":"pending"}'  # only the page asks for it, after each answered status
TRAY = '{"cmd":"events","limit":20}'  # only the tray's poll asks for it, after each answered status


def main():
    app = start([APP, "--background"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        up = wait_for(lambda: count(PAGE) >= 2 and count(TRAY) >= 2, limit=30)
        check("page and tray poll the answering service", up, sim.requests()[-5:])
        if not up:
            return

        sim.order({"order": "behave", "kind": "silent", "times": 0})
        held = wait_for(lambda: sim.order({"order": "ping"})["held"] >= 2, limit=10)
        check("page and tray each wait on a silent request", held, sim.order({"order": "ping"}))
        time.sleep(2)
        threads0, fds0, _ = usage(app.pid)
        before = len(sim.requests())

        time.sleep(20)
        threads, fds, _ = usage(app.pid)
        ping = sim.order({"order": "ping"})
        check("the silent service holds one request of the page and one of the tray", ping["held"] == 2, ping)
        check("no request starts while the earlier ones wait", len(sim.requests()) == before, sim.requests()[before:])
        check("threads stay where they were", threads <= threads0 + SLACK, f"{threads0} -> {threads}")
        check("descriptors stay where they were", fds <= fds0 + SLACK, f"{fds0} -> {fds}")

        # The service answers again: the waiting requests end, the next ticks go through.
        pages, trays = count(PAGE), count(TRAY)
        sim.order({"order": "clear", "what": ["behaviours"]})
        sim.order({"order": "release"})
        back = wait_for(lambda: count(PAGE) >= pages + 2 and count(TRAY) >= trays + 2, limit=10)
        check("page and tray poll again once the service answers", back, sim.requests()[-6:])
        threads, fds, _ = usage(app.pid)
        check("the released requests give back their descriptors", fds <= fds0 + SLACK, f"{fds0} -> {fds}")
    finally:
        stop_started()


if __name__ == "__main__":
    run(main)
