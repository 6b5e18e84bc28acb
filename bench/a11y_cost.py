#!/usr/bin/python3
"""What accessibility costs the program's memory and closing, with no session bus, with a
session bus whose launcher says accessibility is off, and with it on: carpet-e2e (X11) and
carpet-wayland-e2e run under a private dbus-daemon and at-spi-bus-launcher of this script's own,
for each program given, taking turns round by round. Prints the medians of the rounds' medians.

usage: a11y_cost.py [--build DIR] [--rounds R] [--runs N] [--wayland] PROGRAM..."""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SESSION = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir={dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
"""


class Buses:
    """A session bus and the launcher, with accessibility on or off; ended by process group."""

    def __init__(self, enabled):
        self.dir = tempfile.mkdtemp(prefix="a11y-cost-")
        os.mkdir(os.path.join(self.dir, "run"), 0o700)
        with open(os.path.join(self.dir, "session.conf"), "w") as f:
            f.write(SESSION.format(dir=self.dir))
        settings = os.path.join(self.dir, "config", "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/desktop/interface]\ntoolkit-accessibility=%s\n" %
                    ("true" if enabled else "false"))
        self.session = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + os.path.join(self.dir, "session.conf"),
             "--nofork", "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, start_new_session=True)
        self.address = self.session.stdout.readline().strip()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address,
                    "XDG_RUNTIME_DIR": os.path.join(self.dir, "run")}
        env = dict(os.environ, **self.env, GSETTINGS_BACKEND="keyfile",
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        env.pop("DISPLAY", None)
        self.launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        for _ in range(100):
            out = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.a11y.Bus"], env=dict(os.environ, **self.env),
                capture_output=True, text=True).stdout
            if "boolean true" in out:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("the launcher did not come up")

    def close(self):
        for p in (self.launcher, self.session):
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def run(tool, programs, runs, env, wayland):
    """Each program's medians of memory and close from one run of the tool."""
    clean = {k: v for k, v in os.environ.items()
             if not k.startswith(("DBUS_", "AT_SPI", "XDG_RUNTIME_DIR", "WAYLAND_", "DISPLAY"))}
    clean.update(env)
    if wayland:
        argv = [tool, "--runs", str(runs), "--json"]
        for p in programs:
            argv += ["--program", p]
        out = subprocess.run(argv, env=clean, capture_output=True, text=True, check=True).stdout
        return json.loads(out)
    results = []
    for p in programs:
        out = subprocess.run([tool, "--runs", str(runs), "--json", "--program", p], env=clean,
                             capture_output=True, text=True, check=True).stdout
        results.append(json.loads(out))
    return results


def figures(result, wayland, index):
    """(peak KiB, close ms) of program index in one result."""
    if not wayland:
        m = result[index]["metrics"]
        return m["memory_kb"]["program"]["median"], m["close_ms"]["program"]["median"]
    return extract_wayland(result, index)


def extract_wayland(result, index):
    # carpet-wayland-e2e names its programs program1, program2, ... in the order given.
    subject = "program%d" % (index + 1)
    return result["peak_kib"][subject]["median"], result["close_ms"][subject]["median"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--wayland", action="store_true")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    tool = os.path.join(args.build, "carpet-wayland-e2e" if args.wayland else "carpet-e2e")
    configs = [("no bus", None), ("bus, accessibility off", False),
               ("bus, accessibility on", True)]
    table = {}
    for _ in range(args.rounds):
        for name, enabled in configs:
            buses = Buses(enabled) if enabled is not None else None
            try:
                result = run(tool, args.programs, args.runs, buses.env if buses else {},
                             args.wayland)
            finally:
                if buses:
                    buses.close()
            for i, p in enumerate(args.programs):
                table.setdefault((name, p), []).append(figures(result, args.wayland, i))
    print("%-24s %-40s %12s %10s" % ("", "program", "peak KiB", "close ms"))
    for name, _ in configs:
        for p in args.programs:
            rows = table[(name, p)]
            print("%-24s %-40s %12.0f %10.2f" % (
                name, p, statistics.median(r[0] for r in rows),
                statistics.median(r[1] for r in rows)))


if __name__ == "__main__":
    sys.exit(main())
