#!/usr/bin/python3
# Prints what a Linux screen reader reads of the app's windows over AT-SPI, one node a line
# ("role: name", "[focused]" for the one with focus), as JSON lines the test parses.
import json
import sys

import pyatspi

LIMIT = 2000


def walk(node, out):
    if len(out) >= LIMIT:
        return
    try:
        role, name, states = node.getRoleName(), node.name, node.getState()
    except Exception:
        return
    out.append({"role": role, "name": name, "focused": states.contains(pyatspi.STATE_FOCUSED)})
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, out)


desktop = pyatspi.Registry.getDesktop(0)
nodes = []
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None and app.name == sys.argv[1]:
        walk(app, nodes)
for node in nodes:
    print(json.dumps(node))
