# What accessibility_test.py and live_checks.py share: the window started and found on the
# accessibility bus, waits on conditions with a deadline, the events listened to, keys pressed as
# on the keyboard, and the window's controls read.
import os
import subprocess
import time

import pyatspi
from gi.repository import GLib

DEADLINE_S = 30

CAPTION_IDLE = "Zirpa"
CAPTION_PLAYING = "再生中 - Zirpa"
CAPTION_COMPILING = "中間コードに翻訳しています - Zirpa"

TAB, RETURN, ESCAPE, SPACE = 0xFF09, 0xFF0D, 0xFF1B, 0x20
LEFT, RIGHT, UP, DOWN, HOME, END = 0xFF51, 0xFF53, 0xFF52, 0xFF54, 0xFF50, 0xFF57
# X keycodes of the left Alt and the left Control.
ALT_KEYCODE, CTRL_KEYCODE = 64, 37

context = GLib.MainContext.default()
# (seconds, type, source, detail1, text) of every event listened to, in the order they came.
events = []


class Failure(Exception):
    pass


def pump():
    """Delivers the events that have come."""
    while context.iteration(False):
        pass


def until(what, observe, expected, timeout=DEADLINE_S):
    """Waits until observe() gives expected; fails with the last observation."""
    deadline = time.monotonic() + timeout
    seen = None
    while True:
        pump()
        try:
            seen = observe()
        except Exception as error:  # the window busy, or an object on its way out
            seen = "error: %r" % error
        if seen == expected:
            return
        if time.monotonic() > deadline:
            raise Failure("%s: expected %r, still %r after %d s" % (what, expected, seen, timeout))
        time.sleep(0.02)


def on_event(event):
    # No calls into the window here: it may be busy, and events come at every update.
    text = event.any_data if isinstance(event.any_data, str) else None
    events.append((time.monotonic(), event.type, event.source, event.detail1, text))


def listen():
    pyatspi.setTimeout(10000, 15000)
    for kind in ("object:property-change", "object:text-changed", "object:state-changed:focused", "focus:"):
        pyatspi.Registry.registerEventListener(on_event, kind)


def key(keysym, alt=False, ctrl=False):
    """A key pressed and let go on the keyboard, with Alt or Control held when asked."""
    held = [k for k, on in ((ALT_KEYCODE, alt), (CTRL_KEYCODE, ctrl)) if on]
    for k in held:
        pyatspi.Registry.generateKeyboardEvent(k, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    for k in reversed(held):
        pyatspi.Registry.generateKeyboardEvent(k, None, pyatspi.KEY_RELEASE)


def states(o):
    return o.getState()


def text_of(o):
    try:
        return o.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def relation(o, kind):
    for r in o.getRelationSet():
        if r.getRelationType() == kind:
            return [r.getTarget(i) for i in range(r.getNTargets())]
    return []


def focused(root):
    """The innermost object with the focus under root."""
    for i in range(root.childCount):
        found = focused(root.getChildAtIndex(i))
        if found is not None:
            return found
    return root if states(root).contains(pyatspi.STATE_FOCUSED) else None


def focused_name(root):
    """The focused object's role and name; a grid cell's place (its description) for its name."""
    o = focused(root)
    if o is None:
        return None
    role = o.getRoleName()
    return role, o.description if role == "table cell" else o.name


def enabled(w, *indices):
    return [states(w[i]).contains(pyatspi.STATE_ENABLED) for i in indices]


def buttons(w):
    return enabled(w, 1, 2, 3)  # Play, Stop, Open


def active(o):
    return states(o).contains(pyatspi.STATE_ACTIVE)


def write_song(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode())


class Window:
    """zirpa started with a song, and its frame's children in reading order. Without `sound` it
    gets no audio device (nothing is heard); with it, the sound server's default device."""

    def __init__(self, zirpa, work, song, sound=False):
        self.config = os.path.join(work, "config-" + song)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=self.config)
        if not sound:
            env["SDL_AUDIODRIVER"] = "dummy"
        self.process = subprocess.Popen([zirpa, os.path.join(work, song)], env=env)
        self.app = None
        until("zirpa on the accessibility bus", self.find, True)
        self.frame = self.app.getChildAtIndex(0)
        until("the window's controls", lambda: self.frame.childCount, 13)
        self.c = [self.frame.getChildAtIndex(i) for i in range(self.frame.childCount)]

    def find(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "zirpa" and a.get_process_id() == self.process.pid:
                self.app = a
                return a.childCount > 0
        return False

    def __getitem__(self, i):
        return self.c[i]

    def close(self):
        self.process.terminate()  # closes the window as the user would
        self.process.wait(DEADLINE_S)
