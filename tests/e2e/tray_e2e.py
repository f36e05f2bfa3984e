#!/usr/bin/python3
"""The tray of the real program, end to end.

Starts its own simulated service and its own copy of the program (own HOME and runtime folder),
reads the tray menu over D-Bus (com.canonical.dbusmenu, exported by AppIndicator), clicks items
through the same interface and watches notifications through python3-dbusmock's notification
daemon. Needs VOND_APP, VOND_SIM, DISPLAY and DBUS_SESSION_BUS_ADDRESS.

Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
import checks  # noqa: E402

# The notification daemon runs as python3 -m dbusmock.
checks.need_modules("dbusmock", "gi")

from checks import check, run, start, stop_started, wait_for  # noqa: E402
from desktop import notifications, start_notification_daemon, start_watcher  # noqa: E402
from sim import Sim  # noqa: E402
from tray_menu import Menu, find_menu  # noqa: E402

APP = os.environ["VOND_APP"]
SIM = os.environ["VOND_SIM"]
SOURCE = pathlib.Path(__file__).resolve().parents[2]


def catalog(lang):
    return json.loads((SOURCE / "i18n" / "locales" / f"{lang}.json").read_text(encoding="utf-8"))


EN = catalog("en")
DE = catalog("de")


def table_rows(source, table):
    """The number of rows of the C++ table `table[] = { {...}, ... };` in source: the braces opened
    at its top level, strings, characters and comments skipped."""
    start = source.index(f"{table}[] = {{") + len(f"{table}[] = {{")
    depth, rows, i = 1, 0, start
    while depth:
        c = source[i]
        if c in "\"'":
            i += 1
            while source[i] != c:
                i += 2 if source[i] == "\\" else 1
        elif source.startswith("//", i):
            i = source.index("\n", i)
        elif source.startswith("/*", i):
            i = source.index("*/", i) + 1
        elif c == "{":
            rows += depth == 1
            depth += 1
        elif c == "}":
            depth -= 1
        i += 1
    return rows


# The top level of the menu: one entry per row of the tray's table.
TOP_LEVEL = table_rows((SOURCE / "tray" / "items.cpp").read_text(encoding="utf-8"), "kTrayItems")


def text(cat, key, **args):
    value = cat.get(key)
    if value is None:
        value = EN.get(key, key)
    for name, arg in args.items():
        value = value.replace("{" + name + "}", str(arg))
    return value


def toolkit_noise(path):
    """Signal warnings and criticals of GLib and the toolkit on the program's standard error."""
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    return [line for line in lines if "GLib-GObject-WARNING" in line or "CRITICAL **" in line]


def main():
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="vond-tray-e2e-"))
    home, runtime, sim_home = tmp / "home", tmp / "run", tmp / "sim"
    for d in (home / "Downloads", runtime, sim_home):
        d.mkdir(parents=True)
    runtime.chmod(0o700)
    try:
        # Notifications: the mock daemon, unless one already serves this bus.
        start_notification_daemon()

        # The desktop's status notifier watcher, which the tray icon registers with.
        registrations = tmp / "registrations"
        registrations.touch()
        start_watcher(registrations)

        start([SIM, "--home", str(sim_home)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sim = Sim(sim_home)
        if not wait_for(sim.ready):
            check("simulated service starts", False, "no socket")
            return
        sim.order({"order": "status_set", "set": {"pending": 0, "mail.alerts": 0}})

        env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(runtime), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), VOND_HOME=str(sim_home), VOND_LANG="en")
        app_err = open(tmp / "app.stderr", "w+", encoding="utf-8", errors="replace")
        app = start([APP, "--background"], env=env, stdout=subprocess.DEVNULL, stderr=app_err)

        found = wait_for(lambda: find_menu(app.pid), limit=20)
        check("the menu is exported over D-Bus", bool(found), "no dbusmenu object for the program")
        if not found:
            return
        menu = Menu(*found)
        # Registered from the connection that exports the menu.
        check("the tray registers with the status notifier watcher",
              wait_for(lambda: any(line.split(" ")[0] == menu.name for line in registrations.read_text().splitlines())),
              registrations.read_text())

        # The status and definitions lines follow the simulated status.
        ok_line = text(EN, "menu.status_ok")
        got = wait_for(lambda: menu.top_labels()[0] == ok_line and menu.top_labels(), limit=10)
        labels = menu.top_labels()
        check("status line shows the protection state", got, labels[:2])
        defs = text(EN, "menu.defs_line", version=20250611, files=18342)
        check("definitions line", labels[1] == defs, labels[1])
        check(f"{TOP_LEVEL} top-level entries, one per row of kTrayItems", len(labels) == TOP_LEVEL, len(labels))
        # The status line is set first; the other states of the same refresh follow on the main
        # loop, so wait for the last of them before reading them all.
        mail_item = text(EN, "act.mail_protection")
        auto_item = text(EN, "lang.auto")
        wait_for(lambda: menu.items()[mail_item][2] == 1 and menu.items()[auto_item][2] == 1, limit=5)
        items = menu.items()
        check("resume disabled while not paused", items[text(EN, "act.resume")][1] is False, items[text(EN, "act.resume")])
        check("pause enabled while connected", items[text(EN, "act.pause")][1] is True, items[text(EN, "act.pause")])
        check("scan items enabled", all(items[text(EN, k)][1] for k in
                                        ("act.scan_downloads", "act.scan_mail", "act.scan_file", "act.scan_folder")))
        check("mail protection checked", items[text(EN, "act.mail_protection")][2] == 1, items[text(EN, "act.mail_protection")])
        check("automatic language checked", items[text(EN, "lang.auto")][2] == 1, items[text(EN, "lang.auto")])

        # A change of the service's state shows within a few seconds.
        sim.order({"order": "status_set", "set": {"pending": 2}})
        pending_line = text(EN, "menu.status_pending.other", n=2)
        check("status line follows a change", wait_for(lambda: menu.top_labels()[0] == pending_line, limit=8),
              menu.top_labels()[0])
        sim.order({"order": "status_set", "set": {"pending": 0}})

        # Clicking "30 minutes" sends the pause request.
        menu.click(text(EN, "act.pause_30"))
        want = '{"cmd":"pause","minutes":30}'
        check("pause_30 sends the pause request",
              wait_for(lambda: want in sim.requests(), limit=8), "not in the request log")
        paused = wait_for(lambda: menu.top_labels()[0].startswith("⏸"), limit=8)
        check("menu shows the pause", paused, menu.top_labels()[0])
        check("resume enabled while paused", menu.items()[text(EN, "act.resume")][1] is True)

        # A new detection becomes a desktop notification.
        before = len(notifications())
        sim.order({"order": "event_add", "kind": "detection", "code": "ev.detection",
                   "threat": "EICAR-Test-File", "action": "quarantined",
                   "path": str(home / "Downloads" / "eicar.com")})
        want_note = (text(EN, "notif.detection", threat="EICAR-Test-File", what=text(EN, "notif.quarantined")),
                     "eicar.com")
        got_note = wait_for(lambda: want_note in notifications()[before:], limit=10)
        check("a new detection is notified", got_note, notifications()[before:])

        # Choosing a language rebuilds the menu in it.
        menu.click("Deutsch")
        german_open = text(DE, "act.open")
        check("menu rebuilt in the chosen language", wait_for(lambda: german_open in menu.top_labels(), limit=8),
              menu.top_labels())
        check("the chosen language is checked", wait_for(lambda: menu.items().get("Deutsch", (0, 0, 0))[2] == 1),
              menu.items().get("Deutsch"))
        check("status line in the chosen language",
              wait_for(lambda: menu.top_labels()[0].startswith("⏸") and menu.top_labels()[0] != labels[0], limit=8),
              menu.top_labels()[0])
        saved = json.loads((home / "Library/Application Support/Vond/ui.json").read_text())
        check("the choice is saved", saved.get("lang") == "de", saved)

        # Back to automatic: a second rebuild drops the German menu as the first dropped the English one.
        menu.click(text(DE, "lang.auto"))
        check("menu rebuilt again", wait_for(lambda: text(EN, "act.open") in menu.top_labels(), limit=8),
              menu.top_labels())
        # The old menus are released inside the rebuild, before the new one is exported.
        noise = toolkit_noise(tmp / "app.stderr")
        check("no GLib warnings or criticals on stderr", not noise, noise[:5])
    finally:
        stop_started()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    run(main)
