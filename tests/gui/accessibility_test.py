#!/usr/bin/python3
# The window as a screen reader reads it, through AT-SPI: every control's role, name and value
# before and while a song plays and after a slider moves; the keyboard (Tab in the order of the
# screen, the grid's cells by the arrow keys, the access keys); the grid through the table
# interface, its updates told at most four times a second as one event each; the message box of
# a bad command. Then, with a sound server (live_checks.py), how fast the window answers while a
# song of slow ticks plays, and how soon Stop is heard. Run by accessibility_test.sh inside a
# session bus, on an X server of its own.
#
# Every wait is on a condition with a deadline: the machine may be busy.
#
#   accessibility_test.py ZIRPA WORKDIR
import os
import sys
import time

import pyatspi

from a11y_support import (CAPTION_COMPILING, CAPTION_IDLE, CAPTION_PLAYING, DEADLINE_S, DOWN, END, ESCAPE,
                          HOME, LEFT, RETURN, RIGHT, SPACE, TAB, UP, Failure, Window, active, buttons,
                          enabled, events, focused, focused_name, key, listen, relation, states, text_of,
                          until, write_song)
import live_checks

ZIRPA, WORK = sys.argv[1], sys.argv[2]
# The least time between two updates of the grid for assistive technology (accessibility_qt.h).
GRID_PUBLISH_S = 0.25

# The window's children in reading order, which is the order of the screen.
(TABLE, PLAY, STOP, OPEN, LIST_CAPTION, LIST, TIMER_CAPTION, TIMER_VALUE, TIMER, LENGTH_CAPTION, LENGTH_VALUE,
 LENGTH, CHECK) = range(13)
COLUMN_HEADERS = ["ｷｰ", "ﾚﾝｼﾞ", "ｵｸﾀｰﾌﾞ", "ﾃﾞｭｰﾃｨｰ比", "ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ"]
ROW_HEADERS = ["ﾁｬﾝﾈﾙ1", "ﾁｬﾝﾈﾙ2", "ﾁｬﾝﾈﾙ3"]

# Songs. Ticks at tempo 1200 last 2 x 400 loops of 1/40000 s, 20 ms.
SONGS = {
    # E5 for two ticks, then OFF: channel 0 parks on tick 3 while the playback goes on; the
    # channels that the song lacks have no event to show.
    "parks.mml": ["##", "T  1200", "E  5 8", "OFF"],
    # A note at every tick, 10 ms each, 300 of them: the event number of channel 0 reads 301 at
    # the END.
    "fast.mml": ["##", "T  2400"] + ["C  4 16"] * 300 + ["END"],
    "bad.mml": ["##", "X  4 4", "END"],
}
# A channel a row: key, length, octave, duty, event number.
GRID_AT_START = [["1", "0", "0", "0", "0"], ["2", "0", "0", "0", "0"], ["3", "0", "0", "0", "0"]]
GRID_PARKED = [["E", "8", "5", "0", "3"], [""] * 5, [""] * 5]


def length(w):
    """The length slider's value and what its label shows."""
    return w[LENGTH].queryValue().currentValue, text_of(w[LENGTH_VALUE])


def windows(w):
    return [w.app.getChildAtIndex(i) for i in range(w.app.childCount)]


def grid(table):
    t = table.queryTable()
    return [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(t.nRows)]


def grid_texts(table):
    t = table.queryTable()
    return [[text_of(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]


def check_window_at_start(w):
    until("the frame", lambda: (w.frame.getRoleName(), w.frame.name), ("frame", CAPTION_IDLE))
    want = [("table", "各ﾁｬﾝﾈﾙのｲﾍﾞﾝﾄ"), ("push button", "再生(P)"), ("push button", "停止(S)"),
            ("push button", "開く(O)"), ("label", "ﾌﾟﾛｾｽの優先順位:"), ("combo box", "ﾌﾟﾛｾｽの優先順位:"),
            ("label", "ﾀｲﾏの周波数"), ("label", "ﾀｲﾏの周波数"), ("slider", "ﾀｲﾏの周波数"), ("label", "長さ(回)"),
            ("label", "長さ(回)"), ("slider", "長さ(回)"), ("check box", "高精度ﾀｲﾏを使わない")]
    until("the controls in reading order", lambda: [(o.getRoleName(), o.name) for o in w.c], want)
    # The access keys of the captions, on the buttons that take them now (Stop: while playing).
    for i, binding in ((PLAY, "Alt+P"), (OPEN, "Alt+O")):
        until("the key of " + w[i].name, lambda: w[i].queryAction().getKeyBinding(0), binding)
    until("Play, Stop, Open enabled (a song is open)", lambda: buttons(w), [True, False, True])
    # The list: named by its caption, which labels it, its selection its value.
    until("the list's selection", lambda: text_of(w[LIST]), "NORMAL_PRIORITY_CLASS")
    until("the list's label", lambda: relation(w[LIST], pyatspi.RELATION_LABELLED_BY), [w[LIST_CAPTION]])
    # A slider is labelled by its caption; a value label is named by that caption, shows the
    # slider's value and is controlled by it.
    for caption, value, slider, top in ((TIMER_CAPTION, TIMER_VALUE, TIMER, 10000),
                                        (LENGTH_CAPTION, LENGTH_VALUE, LENGTH, 6000)):
        until(w[slider].name + ": labelled", lambda: relation(w[slider], pyatspi.RELATION_LABELLED_BY),
              [w[caption]])
        until(w[slider].name + ": value, range, step",
              lambda: (lambda v: (v.currentValue, v.minimumValue, v.maximumValue, v.minimumIncrement))(
                  w[slider].queryValue()), (400.0, 0.0, float(top), 10.0))
        until(w[value].name + ": shows the value", lambda: text_of(w[value]), "400")
        until(w[value].name + ": controlled by its slider",
              lambda: relation(w[value], pyatspi.RELATION_CONTROLLED_BY), [w[slider]])
    until("the timer-frequency slider and its labels disabled",
          lambda: enabled(w, TIMER_CAPTION, TIMER_VALUE, TIMER, LENGTH_CAPTION, LENGTH_VALUE, LENGTH),
          [False, False, False, True, True, True])
    # The grid as a table the way the screen shows it: a channel a row, a quantity a column.
    t = w[TABLE].queryTable()
    until("the table's shape", lambda: (t.nRows, t.nColumns), (3, 5))
    until("column headers", lambda: [t.getColumnHeader(c).name for c in range(5)], COLUMN_HEADERS)
    until("column descriptions", lambda: [t.getColumnDescription(c) for c in range(5)], COLUMN_HEADERS)
    until("row headers", lambda: [t.getRowHeader(r).name for r in range(3)], ROW_HEADERS)
    until("the cells at start", lambda: grid(w[TABLE]), GRID_AT_START)
    until("the cells' texts at start", lambda: grid_texts(w[TABLE]), GRID_AT_START)
    until("a cell's place", lambda: t.getAccessibleAt(1, 4).description, "ﾁｬﾝﾈﾙ2 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ")
    # A screen reader finds a cell's row and column (and so its headers) from its index.
    until("a cell's row and column", lambda: (lambda i: (t.getAccessibleAt(2, 1).getIndexInParent() == i,
                                                         t.getRowAtIndex(i), t.getColumnAtIndex(i)))(
        t.getIndexAt(2, 1)), (True, 2, 1))
    until("the table's description", lambda: w[TABLE].description,
          "、".join("ﾁｬﾝﾈﾙ%d ｷｰ %d ﾚﾝｼﾞ 0 ｵｸﾀｰﾌﾞ 0 ﾃﾞｭｰﾃｨｰ比 0 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ 0" % (c, c) for c in (1, 2, 3)))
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


def focus_events(source, since):
    return [e for e in events if e[0] >= since and e[1].startswith("focus") and e[2] == source]


def check_keyboard(w):
    """Tab follows the screen, top to bottom, left to right: the grid, the buttons beside it, the
    list and the sliders below, the check box under the list. Disabled controls are passed over."""
    until("the focus at start", lambda: focused_name(w.frame), ("push button", "開く(O)"))
    for want in (("combo box", "ﾌﾟﾛｾｽの優先順位:"), ("slider", "長さ(回)"), ("check box", "高精度ﾀｲﾏを使わない"),
                 ("table cell", "ﾁｬﾝﾈﾙ1 ｷｰ"), ("push button", "再生(P)"), ("push button", "開く(O)")):
        key(TAB)
        until("Tab to " + want[1], lambda: focused_name(w.frame), want)
    # The grid's cells by the arrow keys, each told as the focus.
    for _ in range(4):
        key(TAB)
    until("round to the grid", lambda: focused_name(w.frame), ("table cell", "ﾁｬﾝﾈﾙ1 ｷｰ"))
    t = w[TABLE].queryTable()
    for keys, place, (row, column) in (([RIGHT], "ﾁｬﾝﾈﾙ1 ﾚﾝｼﾞ", (0, 1)), ([DOWN], "ﾁｬﾝﾈﾙ2 ﾚﾝｼﾞ", (1, 1)),
                                       ([END], "ﾁｬﾝﾈﾙ2 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ", (1, 4)), ([RIGHT], "ﾁｬﾝﾈﾙ2 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ", (1, 4)),
                                       ([HOME], "ﾁｬﾝﾈﾙ2 ｷｰ", (1, 0)), ([END, "ctrl"], "ﾁｬﾝﾈﾙ3 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ", (2, 4)),
                                       ([DOWN], "ﾁｬﾝﾈﾙ3 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ", (2, 4)), ([UP], "ﾁｬﾝﾈﾙ2 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ", (1, 4)),
                                       ([HOME, "ctrl"], "ﾁｬﾝﾈﾙ1 ｷｰ", (0, 0))):
        since = time.monotonic()
        key(keys[0], ctrl=len(keys) > 1)
        until("%s in the grid" % place, lambda: focused_name(w.frame), ("table cell", place))
        cell = t.getAccessibleAt(row, column)
        if place != focused(w.frame).description or cell.description != place:
            raise Failure("the focused cell is not the table's cell at %d, %d" % (row, column))
    until("the focus told for the cell", lambda: len(focus_events(cell, since)) >= 1, True)
    # The list: the arrows choose the entry, which is its value.
    for _ in range(3):
        key(TAB)
    until("round to the list", lambda: focused_name(w.frame), ("combo box", "ﾌﾟﾛｾｽの優先順位:"))
    key(DOWN)
    until("Down in the list", lambda: (w[LIST].name, text_of(w[LIST])), ("ﾌﾟﾛｾｽの優先順位:", "HIGH_PRIORITY_CLASS"))
    key(UP)
    until("Up in the list", lambda: text_of(w[LIST]), "NORMAL_PRIORITY_CLASS")
    # The check box: Space ticks it, and the timer-frequency slider and its labels follow it.
    key(TAB)
    key(TAB)
    until("Tab to the check box", lambda: focused_name(w.frame), ("check box", "高精度ﾀｲﾏを使わない"))
    key(SPACE)
    until("Space ticks the box", lambda: states(w[CHECK]).contains(pyatspi.STATE_CHECKED), True)
    until("the timer controls enabled", lambda: enabled(w, TIMER_CAPTION, TIMER_VALUE, TIMER), [True] * 3)
    for want in (("table cell", "ﾁｬﾝﾈﾙ1 ｷｰ"), ("push button", "再生(P)"), ("push button", "開く(O)"),
                 ("combo box", "ﾌﾟﾛｾｽの優先順位:"), ("slider", "ﾀｲﾏの周波数"), ("slider", "長さ(回)")):
        key(TAB)
        until("Tab to " + want[1], lambda: focused_name(w.frame), want)
    # The length slider: the arrows move it by 10, and its label shows each value.
    key(RIGHT)
    until("Right on the slider", lambda: length(w), (410.0, "410"))
    key(LEFT)
    until("Left on the slider", lambda: length(w), (400.0, "400"))
    key(TAB)
    until("Tab to the check box", lambda: focused_name(w.frame), ("check box", "高精度ﾀｲﾏを使わない"))
    key(SPACE)
    until("Space unticks the box", lambda: enabled(w, TIMER_CAPTION, TIMER_VALUE, TIMER), [False] * 3)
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
    w[TIMER].queryValue().currentValue = 700
    w[LENGTH].queryValue().currentValue = 1234
    until("the length slider set to 1234", lambda: length(w), (1234.0, "1234"))
    until("the disabled slider kept its value",
          lambda: (w[TIMER].queryValue().currentValue, text_of(w[TIMER_VALUE])), (400.0, "400"))
    w[LENGTH].queryValue().currentValue = 400
    until("the length slider back at 400", lambda: text_of(w[LENGTH_VALUE]), "400")


def changes(kind, source, since):
    return [e for e in events if e[0] >= since and e[1] == kind and e[2] == source]


def check_playback(w):
    """Play and Stop by the access keys, then by the press action of assistive technology."""
    for start, stop in (("key", "action"), ("action", "key")):
        since = time.monotonic()
        if start == "key":
            key(ord("p"), alt=True)
        else:
            w[PLAY].queryAction().doAction(0)
        until("the caption while playing (Play by %s)" % start, lambda: w.frame.name, CAPTION_PLAYING)
        until("Play, Stop, Open while playing", lambda: buttons(w), [False, True, False])
        until("the key of Stop", lambda: w[STOP].queryAction().getKeyBinding(0), "Alt+S")
        # The grid while the song plays: channel 0 parked on its last note, the channels that the
        # song lacks with no event to show.
        until("the cells while playing", lambda: grid(w[TABLE]), GRID_PARKED)
        until("the cells' texts while playing", lambda: grid_texts(w[TABLE]), GRID_PARKED)
        until("the table's description while playing", lambda: w[TABLE].description,
              "ﾁｬﾝﾈﾙ1 ｷｰ E ﾚﾝｼﾞ 8 ｵｸﾀｰﾌﾞ 5 ﾃﾞｭｰﾃｨｰ比 0 ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ 3、ﾁｬﾝﾈﾙ2、ﾁｬﾝﾈﾙ3")
        check_nothing_nameless(w.frame)
        # A slider moved during playback: its label follows.
        w[LENGTH].queryValue().currentValue = 600 if start == "key" else 400
        until("the length label while playing", lambda: text_of(w[LENGTH_VALUE]), "600" if start == "key" else "400")
        if stop == "key":
            key(ord("s"), alt=True)
        else:
            w[STOP].queryAction().doAction(0)
        until("the caption after Stop (by %s)" % stop, lambda: w.frame.name, CAPTION_IDLE)
        until("Play, Stop, Open after Stop", lambda: buttons(w), [True, False, True])
        until("the caption's changes told",
              lambda: len(changes("object:property-change:accessible-name", w.frame, since)) >= 2, True)


def check_rate_limit(w):
    """A tick every 10 ms: the visible grid changes at every one, assistive technology hears of
    it at most four times a second, each time as one change of the table, and reads what the
    grid showed then."""
    table = w[TABLE]
    t = table.queryTable()
    cells = [t.getAccessibleAt(r, c) for r in range(3) for c in range(5)]
    cell = cells[4]  # channel 1's event number
    start = time.monotonic()
    key(ord("p"), alt=True)
    until("the caption while playing", lambda: w.frame.name, CAPTION_PLAYING)
    until("the song's END", lambda: w.frame.name, CAPTION_IDLE)
    until("the event number at the END", lambda: text_of(cell), "301")
    until("the table's description at the END", lambda: "ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ 301、" in table.description, True)
    wall = time.monotonic() - start
    told = changes("object:property-change:accessible-description", table, start)
    per_cell = [e for e in events if e[0] >= start and e[2] in cells]
    most = wall / GRID_PUBLISH_S + 2
    print("rate limit: the grid's updates told %d times in %.1f s (at most %.0f allowed) while it showed "
          "300 ticks; events of single cells: %d" % (len(told), wall, most, len(per_cell)))
    if len(told) > most:
        raise Failure("%d updates of the grid in %.1f s: more than four a second" % (len(told), wall))
    if len(told) < 2:
        raise Failure("the grid's updates told %d times for 300 ticks shown" % len(told))
    if per_cell:
        raise Failure("cells told their own changes: %s" % sorted(set(e[1] for e in per_cell)))
    gaps = [b[0] - a[0] for a, b in zip(told, told[1:])]
    if gaps and min(gaps) < GRID_PUBLISH_S * 0.8:
        raise Failure("two updates of the grid told %.0f ms apart" % (1000 * min(gaps)))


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
    listen()
    for name, lines in SONGS.items():
        write_song(os.path.join(WORK, name), lines)
    steps = [("parks.mml", [check_window_at_start, check_keyboard, check_sliders_from_assistive_technology,
                            check_playback]),
             ("fast.mml", [check_rate_limit]),
             ("bad.mml", [check_bad_command])]
    for song, checks in steps:
        w = Window(ZIRPA, WORK, song)
        try:
            for check in checks:
                print("--- %s: %s" % (song, check.__name__), flush=True)
                check(w)
        finally:
            w.close()
    print("the window reads as it shows", flush=True)
    live_checks.run(ZIRPA, WORK)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        sys.exit(1)
