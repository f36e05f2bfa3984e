#!/usr/bin/python3
"""The tray menu of one running program, read over D-Bus (com.canonical.dbusmenu, as AppIndicator
exports it): tray_menu.py PID prints {"top": [labels of the top level], "items": {label: [enabled,
toggle-state]}} as one JSON line, or exits 3 when that process exports no menu (yet)."""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

DBUSMENU = "com.canonical.dbusmenu"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, iface, method, args=None, reply=None):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def bus_call(method, args, reply):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args, reply)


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


def find_menu(pid):
    for name in bus_call("ListNames", None, "(as)").unpack()[0]:
        if not name.startswith(":"):
            continue
        try:
            if bus_call("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)").unpack()[0] != pid:
                continue
        except GLib.Error:
            continue
        path = search_menu(name, "/")
        if path:
            return name, path
    return None


def main():
    found = find_menu(int(sys.argv[1]))
    if not found:
        sys.exit(3)
    _, root = call(*found, DBUSMENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
    items = {}

    def walk(node):
        _, props, children = node
        if props.get("type") != "separator" and "label" in props:
            items[props["label"]] = [props.get("enabled", True), props.get("toggle-state")]
        for child in children:
            walk(child)

    walk(root)
    top = [c[1].get("label", "-" if c[1].get("type") == "separator" else "") for c in root[2]]
    print(json.dumps({"top": top, "items": items}, ensure_ascii=False))


if __name__ == "__main__":
    main()
