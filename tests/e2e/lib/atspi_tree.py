#!/usr/bin/python3
"""The page of a running program as assistive technology reads it: the accessibility tree of the
web document in the program's window, through AT-SPI on the run's accessibility bus.

    atspi_tree.py <pid>

Prints the tree as JSON: each node {role, name, description, id, tag, roles, level, children},
where id, tag, roles and level are the element's id, tag name, ARIA role and heading level as the
engine exposes them (null when it exposes none). Exits 3 while the program shows no web document yet. Needs gi with Atspi
2.0 (gir1.2-atspi-2.0)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# A page has some hundreds of nodes; a tree beyond these bounds is a fault of its own.
MAX_NODES = 20000
MAX_DEPTH = 60


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(node, role, depth=0):
    if node.get_role_name() == role:
        return node
    if depth == MAX_DEPTH:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = child is not None and find(child, role, depth + 1)
        if found:
            return found
    return None


def tree(node, count, depth=0):
    count[0] += 1
    if count[0] > MAX_NODES:
        raise RuntimeError(f"more than {MAX_NODES} nodes")
    attributes = node.get_attributes() or {}
    children = []
    if depth < MAX_DEPTH:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                children.append(tree(child, count, depth + 1))
    return {
        "role": node.get_role_name(),
        "name": node.get_name(),
        "description": node.get_description(),
        "id": attributes.get("id"),
        "tag": attributes.get("tag"),
        "roles": attributes.get("xml-roles"),
        "level": attributes.get("level"),
        "children": children,
    }


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    document = app and find(app, "document web")
    if not document:
        return 3
    print(json.dumps(tree(document, [0])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
