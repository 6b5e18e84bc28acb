#!/usr/bin/python3
"""What a screen reader sees of one program, through pyatspi, the library Orca uses.

  atspi_client.py tree PID [WANT] [SECONDS]  prints the program's tree once it holds WANT
  atspi_client.py gone PID [SECONDS]         waits until the program is off the desktop
  atspi_client.py click PID NAME/NAME...     does the "click" action of the object so named
  atspi_client.py events PID [SECONDS]       prints "ready", then the program's events
  atspi_client.py keys PID [TAKE] [SECONDS]  prints "ready", then every key the registry is
                                             told of, as a screen reader's key listener that
                                             takes the key named TAKE

Exit code 0 when it worked, 1 when the program or the object was not found in time."""

import json
import sys
import time

import pyatspi
from gi.repository import GLib


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            pass
    return None


def extents(component, kind):
    e = component.getExtents(kind)
    return "%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)


def describe(obj):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    line = "%s %s [%s]" % (obj.getRoleName(), json.dumps(obj.name), " ".join(states))
    if obj.getRole() == pyatspi.ROLE_APPLICATION:
        line += " toolkit %s %s" % (obj.get_toolkit_name(), obj.get_toolkit_version())
    try:
        c = obj.queryComponent()
        line += " window=%s screen=%s" % (extents(c, pyatspi.WINDOW_COORDS),
                                          extents(c, pyatspi.DESKTOP_COORDS))
    except NotImplementedError:
        pass
    try:
        a = obj.queryAction()
        line += " actions=" + ",".join(a.getName(i) for i in range(a.nActions))
    except NotImplementedError:
        pass
    try:
        t = obj.queryText()
        line += " text=%s characters=%d" % (json.dumps(t.getText(0, -1)), t.characterCount)
    except NotImplementedError:
        pass
    return line


def tree(obj, depth=0):
    lines = ["  " * depth + describe(obj)]
    for i in range(obj.childCount):
        lines += tree(obj.getChildAtIndex(i), depth + 1)
    return lines


def until(seconds, attempt):
    """attempt() every 50 ms until it gives something or the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            result = attempt()
        except Exception:  # the tree changed under us: look again
            result = None
        if result is not None or time.monotonic() >= deadline:
            return result
        time.sleep(0.05)


def find(app, names):
    obj = app
    for name in names:
        obj = next((obj.getChildAtIndex(i) for i in range(obj.childCount)
                    if obj.getChildAtIndex(i).name == name), None)
        if obj is None:
            return None
    return obj


def command_tree(pid, want="\n  ", seconds=10.0):
    last = ["no application with process id %d" % pid]

    def attempt():
        app = application(pid)
        if app is None:
            return None
        last[:] = tree(app)
        text = "\n".join(last) + "\n"
        return text if want in text else None

    text = until(seconds, attempt)
    print(text if text else "\n".join(last), end="" if text else "\n")
    return 0 if text else 1


def command_gone(pid, seconds=10.0):
    gone = until(seconds, lambda: True if application(pid) is None else None)
    print("gone" if gone else "still there")
    return 0 if gone else 1


def command_click(pid, path):
    target = until(10.0, lambda: find(application(pid), path.split("/")))
    if target is None:
        print("no %s" % path)
        return 1
    action = target.queryAction()
    index = next(i for i in range(action.nActions) if action.getName(i) == "click")
    print("clicked" if action.doAction(index) else "refused")
    return 0


def command_events(pid, seconds=60.0):
    def on_event(event):
        try:
            if event.source.get_application().get_process_id() != pid:
                return
            line = "%s %d" % (event.type, event.detail1)
            subject = event.source
            if event.type.startswith("object:children-changed:add"):
                subject = event.any_data
            if not event.type.startswith("object:children-changed:remove"):
                line += " %s %s" % (subject.getRoleName(), json.dumps(subject.name))
            print(line, flush=True)
        except Exception as error:  # the object went away before we asked
            print("%s %d (%s)" % (event.type, event.detail1, type(error).__name__), flush=True)

    for kind in ("object:state-changed:focused", "object:state-changed:active",
                 "window:activate", "window:deactivate", "object:children-changed"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    print("ready", flush=True)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    return 0


def command_keys(pid, take="", seconds=60.0):
    def on_key(event):
        kind = "press" if event.type == pyatspi.KEY_PRESSED_EVENT else "release"
        print("%s %s %d %d text=%d" % (kind, json.dumps(event.event_string), event.id,
                                       event.modifiers, 1 if event.is_text else 0), flush=True)
        return event.event_string == take

    pyatspi.Registry.registerKeystrokeListener(
        on_key, mask=pyatspi.allModifiers(),
        kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT), synchronous=True,
        preemptive=True)
    print("ready", flush=True)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    return 0


def main(argv):
    command, pid, rest = argv[1], int(argv[2]), argv[3:]
    if command == "tree":
        return command_tree(pid, *rest[:1], *[float(s) for s in rest[1:2]])
    if command == "gone":
        return command_gone(pid, *[float(s) for s in rest[:1]])
    if command == "click":
        return command_click(pid, rest[0])
    if command == "events":
        return command_events(pid, *[float(s) for s in rest[:1]])
    if command == "keys":
        return command_keys(pid, *rest[:1], *[float(s) for s in rest[1:2]])
    print("unknown command %s" % command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
