#!/usr/bin/python3
"""What accessibility costs the program's memory and closing, with no session bus, with a
session bus whose launcher says accessibility is off, and with it on: carpet-e2e (X11) and
carpet-wayland-e2e run under a private dbus-daemon and at-spi-bus-launcher of this script's own,
for each program given, taking turns round by round. Prints the medians of the rounds' medians.

With --libraries, instead: each program once on a private Xvfb with accessibility on, and the
resident set (smaps Rss, summed over each file's mappings) of every file it has mapped, once the
bridge has had time to come up.

usage: a11y_cost.py [--build DIR] [--rounds R] [--runs N] [--wayland] [--libraries] PROGRAM..."""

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


def mapped(pid):
    """Rss in KiB per mapped file, and the rest (anonymous, heap, stack) as one."""
    sizes = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                name = fields[5] if len(fields) > 5 and fields[5].startswith("/") else "[other]"
            elif fields[0] == "Rss:":
                sizes[name] = sizes.get(name, 0) + int(fields[1])
    return sizes


def libraries(programs):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
                            pass_fds=[write], stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write)
    display = ":" + os.read(read, 64).decode().strip()
    os.close(read)
    buses = Buses(True)
    try:
        for p in programs:
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith(("DBUS_", "AT_SPI", "XDG_RUNTIME_DIR", "WAYLAND_"))}
            env.update(buses.env, DISPLAY=display)
            program = subprocess.Popen([p], env=env, start_new_session=True)
            time.sleep(3)
            sizes = mapped(program.pid)
            program.kill()
            program.wait()
            print("%s: %d KiB in all" % (p, sum(sizes.values())))
            for name, kib in sorted(sizes.items(), key=lambda item: -item[1]):
                print("  %6d  %s" % (kib, name))
    finally:
        buses.close()
        os.killpg(xvfb.pid, signal.SIGKILL)
        xvfb.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--wayland", action="store_true")
    parser.add_argument("--libraries", action="store_true")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    if args.libraries:
        return libraries(args.programs)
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
