#!/usr/bin/python3
"""The run's session bus starts nothing of the machine on demand.

On a desktop, a notification daemon (or dconf, or the accessibility bus) installed with a D-Bus
service file would otherwise be started on the run's bus by the first call to its name, and the
files after it would find that name owned by the machine's program instead of their own mock. The
bus must name no service it could start, and a call to an unowned name must fail instead of
starting one. Needs DBUS_SESSION_BUS_ADDRESS.

Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
import checks  # noqa: E402

checks.need_modules("gi")

from checks import check, run  # noqa: E402
from desktop import NOTIFICATIONS, bus_call, call, has_owner_of  # noqa: E402
from gi.repository import GLib  # noqa: E402


def main():
    names = bus_call("ListActivatableNames", None, "(as)").unpack()[0]
    check("no service can be started on demand", names == ["org.freedesktop.DBus"], f"{names}")

    owned = has_owner_of(NOTIFICATIONS)
    check("no notification daemon runs before a file starts one", not owned)
    if owned:
        return
    try:
        call(NOTIFICATIONS, "/org/freedesktop/Notifications", NOTIFICATIONS, "GetServerInformation", None,
             "(ssss)")
        check("a call to the notification daemon starts none", False, "it was answered")
    except GLib.Error as e:
        check("a call to the notification daemon starts none",
              "ServiceUnknown" in e.message and not has_owner_of(NOTIFICATIONS), e.message)


run(main)
