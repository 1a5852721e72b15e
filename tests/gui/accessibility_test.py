#!/usr/bin/python3
# The window as a screen reader reads it, through AT-SPI: every control's role, name and value
# before and while a song plays and after a slider moves; the keyboard (Tab, the access keys,
# the arrows); the grid through the table interface, its cells following the display at most
# four times a second; the message box of a bad command. Run by accessibility_test.sh inside a
# session bus, on an X server of its own.
#
# Every wait is on a condition with a deadline: the window answers only between its ticks, and
# the machine may be busy.
#
#   accessibility_test.py ZIRPA WORKDIR
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

ZIRPA, WORK = sys.argv[1], sys.argv[2]
DEADLINE_S = 30
# The least time between two updates of the grid for assistive technology (accessibility_qt.h).
GRID_PUBLISH_S = 0.25

CAPTION_IDLE = "Zirpa"
CAPTION_PLAYING = "再生中 - Zirpa"
CAPTION_COMPILING = "中間コードに翻訳しています - Zirpa"
ROW_HEADERS = ["ｷｰ", "ﾚﾝｼﾞ", "ｵｸﾀｰﾌﾞ", "ﾃﾞｭｰﾃｨｰ比", "ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ"]
COLUMN_HEADERS = ["ﾁｬﾝﾈﾙ1", "ﾁｬﾝﾈﾙ2", "ﾁｬﾝﾈﾙ3"]

# Songs. Ticks at tempo 1200 last 2 x 400 loops of 1/40000 s, 20 ms: the window answers often.
SONGS = {
    # E5 for two ticks, then OFF: channel 0 parks on tick 3 while the playback goes on; the
    # channels that the song lacks have no event to show.
    "parks.mml": ["##", "T  1200", "E  5 8", "OFF"],
    # A note at every tick, 10 ms each, 300 of them: the event number of channel 0 reads 301 at
    # the END.
    "fast.mml": ["##", "T  2400"] + ["C  4 16"] * 300 + ["END"],
    "bad.mml": ["##", "X  4 4", "END"],
}
GRID_AT_START = [["1", "2", "3"]] + [["0", "0", "0"]] * 4
GRID_PARKED = [["E", "", ""], ["8", "", ""], ["5", "", ""], ["0", "", ""], ["3", "", ""]]

context = GLib.MainContext.default()
events = []  # (seconds, type, source, detail, text) of every event listened to


class Failure(Exception):
    pass


def pump():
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
            seen = "error: %s" % error
        if seen == expected:
            return
        if time.monotonic() > deadline:
            raise Failure("%s: expected %r, still %r after %d s" % (what, expected, seen, timeout))
        time.sleep(0.02)


def on_event(event):
    # No calls into the window here: it answers only between ticks, and events come at each.
    text = event.any_data if isinstance(event.any_data, str) else None
    events.append((time.monotonic(), event.type, event.source, event.detail1, text))


# --- Reading the window --------------------------------------------------------------------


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


def key(keysym, alt=False):
    """A key pressed on the keyboard, with Alt held when asked (X keycode 64, the left Alt)."""
    if alt:
        pyatspi.Registry.generateKeyboardEvent(64, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    if alt:
        pyatspi.Registry.generateKeyboardEvent(64, None, pyatspi.KEY_RELEASE)


TAB, RETURN, ESCAPE, SPACE = 0xFF09, 0xFF0D, 0xFF1B, 0x20
LEFT, RIGHT, UP, DOWN = 0xFF51, 0xFF53, 0xFF52, 0xFF54


def focused(root):
    """The innermost object with the focus under root."""
    for i in range(root.childCount):
        found = focused(root.getChildAtIndex(i))
        if found is not None:
            return found
    return root if states(root).contains(pyatspi.STATE_FOCUSED) else None


def focused_name(root):
    o = focused(root)
    return None if o is None else (o.getRoleName(), o.name)


def length(w):
    """The length slider's value and what its label shows."""
    return w[12].queryValue().currentValue, text_of(w[11])


def windows(w):
    return [w.app.getChildAtIndex(i) for i in range(w.app.childCount)]


def grid(table):
    t = table.queryTable()
    return [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(t.nRows)]


def grid_texts(table):
    t = table.queryTable()
    return [[text_of(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]


def enabled(w, *indices):
    return [states(w[i]).contains(pyatspi.STATE_ENABLED) for i in indices]


def buttons(w):
    return enabled(w, 1, 2, 3)  # Play, Stop, Open


def active(o):
    return states(o).contains(pyatspi.STATE_ACTIVE)


class Window:
    """zirpa started with a song, and its frame's children in reading order."""

    def __init__(self, song):
        self.config = os.path.join(WORK, "config-" + song)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=self.config)
        self.process = subprocess.Popen([ZIRPA, os.path.join(WORK, song)], env=env)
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


# --- The checks ----------------------------------------------------------------------------


def check_window_at_start(w):
    until("the frame", lambda: (w.frame.getRoleName(), w.frame.name), ("frame", CAPTION_IDLE))
    want = [("table", "各ﾁｬﾝﾈﾙのｲﾍﾞﾝﾄ"), ("push button", "再生(P)"), ("push button", "停止(S)"),
            ("push button", "開く(O)"), ("label", "ﾌﾟﾛｾｽの優先順位:"), ("combo box", "NORMAL_PRIORITY_CLASS"),
            ("check box", "高精度ﾀｲﾏを使わない"), ("label", "ﾀｲﾏの周波数"), ("label", "ﾀｲﾏの周波数"),
            ("slider", "ﾀｲﾏの周波数"), ("label", "長さ(回)"), ("label", "長さ(回)"), ("slider", "長さ(回)")]
    until("the controls in reading order", lambda: [(o.getRoleName(), o.name) for o in w.c], want)
    # The access keys of the captions, on the buttons that take them now (Stop: while playing).
    for i, binding in ((1, "Alt+P"), (3, "Alt+O")):
        until("the key of " + w[i].name, lambda: w[i].queryAction().getKeyBinding(0), binding)
    until("Play, Stop, Open enabled (a song is open)", lambda: buttons(w), [True, False, True])
    # The captions label their controls; a value label is named by its slider's caption, shows
    # the slider's value and is controlled by it.
    until("the list's label", lambda: relation(w[5], pyatspi.RELATION_LABELLED_BY), [w[4]])
    for caption, value, slider, top in ((7, 8, 9, 10000), (10, 11, 12, 6000)):
        until(w[slider].name + ": labelled", lambda: relation(w[slider], pyatspi.RELATION_LABELLED_BY),
              [w[caption]])
        until(w[slider].name + ": value, range, step",
              lambda: (lambda v: (v.currentValue, v.minimumValue, v.maximumValue, v.minimumIncrement))(
                  w[slider].queryValue()), (400.0, 0.0, float(top), 10.0))
        until(w[value].name + ": shows the value", lambda: text_of(w[value]), "400")
        until(w[value].name + ": controlled by its slider",
              lambda: relation(w[value], pyatspi.RELATION_CONTROLLED_BY), [w[slider]])
    until("the timer-frequency slider and its labels disabled", lambda: enabled(w, 7, 8, 9, 10, 11, 12),
          [False, False, False, True, True, True])
    # The grid as a table: five quantities by three channels, with headers.
    t = w[0].queryTable()
    until("the table's shape", lambda: (t.nRows, t.nColumns), (5, 3))
    until("row headers", lambda: [t.getRowHeader(r).name for r in range(5)], ROW_HEADERS)
    until("row descriptions", lambda: [t.getRowDescription(r) for r in range(5)], ROW_HEADERS)
    until("column headers", lambda: [t.getColumnHeader(c).name for c in range(3)], COLUMN_HEADERS)
    until("the cells at start", lambda: grid(w[0]), GRID_AT_START)
    until("the cells' texts at start", lambda: grid_texts(w[0]), GRID_AT_START)
    until("a cell's place", lambda: t.getAccessibleAt(4, 1).description, "ﾁｬﾝﾈﾙ2 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ")
    check_nothing_nameless(w.frame)


def check_nothing_nameless(root):
    """Every control has a name; only a grid cell that shows nothing has none."""
    nameless = []

    def walk(o, path):
        if not o.name and not (o.getRoleName() == "table cell" and text_of(o) == ""):
            nameless.append("%s %s" % (path, o.getRoleName()))
        for i in range(o.childCount):
            walk(o.getChildAtIndex(i), "%s/%d" % (path, i))

    walk(root, "")
    if nameless:
        raise Failure("controls without a name: " + ", ".join(nameless))


def check_keyboard(w):
    # Tab follows the layout: Open (the first enabled control), the list, the check box, the
    # length slider (the timer slider is disabled), Play, then round again.
    until("the focus at start", lambda: focused_name(w.frame), ("push button", "開く(O)"))
    for want in (("combo box", "NORMAL_PRIORITY_CLASS"), ("check box", "高精度ﾀｲﾏを使わない"),
                 ("slider", "長さ(回)"), ("push button", "再生(P)"), ("push button", "開く(O)")):
        key(TAB)
        until("Tab to " + want[1], lambda: focused_name(w.frame), want)
    # The list: the arrows choose the entry, which names it.
    key(TAB)
    key(DOWN)
    until("Down in the list", lambda: w[5].name, "HIGH_PRIORITY_CLASS")
    key(UP)
    until("Up in the list", lambda: w[5].name, "NORMAL_PRIORITY_CLASS")
    # The check box: Space ticks it, and the timer-frequency slider and its labels follow it.
    key(TAB)
    until("Tab to the check box", lambda: focused_name(w.frame), ("check box", "高精度ﾀｲﾏを使わない"))
    key(SPACE)
    until("Space ticks the box", lambda: states(w[6]).contains(pyatspi.STATE_CHECKED), True)
    until("the timer controls enabled", lambda: enabled(w, 7, 8, 9), [True, True, True])
    key(TAB)
    until("Tab to the timer slider", lambda: focused_name(w.frame), ("slider", "ﾀｲﾏの周波数"))
    key(TAB)
    # The length slider: the arrows move it by 10, and its label shows each value.
    until("Tab to the length slider", lambda: focused_name(w.frame), ("slider", "長さ(回)"))
    key(RIGHT)
    until("Right on the slider", lambda: length(w), (410.0, "410"))
    key(LEFT)
    until("Left on the slider", lambda: length(w), (400.0, "400"))
    # Round the window to the check box again, and untick it.
    for _ in range(4):
        key(TAB)
    until("round to the check box", lambda: focused_name(w.frame), ("check box", "高精度ﾀｲﾏを使わない"))
    key(SPACE)
    until("Space unticks the box", lambda: enabled(w, 7, 8, 9), [False, False, False])
    # Open: Alt+O shows the file-open dialog; Escape closes it, and the keyboard is back.
    key(ord("o"), alt=True)
    until("Alt+O opens the dialog", lambda: [o.name for o in windows(w)],
          [CAPTION_IDLE, "How many files(0-15)?"])
    key(ESCAPE)
    until("Escape closes it", lambda: w.app.childCount, 1)
    until("the window active again", lambda: active(w.frame), True)


def check_sliders_from_assistive_technology(w):
    # The disabled timer slider refuses a value; the length slider, asked after it, takes one:
    # once that shows, the window has handled both.
    w[9].queryValue().currentValue = 700
    w[12].queryValue().currentValue = 1234
    until("the length slider set to 1234", lambda: length(w), (1234.0, "1234"))
    until("the disabled slider kept its value", lambda: (w[9].queryValue().currentValue, text_of(w[8])),
          (400.0, "400"))
    w[12].queryValue().currentValue = 400
    until("the length slider back at 400", lambda: text_of(w[11]), "400")


def name_changes(source, since):
    return [e for e in events if e[0] >= since and e[1] == "object:property-change:accessible-name"
            and e[2] == source]


def check_playback(w):
    since = time.monotonic()
    key(ord("p"), alt=True)
    until("the caption while playing", lambda: w.frame.name, CAPTION_PLAYING)
    until("Play, Stop, Open while playing", lambda: buttons(w), [False, True, False])
    until("the key of Stop", lambda: w[2].queryAction().getKeyBinding(0), "Alt+S")
    # The grid while the song plays: channel 0 parked on its last note, the channels that the
    # song lacks with no event to show.
    until("the cells while playing", lambda: grid(w[0]), GRID_PARKED)
    until("the cells' texts while playing", lambda: grid_texts(w[0]), GRID_PARKED)
    check_nothing_nameless(w.frame)
    # A slider moved during playback: its label follows.
    w[12].queryValue().currentValue = 600
    until("the length label while playing", lambda: text_of(w[11]), "600")
    key(ord("s"), alt=True)
    until("the caption after Stop", lambda: w.frame.name, CAPTION_IDLE)
    until("Play, Stop, Open after Stop", lambda: buttons(w), [True, False, True])
    until("the caption's changes told", lambda: len(name_changes(w.frame, since)) >= 2, True)


def inserted_texts(source, since):
    return [e[4] for e in events
            if e[0] >= since and e[1] == "object:text-changed:insert" and e[2] == source]


def check_rate_limit(w):
    """A tick every 10 ms: the visible grid changes at every one, assistive technology hears of
    it at most four times a second, each time what the grid shows then."""
    cell = w[0].queryTable().getAccessibleAt(4, 0)  # channel 1's event number
    start = time.monotonic()
    key(ord("p"), alt=True)
    until("the caption while playing", lambda: w.frame.name, CAPTION_PLAYING)
    until("the song's END", lambda: w.frame.name, CAPTION_IDLE)
    until("the event number at the END", lambda: text_of(cell), "301")
    wall = time.monotonic() - start
    told = len(name_changes(cell, start))
    ticks = [int(t) for t in inserted_texts(cell, start)]
    most = wall / GRID_PUBLISH_S + 2
    shown = ticks if len(ticks) <= 20 else "%s ..." % ticks[:20]
    print("rate limit: the event number told %d times in %.1f s (at most %.0f allowed) while the grid "
          "showed 300 ticks; told: %s" % (told, wall, most, shown))
    if told > most:
        raise Failure("%d updates of a cell in %.1f s: more than four a second" % (told, wall))
    if told < 2 or told >= 300 or ticks != sorted(set(ticks)) or ticks[-1] != 301:
        raise Failure("the event number told %d times, as %s, for 300 ticks shown" % (told, ticks))


def check_bad_command(w):
    key(ord("p"), alt=True)
    until("the message box", lambda: w.app.childCount, 2)
    box = w.app.getChildAtIndex(1)
    until("the box's role and title", lambda: (box.getRoleName(), box.name),
          ("alert", "タイプミスに気をつけるべし"))
    text = "不正な命令が発見されました。\nｷｰ\u3000\u3000：\"X\"\nｵｸﾀｰﾌﾞ：\"4\"\nﾚﾝｼﾞ  ：\"4\"\n再生を中断します。"
    until("the box's text", lambda: [box.getChildAtIndex(i).name for i in range(box.childCount)
                                     if box.getChildAtIndex(i).getRoleName() == "label"], [text])
    until("the box active, OK focused", lambda: (active(box), focused_name(box)),
          (True, ("push button", "OK")))
    until("the caption while the box is shown", lambda: w.frame.name, CAPTION_COMPILING)
    key(TAB)  # the box keeps the keyboard: its one button keeps the focus
    until("the focus after Tab", lambda: (active(box), focused_name(box)), (True, ("push button", "OK")))
    key(RETURN)
    until("the box closed by Return", lambda: w.app.childCount, 1)
    until("the window active again", lambda: active(w.frame), True)
    until("the caption after the box", lambda: w.frame.name, CAPTION_IDLE)
    until("Play, Stop, Open after a bad command", lambda: buttons(w), [False, True, False])


def main():
    pyatspi.setTimeout(10000, 15000)
    for kind in ("object:property-change:accessible-name", "object:text-changed"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    for name, lines in SONGS.items():
        with open(os.path.join(WORK, name), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode())
    steps = [("parks.mml", [check_window_at_start, check_keyboard, check_sliders_from_assistive_technology,
                            check_playback]),
             ("fast.mml", [check_rate_limit]),
             ("bad.mml", [check_bad_command])]
    for song, checks in steps:
        w = Window(song)
        try:
            for check in checks:
                print("--- %s: %s" % (song, check.__name__), flush=True)
                check(w)
        finally:
            w.close()
    print("the window reads as it shows")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        sys.exit(1)
