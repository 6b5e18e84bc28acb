#!/usr/bin/python3
"""A client of the accessibility bus that asks a program what no screen reader would, with plain
D-Bus calls (python3-dbus): names of objects in forms that are not theirs, floods of actions,
numbers at the ends of their range.

  hostile_client.py paths PID WINDOW COUNT  the reply to each odd name of WINDOW's first child,
                                           then COUNT calls on one of sixty thousand characters
  hostile_client.py flood PID PATH COUNT    COUNT DoAction calls on PATH without waiting, then
                                           one call that waits: "answered" once it is answered
  hostile_client.py numbers PID WINDOW      Contains and the text at the ends of int32 on WINDOW
                                           and its first child (an error box's message)

It finds the bus from the session bus's org.a11y.Bus and the program by its process id. Each
reply is printed as one line: the value, or the D-Bus error's name."""

import sys

import dbus
import dbus.lowlevel

PREFIX = "/org/a11y/atspi/accessible/"
INT_MAX = 2**31 - 1
INT_MIN = -2**31


def program_name(bus, pid):
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
        if not name.startswith(":"):
            continue
        try:
            if daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus") == pid:
                return name
        except dbus.DBusException:  # gone meanwhile
            pass
    raise SystemExit("no connection of process %d" % pid)


def connect(pid):
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    address = launcher.GetAddress(dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(str(address))
    return bus, program_name(bus, pid)


def ask(bus, name, path, interface, member, *args, signature=None):
    try:
        method = bus.get_object(name, path, introspect=False).get_dbus_method(member, interface)
        result = method(*args, signature=signature) if signature else method(*args)
        return repr(result)
    except dbus.DBusException as error:
        return error.get_dbus_name()


def command_paths(bus, name, window, count):
    role = lambda path: ask(bus, name, path, "org.a11y.atspi.Accessible", "GetRole")
    for label, path in [("canonical", "%s_0" % window), ("leading zero", "0%s_0" % window),
                        ("child with leading zero", "%s_00" % window),
                        ("beyond int32", "%d_0" % (2**32 + 1)),
                        ("window zero", "0")]:
        print("%s %s" % (label, role(PREFIX + path)))
    long = PREFIX + "0" * 60000 + "%s_0" % window
    replies = {role(long) for _ in range(count)}
    print("sixty thousand zeros %s" % " ".join(sorted(replies)))
    return 0


def command_flood(bus, name, path, count):
    # Sent without waiting, each marked as wanting no reply, as fast as the bus takes them.
    for _ in range(count):
        call = dbus.lowlevel.MethodCallMessage(name, path, "org.a11y.atspi.Action", "DoAction")
        call.append(dbus.Int32(0), signature="i")
        call.set_no_reply(True)
        bus.send_message(call)
    role = ask(bus, name, path, "org.a11y.atspi.Accessible", "GetRole")
    print("answered" if role == "dbus.UInt32(43)" else "not answered: " + role)
    return 0


def command_numbers(bus, name, window):
    frame, label = PREFIX + window, PREFIX + window + "_0"
    for x, y in [(INT_MAX, INT_MAX), (INT_MIN, INT_MIN), (INT_MAX, 0), (0, INT_MIN)]:
        for coords in (0, 1):
            print("contains %d %d %d: %s" % (x, y, coords, ask(
                bus, name, frame, "org.a11y.atspi.Component", "Contains", dbus.Int32(x),
                dbus.Int32(y), dbus.UInt32(coords))))
    print("contains coordinates 3: %s" % ask(bus, name, frame, "org.a11y.atspi.Component",
                                             "Contains", dbus.Int32(0), dbus.Int32(0),
                                             dbus.UInt32(3)))
    for offset in (INT_MAX, INT_MIN):
        for member, unit in (("GetTextAtOffset", 0), ("GetStringAtOffset", 0),
                             ("GetTextAtOffset", 1), ("GetStringAtOffset", 1)):
            reply = ask(bus, name, label, "org.a11y.atspi.Text", member, dbus.Int32(offset),
                        dbus.UInt32(unit))
            print("%s %d %d: %s" % (member, offset, unit, reply))
    print("GetTextAtOffset unit 99: %s" % ask(bus, name, label, "org.a11y.atspi.Text",
                                              "GetTextAtOffset", dbus.Int32(0), dbus.UInt32(99)))
    return 0


def main(argv):
    command, pid = argv[1], int(argv[2])
    bus, name = connect(pid)
    if command == "paths":
        return command_paths(bus, name, argv[3], int(argv[4]))
    if command == "flood":
        return command_flood(bus, name, argv[3], int(argv[4]))
    if command == "numbers":
        return command_numbers(bus, name, argv[3])
    print("unknown command %s" % command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
