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
import signal
import subprocess
import sys
import tempfile
import time

try:
    import dbusmock  # noqa: F401  (the notification daemon runs as python3 -m dbusmock)
    import gi
except ImportError as missing:
    print(f"FAIL python module {missing.name} is missing (run scripts/install-deps)", flush=True)
    print("0 passed, 1 failed", flush=True)
    sys.exit(1)

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

APP = os.environ["VOND_APP"]
SIM = os.environ["VOND_SIM"]
SOURCE = pathlib.Path(__file__).resolve().parents[2]
DBUSMENU = "com.canonical.dbusmenu"
NOTIFICATIONS = "org.freedesktop.Notifications"
MOCK = "org.freedesktop.DBus.Mock"
WATCHER = "org.kde.StatusNotifierWatcher"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
results = {"passed": 0, "failed": 0}
started = []


def catalog(lang):
    return json.loads((SOURCE / "i18n" / "locales" / f"{lang}.json").read_text(encoding="utf-8"))


EN = catalog("en")
DE = catalog("de")


def text(cat, key, **args):
    value = cat.get(key)
    if value is None:
        value = EN.get(key, key)
    for name, arg in args.items():
        value = value.replace("{" + name + "}", str(arg))
    return value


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


def call(name, path, iface, method, args=None, reply=None, timeout=5000):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, timeout, None)


def owner_pid(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)").unpack()[0]


def has_owner_of(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)").unpack()[0]


def find_menu(pid):
    """The unique bus name of the process and the path of its dbusmenu object."""
    names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "ListNames", None, "(as)").unpack()[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            if owner_pid(name) != pid:
                continue
        except GLib.Error:
            continue
        path = search_menu(name, "/")
        if path:
            return name, path
    return None


def search_menu(name, path):
    try:
        xml = call(name, path, "org.freedesktop.DBus.Introspectable", "Introspect", None, "(s)").unpack()[0]
    except GLib.Error:
        return None
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    if any(i.name == DBUSMENU for i in node.interfaces):
        return path
    for child in node.nodes:
        found = search_menu(name, path.rstrip("/") + "/" + child.path)
        if found:
            return found
    return None


class Menu:
    def __init__(self, name, path):
        self.name, self.path = name, path

    def layout(self):
        _, root = call(self.name, self.path, DBUSMENU, "GetLayout",
                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        return root

    def items(self):
        """label -> (id, enabled, toggle-state), at every depth; separators left out."""
        out = {}

        def walk(node):
            item_id, props, children = node
            if props.get("type") != "separator" and "label" in props:
                out[props["label"]] = (item_id, props.get("enabled", True), props.get("toggle-state"))
            for child in children:
                walk(child)

        walk(self.layout())
        return out

    def top_labels(self):
        _, _, children = self.layout()
        return [c[1].get("label", "-" if c[1].get("type") == "separator" else "") for c in children]

    def click(self, label):
        item_id = self.items()[label][0]
        call(self.name, self.path, DBUSMENU, "Event",
             GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), int(time.time()))))


def sim_order(sim_home, order):
    out = subprocess.run([SIM, "--control", sim_home, json.dumps(order)], capture_output=True, text=True, timeout=10)
    if out.returncode != 0:
        raise RuntimeError(f"sim order {order} failed: {out.stderr}")
    return out.stdout


def notifications():
    """(summary, body) of every Notify call the mock daemon received."""
    calls = call(NOTIFICATIONS, "/org/freedesktop/Notifications", MOCK, "GetCalls", None, "(a(tsav))").unpack()[0]
    return [(args[3], args[4]) for _, method, args in calls if method == "Notify"]


def toolkit_noise(path):
    """Signal warnings and criticals of GLib and the toolkit on the program's standard error."""
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    return [line for line in lines if "GLib-GObject-WARNING" in line or "CRITICAL **" in line]


def start(argv, **kwargs):
    proc = subprocess.Popen(argv, **kwargs)
    started.append(proc)
    return proc


def main():
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="vond-tray-e2e-"))
    home, runtime, sim_home = tmp / "home", tmp / "run", tmp / "sim"
    for d in (home / "Downloads", runtime, sim_home):
        d.mkdir(parents=True)
    runtime.chmod(0o700)
    try:
        # Notifications: the mock daemon, unless one already serves this bus.
        has_owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (NOTIFICATIONS,)), "(b)").unpack()[0]
        if not has_owner:
            start(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", (NOTIFICATIONS,)), "(b)").unpack()[0])

        # The desktop's status notifier watcher, which the tray icon registers with.
        registrations = tmp / "registrations"
        registrations.touch()
        if not has_owner_of(WATCHER):
            start(["/usr/bin/python3", str(SOURCE / "tests" / "e2e" / "lib" / "sni_watcher.py"), str(registrations)],
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: has_owner_of(WATCHER))

        start([SIM, "--home", str(sim_home)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: (sim_home / "vond.sock").exists()):
            check("simulated service starts", False, "no socket")
            return
        sim_order(str(sim_home), {"order": "status_set", "set": {"pending": 0, "mail.alerts": 0}})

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
        check("21 top-level entries", len(labels) == 21, len(labels))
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
        sim_order(str(sim_home), {"order": "status_set", "set": {"pending": 2}})
        pending_line = text(EN, "menu.status_pending.other", n=2)
        check("status line follows a change", wait_for(lambda: menu.top_labels()[0] == pending_line, limit=8),
              menu.top_labels()[0])
        sim_order(str(sim_home), {"order": "status_set", "set": {"pending": 0}})

        # Clicking "30 minutes" sends the pause request.
        menu.click(text(EN, "act.pause_30"))
        log = sim_home / "requests.log"
        want = '{"cmd":"pause","minutes":30}'
        check("pause_30 sends the pause request",
              wait_for(lambda: want in log.read_text().splitlines(), limit=8), "not in the request log")
        paused = wait_for(lambda: menu.top_labels()[0].startswith("⏸"), limit=8)
        check("menu shows the pause", paused, menu.top_labels()[0])
        check("resume enabled while paused", menu.items()[text(EN, "act.resume")][1] is True)

        # A new detection becomes a desktop notification.
        before = len(notifications())
        sim_order(str(sim_home), {"order": "event_add", "kind": "detection", "code": "ev.detection",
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
        for proc in reversed(started):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # a crash of the script is a failure, not a pass
        results["failed"] += 1
        print(f"FAIL script error: {e!r}", flush=True)
    print(f"{results['passed']} passed, {results['failed']} failed", flush=True)
    sys.exit(1 if results["failed"] else 0)
