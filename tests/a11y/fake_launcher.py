#!/usr/bin/python3
"""A hostile stand-in for the accessibility bus's launcher: it owns org.a11y.Bus on the session
bus and answers the way its one argument says.

  wrong-types    the status with IsEnabled a string and ScreenReaderEnabled a number
  wrong-shape    the status as one string instead of a dictionary
  exec-address   accessibility on, and an address that would run a program (MARKER names the
                 file that program would make)
  bad-address    accessibility on, and an address that is no address
  silent         the status is asked for and never answered"""

import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MODE = sys.argv[1]
MARKER = os.environ.get("MARKER", "/nonexistent/marker")
ON = dbus.Dictionary({"IsEnabled": True, "ScreenReaderEnabled": False}, signature="sv")
STATUS = {
    "wrong-types": dbus.Dictionary({"IsEnabled": "yes", "ScreenReaderEnabled": dbus.Int32(1)},
                                   signature="sv"),
    "wrong-shape": dbus.String("enabled"),
    "exec-address": ON,
    "bad-address": ON,
}
ADDRESS = {
    "exec-address": "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20" + MARKER,
    "bad-address": "\x01;;=,,unix:",
}


class Launcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/a11y/bus")
        self.held = []

    @dbus.service.method("org.a11y.Bus", out_signature="s")
    def GetAddress(self):
        return ADDRESS.get(MODE, "")

    # No out_signature: the reply has whatever shape the mode gives it.
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s",
                         async_callbacks=("reply", "error"))
    def GetAll(self, interface, reply, error):
        if MODE == "silent":
            self.held.append(reply)
        else:
            reply(STATUS[MODE])


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
session = dbus.SessionBus()
launcher = Launcher(session)
name = dbus.service.BusName("org.a11y.Bus", session)
GLib.MainLoop().run()
