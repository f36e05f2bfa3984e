#!/usr/bin/python3
"""The tray menu of one running program, read over D-Bus (com.canonical.dbusmenu, as AppIndicator
exports it): tray_menu.py PID prints {"top": [labels of the top level], "items": {label: [enabled,
toggle-state]}} as one JSON line, or exits 3 when that process exports no menu (yet).

The test files import it too: find_menu(pid) and Menu read and click the same menu."""
import json
import sys
import time

import desktop
from desktop import GLib, Gio, call

DBUSMENU = "com.canonical.dbusmenu"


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
    """The unique bus name of the process and the path of its dbusmenu object, or None."""
    for name in desktop.bus_call("ListNames", None, "(as)").unpack()[0]:
        if not name.startswith(":"):
            continue
        try:
            if desktop.owner_pid(name) != pid:
                continue
        except GLib.Error:
            continue
        path = search_menu(name, "/")
        if path:
            return name, path
    return None


def items_of(root):
    """label -> (id, enabled, toggle-state), at every depth; separators left out."""
    out = {}

    def walk(node):
        item_id, props, children = node
        if props.get("type") != "separator" and "label" in props:
            out[props["label"]] = (item_id, props.get("enabled", True), props.get("toggle-state"))
        for child in children:
            walk(child)

    walk(root)
    return out


def top_of(root):
    """The top level's labels, "-" for a separator."""
    return [c[1].get("label", "-" if c[1].get("type") == "separator" else "") for c in root[2]]


class Menu:
    def __init__(self, name, path):
        self.name, self.path = name, path

    def layout(self):
        _, root = call(self.name, self.path, DBUSMENU, "GetLayout",
                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        return root

    def items(self):
        return items_of(self.layout())

    def top_labels(self):
        return top_of(self.layout())

    def click(self, label):
        item_id = self.items()[label][0]
        call(self.name, self.path, DBUSMENU, "Event",
             GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), int(time.time()))))


def main():
    found = find_menu(int(sys.argv[1]))
    if not found:
        sys.exit(3)
    root = Menu(*found).layout()
    items = {label: [enabled, toggle] for label, (_, enabled, toggle) in items_of(root).items()}
    print(json.dumps({"top": top_of(root), "items": items}, ensure_ascii=False))


if __name__ == "__main__":
    main()
