"""The desktop side of an end-to-end file, on the session bus: calls to the bus, the notification
daemon (python3-dbusmock's) and the status notifier watcher (sni_watcher.py), each started only
when nothing on the bus serves it yet. Imported by the test files and tray_menu.py; not run on its
own. Needs the gi module (and dbusmock for the notification daemon)."""
import os
import pathlib
import subprocess

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import checks  # noqa: E402

NOTIFICATIONS = "org.freedesktop.Notifications"
MOCK = "org.freedesktop.DBus.Mock"
WATCHER = "org.kde.StatusNotifierWatcher"
HERE = pathlib.Path(__file__).resolve().parent

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, iface, method, args=None, reply=None, timeout=5000):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, timeout, None)


def bus_call(method, args, reply):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args, reply)


def has_owner_of(name):
    return bus_call("NameHasOwner", GLib.Variant("(s)", (name,)), "(b)").unpack()[0]


def owner_pid(name):
    return bus_call("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)").unpack()[0]


def start_notification_daemon():
    if not has_owner_of(NOTIFICATIONS):
        checks.start(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        checks.wait_for(lambda: has_owner_of(NOTIFICATIONS))


def start_watcher(registrations=os.devnull):
    """The watcher appends "<sender> <item>" to registrations for each tray that registers."""
    if not has_owner_of(WATCHER):
        checks.start(["/usr/bin/python3", str(HERE / "sni_watcher.py"), str(registrations)],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        checks.wait_for(lambda: has_owner_of(WATCHER))


def notifications(timeout=5000):
    """(summary, body) of every Notify call the mock daemon received."""
    calls = call(NOTIFICATIONS, "/org/freedesktop/Notifications", MOCK, "GetCalls", None, "(a(tsav))",
                 timeout=timeout).unpack()[0]
    return [(args[3], args[4]) for _, method, args in calls if method == "Notify"]
