#!/usr/bin/python3
"""A misbehaving service against the real program, one misbehaviour after another.

The program runs under WebKitWebDriver (as tests/e2e/lib/app.mjs starts it) with its page and tray
polling the simulated service of this run (VOND_HOME). The service then goes silent, floods a
reply past the client's limit, answers garbage, closes early, drips its answer a byte at a time,
fails with a placeholder bomb in its error, and journals events holding placeholder bombs: each
for HOSTILE_PHASE_S seconds (default 50). Throughout, the program's threads, descriptors and
resident memory are sampled from /proc and stay within a small constant of where they started,
the tray answers its menu over D-Bus and the page answers `i18n`; after each misbehaviour the
service answers again and both page and tray show it. Needs VOND_APP, VOND_SIM, VOND_HOME,
DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/e2e/run.sh), and WebKitWebDriver.

Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
import checks  # noqa: E402

# The notification daemon runs as python3 -m dbusmock.
checks.need_modules("dbusmock", "gi")

from checks import check, run, start, stop_started, usage, wait_for  # noqa: E402
from desktop import GLib, notifications, start_notification_daemon, start_watcher  # noqa: E402
from sim import Sim  # noqa: E402
from tray_menu import Menu, find_menu  # noqa: E402

APP = os.path.realpath(os.environ["VOND_APP"])
SOURCE = pathlib.Path(__file__).resolve().parents[2]
ARTIFACTS = pathlib.Path(os.environ.get("E2E_ARTIFACTS", "/tmp"))
PHASE_S = float(os.environ.get("HOSTILE_PHASE_S", "50"))
sim = Sim(os.environ["VOND_HOME"])

# Leeway for threads and descriptors: a waiting request of the tray and the few the page runs at
# once (a socket and a pool thread each; idle pool threads end after ten seconds), and what the
# toolkit opens and closes on its own.
SLACK = 10
# Resident memory: while a flood is cut off, the tray's request and the page's may each hold up
# to the client's 64 MiB limit; anything above that means a reply was read past it.
MIB = 1 << 20
PEAK_SLACK = 4 * 64 * MIB
# Once the service answers again, what is left may not grow with the misbehaviour: the allocator
# keeps part of what the flood's requests used (about 65 MiB), and nothing after it adds more.
SETTLED_SLACK = 96 * MIB

EN = json.loads((SOURCE / "i18n" / "locales" / "en.json").read_text(encoding="utf-8"))
STATUS_OK = EN["menu.status_ok"]
STATUS_OFF = EN["menu.status_off"]
# The mock daemon answers slowly once it holds the bombs' notifications.
NOTIFICATIONS_MS = 60000

# ---------------------------------------------------------------------------------------------
# The program: /proc, the page over WebDriver, the tray over D-Bus

def children_running(parent, exe):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if ppid == parent and os.path.realpath(f"/proc/{entry}/exe") == exe:
                return int(entry)
        except (OSError, ValueError):
            continue
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    """The few W3C WebDriver calls this test needs, straight over HTTP."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"null").get("value")

    def open(self):
        caps = {"browserName": "Vond", "webkitgtk:browserOptions": {"binary": APP, "args": ["--automation"]}}
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": caps}}, timeout=60)
        self.session = value["sessionId"]
        self.call("POST", f"/session/{self.session}/timeouts", {"script": 10000})

    def script(self, source, *args, asynchronous=False, timeout=20):
        kind = "async" if asynchronous else "sync"
        return self.call("POST", f"/session/{self.session}/execute/{kind}", {"script": source, "args": list(args)},
                         timeout=timeout)

    def close(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", timeout=15)
            except OSError:
                pass
            self.session = None


def page_i18n(driver):
    """The page's `i18n` answer (its language), or None when it did not answer."""
    try:
        r = driver.script(
            """const done = arguments[arguments.length - 1];
               window.vond.invoke('i18n', {}).then((v) => done({ok: true, lang: v.lang}),
                                                   (e) => done({ok: false, error: String(e)}));""",
            asynchronous=True)
    except OSError:
        return None
    return r.get("lang") if isinstance(r, dict) and r.get("ok") else None


def page_hero(driver):
    try:
        return driver.script("return document.getElementById('hero').className")
    except OSError:
        return None


def tray_status(menu):
    """The menu's first line, or None when the menu did not answer."""
    try:
        children = menu.layout()[2]
    except GLib.Error:
        return None
    return children[0][1].get("label") if children else ""


# ---------------------------------------------------------------------------------------------
# The misbehaviours

BOMB = 100_000  # placeholders per bomb: about 600 kB of request and of reply


def bomb_msg():
    # A key no catalog has is its own template; its placeholders and the values that name
    # placeholders again must not multiply.
    return {"code": "{a}{b}" * BOMB,
            "args": {"a": "{b}{a}" * 50, "b": "@err.path_missing", "path": "{path}" * BOMB}}


def event_bombs():
    return [
        {"order": "event_add", "kind": "scan", "code": "ev.scan_started", "args": {"target": "{target}" * BOMB}},
        {"order": "event_add", "kind": "detection", "code": "ev.detection", "threat": "{threat}{what}" * BOMB,
         "action": "quarantined", "path": "/x/" + "{what}" * BOMB},
        {"order": "event_add", "kind": "scan", "code": "ev.scan_done",
         "args": {"n": "1" * 30, "files": "{n}" * BOMB, "target": "@" + "x" * BOMB}},
    ]


# name, orders, what the page and tray show meanwhile ("off", or None when the last state stays).
PHASES = [
    ("silent", [{"order": "behave", "kind": "silent", "times": 0}], None),
    ("huge", [{"order": "behave", "kind": "flood", "size": 100 * MIB, "times": 0}], "off"),
    ("garbage", [{"order": "behave", "kind": "not_utf8", "cmd": "events", "times": 0},
                 {"order": "behave", "kind": "raw", "cmd": "pending", "times": 0, "hex": "00ff7b0a"},
                 {"order": "behave", "kind": "garbage", "times": 0}], "off"),
    ("closing early", [{"order": "behave", "kind": "close", "cmd": "status", "times": 0},
                       {"order": "behave", "kind": "raw", "times": 0, "text": "{\"ok\":true,\"data\":{\"vers"}],
     "off"),
    ("slow drip", [{"order": "behave", "kind": "normal", "chunk": 1, "gap_ms": 400, "times": 0}], None),
    ("placeholder bomb in an error",
     [{"order": "behave", "kind": "fail", "times": 0, "error": "{error}" * BOMB, "error_msg": bomb_msg()}], "off"),
    ("placeholder bomb in an event", event_bombs(), "ok"),
]


def healthy(driver, menu):
    return page_hero(driver) == "hero ok" and tray_status(menu) == STATUS_OK


def run_phase(name, orders, shows, driver, menu, pid, base):
    page_count = {"asked": 0, "answered": 0}
    tray_count = {"asked": 0, "answered": 0}
    peak = list(base)
    seen_off = {"page": False, "tray": False}
    notes_before = len(notifications(NOTIFICATIONS_MS))
    requests_before = len(sim.requests())

    for order in orders:
        sim.order(order)
    end = time.monotonic() + PHASE_S
    next_bomb = time.monotonic() + PHASE_S / 3
    while time.monotonic() < end:
        u = usage(pid)
        peak = [max(a, b) for a, b in zip(peak, u)]
        page_count["asked"] += 1
        page_count["answered"] += page_i18n(driver) == "en"
        tray_count["asked"] += 1
        line = tray_status(menu)
        tray_count["answered"] += line is not None
        if shows == "off":
            seen_off["tray"] |= line == STATUS_OFF
            seen_off["page"] |= page_hero(driver) == "hero off"
        if name.endswith("event") and time.monotonic() > next_bomb:
            for order in orders:
                sim.order(order)
            next_bomb += PHASE_S / 3
        time.sleep(1.5)

    check(f"{name}: the page answers i18n throughout", page_count["asked"] == page_count["answered"] > 0,
          page_count)
    check(f"{name}: the tray answers its menu throughout", tray_count["asked"] == tray_count["answered"] > 0,
          tray_count)
    check(f"{name}: threads stay within {SLACK} of the start", peak[0] <= base[0] + SLACK, f"{base[0]} -> {peak[0]}")
    check(f"{name}: descriptors stay within {SLACK} of the start", peak[1] <= base[1] + SLACK,
          f"{base[1]} -> {peak[1]}")
    check(f"{name}: memory stays within {PEAK_SLACK // MIB} MiB of the start", peak[2] <= base[2] + PEAK_SLACK,
          f"{base[2] // MIB} -> {peak[2] // MIB} MiB")
    if shows == "off":
        check(f"{name}: page and tray show the service as not answering", seen_off["page"] and seen_off["tray"],
              seen_off)
    if name == "huge":
        # Each refused reply ends its request, so the polls go on.
        polls = [r for r in sim.requests()[requests_before:] if r.startswith('{"cmd":"status"')]
        check("huge: every refused reply ends its request and polling goes on", len(polls) >= 4, len(polls))
    if name.endswith("event"):
        notes = notifications(NOTIFICATIONS_MS)[notes_before:]
        longest = max((len(a) + len(b) for a, b in notes), default=0)
        check("event bombs are notified at no more than their own size", notes and longest < 2 * MIB,
              f"{len(notes)} notifications, longest {longest}")

    sim.order({"order": "clear", "what": ["behaviours"]})
    sim.order({"order": "release"})
    back = wait_for(lambda: healthy(driver, menu), limit=25, step=0.5)
    check(f"{name}: page and tray show the service once it answers again", back,
          (page_hero(driver), tray_status(menu)))
    settled = wait_for(lambda: (lambda u: u[0] <= base[0] + SLACK and u[1] <= base[1] + SLACK and
                                u[2] <= base[2] + SETTLED_SLACK and u)(usage(pid)), limit=10, step=0.5)
    u = usage(pid)
    check(f"{name}: threads, descriptors and memory come back afterwards", bool(settled),
          f"threads {base[0]} -> {u[0]}, descriptors {base[1]} -> {u[1]}, "
          f"memory {base[2] // MIB} -> {u[2] // MIB} MiB")
    print(f"     {name}: peak threads {peak[0]}, descriptors {peak[1]}, memory {peak[2] // MIB} MiB", flush=True)


def main():
    start_notification_daemon()
    start_watcher()
    sim.order({"order": "status_set", "set": {"pending": 0, "mail.alerts": 0}})

    port = free_port()
    driver_log = open(ARTIFACTS / "webdriver.log", "w")
    webdriver = start(["WebKitWebDriver", f"--port={port}"], stdout=driver_log, stderr=subprocess.STDOUT)
    driver = WebDriver(port)

    def up():
        try:
            driver.call("GET", "/status", timeout=2)
            return True
        except OSError:
            return False

    if not wait_for(up, limit=15):
        check("WebKitWebDriver answers", False, "no answer on its port")
        return
    pid = None
    try:
        driver.open()
        pid = wait_for(lambda: children_running(webdriver.pid, APP), limit=10)
        check("the program runs under WebKitWebDriver", bool(pid), "no child runs the program")
        if not pid:
            return
        found = wait_for(lambda: find_menu(pid), limit=20)
        check("the tray menu is exported over D-Bus", bool(found), "no dbusmenu object for the program")
        if not found:
            return
        menu = Menu(*found)
        check("page and tray show the answering service", wait_for(lambda: healthy(driver, menu), limit=30),
              (page_hero(driver), tray_status(menu)))
        check("the page answers i18n", page_i18n(driver) == "en")
        time.sleep(3)
        base = usage(pid)
        print(f"     start: threads {base[0]}, descriptors {base[1]}, memory {base[2] // MIB} MiB", flush=True)

        # A comma-separated list of phases: ctest runs the phases in two halves side by side.
        only = [n for n in os.environ.get("HOSTILE_ONLY", "").split(",") if n]
        unknown = [n for n in only if n not in [p[0] for p in PHASES]]
        check("every phase asked for exists", not unknown, unknown)
        for name, orders, shows in PHASES:
            if only and name not in only:
                continue
            t0 = time.monotonic()
            run_phase(name, orders, shows, driver, menu, pid, base)
            print(f"     {name}: {time.monotonic() - t0:.0f} s", flush=True)
    finally:
        driver.close()
        # The end of the session ends the program; should it not, it is ended here by its id.
        if pid and not wait_for(lambda: not os.path.exists(f"/proc/{pid}"), limit=10):
            os.kill(pid, signal.SIGKILL)
        stop_started()


if __name__ == "__main__":
    run(main, timed=True)
