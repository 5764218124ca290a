#!/usr/bin/python3
"""What a screen reader finds of a test's program through AT-SPI.

The test sends blocks of Python, each ended by a line "#END", on standard
input; each runs with the helpers below, and what it puts out with out()
comes back on standard output, one value a line, then "#DONE" (after
"#ERROR" and the exception, when the block failed). The program under test
is the process whose id is the first argument.
"""

import sys
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

PID = int(sys.argv[1])
CONTEXT = GLib.MainContext.default()
# Wakes the main loop up now and then, so that a wait checks its deadline.
GLib.timeout_add(20, lambda: True)

events = []


def out(*values):
    print("\t".join(str(value) for value in values), flush=True)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == PID:
            return app
    return None


def find(predicate, root=None, depth=12):
    """The first object below root (the program) for which predicate holds."""
    root = root if root is not None else application()
    if root is None:
        return None
    stack = [(root, 0)]
    while stack:
        node, level = stack.pop()
        try:
            if predicate(node):
                return node
            if level < depth:
                for i in reversed(range(node.childCount)):
                    child = node.getChildAtIndex(i)
                    if child is not None:
                        stack.append((child, level + 1))
        except GLib.Error:
            continue
    return None


def named(name, role=None):
    return find(lambda o: o.name == name and (role is None or o.getRoleName() == role))


def has_state(node, state):
    return node.getState().contains(state)


def by_runs(text, start, end):
    """The text of [start, end) as a screen reader gathers it: run of
    attributes by run, each from where the last one ended, a character whose
    run does not hold it skipped."""
    pieces = []
    offset = start
    while offset < end:
        _, run_start, run_end = text.getAttributeRun(offset, False)
        if not run_start <= offset < run_end:
            offset += 1
            continue
        pieces.append(text.getText(offset, min(run_end, end)))
        offset = run_end
    return "".join(pieces)


def record(event):
    try:
        source = event.source.name
    except GLib.Error:
        source = None
    events.append({"type": event.type, "source": source, "detail1": event.detail1,
                   "detail2": event.detail2, "data": event.any_data})


def listen(*types):
    pyatspi.Registry.registerEventListener(record, *types)
    # The registry tells the program of the listener before it answers this
    # call of ours, which the program answers after what came before it.
    application().name


def wait_for(predicate, timeout=10.0):
    """Runs the main loop until predicate holds; whether it did in time."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        CONTEXT.iteration(True)
    return True


def main():
    helpers = dict(globals())
    block = []
    for line in sys.stdin:
        if line.rstrip("\n") != "#END":
            block.append(line)
            continue
        try:
            exec("".join(block), helpers)
        except Exception:  # the test hears of every failure
            out("#ERROR", traceback.format_exc().replace("\n", " | "))
        out("#DONE")
        block = []


main()
