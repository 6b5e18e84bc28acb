#!/usr/bin/python3
"""Orca, the screen reader, as the tests run it: headless, with no speech server.

  orca_headless.py DEBUG_FILE PREFS_DIR

Orca logs every utterance as a "SPEECH OUTPUT" line of its debug file whether or not speech
reaches a synthesizer; here speech is never started (orca.speech.init does nothing), so that Orca
handles keys at once instead of waiting for a speech server, and each line of the debug file is
written out as it is logged, so that a test can read it while Orca runs. On Wayland without
Xwayland there is no X keymap for Orca to make Insert its modifier in (it runs xkbcomp on
DISPLAY): that step is left out. Nothing of the system's Orca is changed: the patches live in
this process only."""

import os
import runpy
import sys

import orca.debug
import orca.speech

orca.speech.init = lambda: None

if "DISPLAY" not in os.environ:
    import orca.orca

    for name in ("_storeXmodmap", "_createOrcaXmodmap", "_restoreXmodmap"):
        setattr(orca.orca, name, lambda *args, **kwargs: None)

_println = orca.debug.println


def _println_flushed(*args, **kwargs):
    _println(*args, **kwargs)
    if orca.debug.debugFile:
        orca.debug.debugFile.flush()


orca.debug.println = _println_flushed

debug_file, prefs = sys.argv[1], sys.argv[2]
sys.argv = ["orca", "--debug-file=" + debug_file, "--user-prefs=" + prefs]
runpy.run_path("/usr/bin/orca", run_name="__main__")
