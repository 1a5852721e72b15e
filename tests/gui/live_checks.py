# The window while it plays, as a user of a screen reader and of the keyboard meets it: a song of
# ticks of 500 ms plays on the sound server's null sink; meanwhile the grid is read through the
# table interface and keys are pressed (Tab round the window, the arrows in the grid), each
# request and each key timed until the window answers it; then Stop by Alt+S and by the press
# action, timed from the key to the silence heard on the sink's monitor. Stop again with a song of
# 10 ms ticks. Every figure is printed, then judged:
#   - a request to the window, and a key until its focus is told: 95th percentile within 20 ms;
#   - Stop heard within 2 ticks + 30 ms of the key or the press action (the median of the tries
#     of each: the tick heard at the press and one more sound, then the cut).
# Needs PulseAudio with a sink "nullsink" (scripts/services.sh starts one); without one the checks
# are skipped, unless ZIRPA_REQUIRE_LIVE=1.
import array
import os
import statistics
import subprocess
import threading
import time

import pyatspi
from gi.repository import GLib

from a11y_support import (CAPTION_IDLE, CAPTION_PLAYING, LEFT, RIGHT, TAB, Failure, Window, context, events,
                          focused_name, key, until, write_song)

RATE_HZ = 48000
# The recorder's latency, which is also the null sink's block (see tests/sound/monitor_recording.h).
BLOCK_S = 0.010
REQUEST_BOUND_S = 0.020
KEY_BOUND_S = 0.020
STOP_SLACK_S = 0.030
# A request or a key that the window does not answer within this is counted as this long.
UNANSWERED_S = 5.0

# A held chord that loops for ever. Tempo 48 and the length slider at 400 make a tick
# floor(2400 / 48 + 0.4) x 400 = 20000 loop iterations of 1/40000 s: 500 ms; tempo 2400, 10 ms.
SONGS = {
    "ticks-500ms.mml": (0.5, ["##", "T  48", "C  4 1", "RE 0 0", "##", "E  4 1", "##", "G  4 1"]),
    "ticks-10ms.mml": (0.01, ["##", "T  2400", "C  4 1", "RE 0 0", "##", "E  4 1", "##", "G  4 1"]),
}


class Recorder:
    """The null sink's monitor, recorded by parec; every piece that arrives is stamped, and the
    piece that arrived soonest after its samples were made gives the recording's start on the
    monotonic clock (a block later: the monitor has a block before the sink plays it)."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["parec", "-d", "nullsink.monitor", "--format=s16le", "--channels=1", "--rate=%d" % RATE_HZ,
             "--latency-msec=%d" % round(BLOCK_S * 1000)], stdout=subprocess.PIPE)
        self.samples = array.array("h")
        self.start = None
        self.ended = False
        self.arrived = threading.Condition()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        fd = self.process.stdout.fileno()
        rest = b""
        while True:
            piece = os.read(fd, 8192)
            now = time.monotonic()
            with self.arrived:
                if not piece:
                    self.ended = True
                    self.arrived.notify_all()
                    return
                piece = rest + piece
                whole = len(piece) // 2 * 2
                self.samples.frombytes(piece[:whole])
                rest = piece[whole:]
                start = now - len(self.samples) / RATE_HZ
                if self.start is None or start < self.start:
                    self.start = start
                self.arrived.notify_all()

    def time_of(self, index):
        return self.start + BLOCK_S + index / RATE_HZ

    def index_of(self, t):
        return max(0, int((t - self.start - BLOCK_S) * RATE_HZ))

    def wait_for_sound(self, after, level=1000, timeout=10):
        """The moment of the first sample louder than level (of 32768) from the moment after on;
        None when none came within timeout."""
        found = []

        def loud():
            if self.start is None:
                return self.ended
            for i in range(self.index_of(after), len(self.samples)):
                if abs(self.samples[i]) > level:
                    found.append(self.time_of(i))
                    return True
            return self.ended

        with self.arrived:
            self.arrived.wait_for(loud, timeout)
        return found[0] if found else None

    def silent_after(self, pressed, horizon, quiet_s=0.1):
        """Waits until the sound heard at `pressed` has ended, `quiet_s` of quiet after it, or the
        recording reaches `horizon`: the moment after its last sample above a tenth of its
        loudest (as heard in the 200 ms before `pressed`); None when it is still heard."""
        first = self.index_of(pressed - 0.2)
        found, peaks = [], []

        def ended():
            if self.start is None or self.time_of(len(self.samples)) < pressed:
                return self.ended
            x = self.samples
            if not peaks:
                peaks.append(max((abs(v) for v in x[first:self.index_of(pressed)]), default=0))
            peak = peaks[0]
            last = first
            for i in range(len(x) - 1, first - 1, -1):
                if abs(x[i]) > peak // 10:
                    last = i
                    break
            if peak > 0 and len(x) - last >= quiet_s * RATE_HZ:
                found.append(self.time_of(last + 1))
                return True
            return self.ended or self.time_of(len(x)) >= horizon

        with self.arrived:
            self.arrived.wait_for(ended, horizon - time.monotonic() + 10)
        return found[0] if found else None

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def percentile(values, p):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, min(len(ordered) - 1, -(-len(ordered) * p // 100) - 1))]


def summary(name, seconds):
    if not seconds:
        return "%s: none" % name
    ms = [1000 * s for s in seconds]
    return "%s: %d, median %.1f ms, 95th percentile %.1f ms, longest %.1f ms" % (
        name, len(ms), statistics.median(ms), percentile(ms, 95), max(ms))


def wait_for_focus_event(since, timeout=UNANSWERED_S):
    """The moment of the first focus told from `since` on, waiting on the bus itself; None when
    none came within timeout."""
    woken = []
    source = GLib.timeout_add(int(timeout * 1000), lambda: woken.append(True) and False)
    try:
        seen = len(events)
        while True:
            for e in events[seen:]:
                if e[0] >= since and (e[1].startswith("focus") or
                                      (e[1] == "object:state-changed:focused" and e[3] == 1)):
                    return e[0]
            seen = len(events)
            if woken:
                return None
            context.iteration(True)
    finally:
        if not woken:
            GLib.source_remove(source)


class TimeUp(Exception):
    pass


class Measurement:
    """Requests and keys timed until a deadline."""

    def __init__(self, deadline, between=lambda: None, every=0):
        self.deadline = deadline
        self.requests, self.keys = [], []
        self.unanswered = []
        # Runs after every `every` requests (keys pressed among the requests).
        self.between, self.every = between, every

    def timed(self, request):
        start = time.perf_counter()
        try:
            value = request()
        except Exception as error:
            raise Failure("a request to the window failed: %s" % error)
        self.requests.append(time.perf_counter() - start)
        if time.monotonic() > self.deadline:
            raise TimeUp()
        if self.every and len(self.requests) % self.every == 0:
            self.between()
        return value

    def read_grid(self, table):
        """The whole grid through the table interface: its shape, headers and cells, a request
        at a time."""
        t = table.queryTable()
        shape = (self.timed(lambda: t.nRows), self.timed(lambda: t.nColumns))
        if shape != (3, 5):
            raise Failure("the table's shape while playing: %r" % (shape,))
        for c in range(5):
            header = self.timed(lambda: t.getColumnHeader(c))
            self.timed(lambda: header.name)
        for r in range(3):
            header = self.timed(lambda: t.getRowHeader(r))
            self.timed(lambda: header.name)
            for c in range(5):
                cell = self.timed(lambda: t.getAccessibleAt(r, c))
                self.timed(lambda: cell.name)

    def press(self, keysym, w):
        before = focused_name(w.frame)
        since = time.monotonic()
        key(keysym)
        told = wait_for_focus_event(since)
        self.keys.append(UNANSWERED_S if told is None else told - since)
        if told is None:
            # What the key did, for the report: where the focus was and is, and what was told.
            told_since = sorted({e[1] for e in events if e[0] >= since})
            self.unanswered.append("key %#x: focus on %r, then %r; told %s" % (
                keysym, before, focused_name(w.frame), ", ".join(told_since) or "nothing"))
        if time.monotonic() > self.deadline:
            raise TimeUp()


# The pause between two rounds of requests and keys: the samples spread over every part of a tick
# and the machine is not kept busy by the test itself.
ROUND_PAUSE_S = 0.1


def measure(w, seconds, stops):
    """Reads the grid and presses keys for `seconds`, in rounds. The focus starts on the grid; the
    keys go round: Right and Left in the grid, then Tab round the window's `stops` controls that
    take the focus, back to the grid."""
    cycle = [RIGHT, LEFT] + [TAB] * stops
    pressed = [0]

    def press_next():
        # Counted before it is pressed: a press that reaches the deadline ends the round by
        # TimeUp, and the key must not be pressed again on the way back to the grid.
        keysym = cycle[pressed[0] % len(cycle)]
        pressed[0] += 1
        m.press(keysym, w)

    # A key after every 14 requests, three a round of the grid's 42.
    m = Measurement(time.monotonic() + seconds, between=press_next, every=14)
    try:
        while True:
            m.read_grid(w[0])
            pause_end = time.monotonic() + ROUND_PAUSE_S
            while time.monotonic() < pause_end:
                context.iteration(False)
                time.sleep(0.005)
    except TimeUp:
        pass
    # Round to the grid again, for what follows.
    while pressed[0] % len(cycle):
        since = time.monotonic()
        key(cycle[pressed[0] % len(cycle)])
        wait_for_focus_event(since)
        pressed[0] += 1
    until("the focus back on the grid", lambda: focused_name(w.frame)[0], "table cell")
    return m


def stop_try(w, recorder, tick_s, by, phase_s):
    """Play, then Stop `phase_s` after the sound began (by Alt+S or by the press action): the time
    from the key to the silence heard."""
    started = time.monotonic()
    key(ord("p"), alt=True)
    heard = recorder.wait_for_sound(started)
    if heard is None:
        raise Failure("Play by Alt+P: nothing heard on the null sink")
    until("the caption while playing", lambda: w.frame.name, CAPTION_PLAYING)
    # Where the press falls in a tick: a moment chosen, not a condition awaited.
    while time.monotonic() < heard + phase_s:
        context.iteration(False)
        time.sleep(0.001)
    pressed = time.monotonic()
    if by == "Alt+S":
        key(ord("s"), alt=True)
    else:
        w[2].queryAction().doAction(0)
    # Looked for well past the bound, so that a late Stop is measured too.
    horizon = pressed + 3 * (2 * tick_s + STOP_SLACK_S) + 0.5
    silent = recorder.silent_after(pressed, horizon)
    until("the caption after Stop", lambda: w.frame.name, CAPTION_IDLE)
    return UNANSWERED_S if silent is None else silent - pressed


def stop_tries(w, recorder, tick_s, count):
    results = []
    for i in range(count):
        by = "Alt+S" if i % 2 == 0 else "press action"
        # Presses spread over a tick, past the first ticks.
        phase_s = 0.3 + tick_s * (2 + (i * 0.37) % 1)
        results.append((by, stop_try(w, recorder, tick_s, by, phase_s)))
    return results


def sound_server():
    try:
        sinks = subprocess.run(["pactl", "list", "short", "sinks"], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return sinks.returncode == 0 and "nullsink" in sinks.stdout


def run(zirpa, work):
    if not sound_server():
        if os.environ.get("ZIRPA_REQUIRE_LIVE") == "1":
            raise Failure("live checks: no PulseAudio server with a sink nullsink")
        print("live checks: skipped: no PulseAudio server with a sink nullsink", flush=True)
        return
    for name, (_, lines) in SONGS.items():
        write_song(os.path.join(work, name), lines)
    recorder = Recorder()
    failed = []
    try:
        if recorder.wait_for_sound(0, level=-1) is None:
            raise Failure("the recorder (parec of nullsink.monitor) does not run")
        # Ticks of 500 ms: requests and keys while playing, then Stop.
        tick_s = SONGS["ticks-500ms.mml"][0]
        print("--- ticks-500ms.mml: live_checks", flush=True)
        w = Window(zirpa, work, "ticks-500ms.mml", sound=True)
        try:
            for _ in range(6):
                key(TAB)
                if focused_name(w.frame)[0] == "table cell":
                    break
            until("the focus on the grid", lambda: focused_name(w.frame)[0], "table cell")
            # Six controls take the focus while nothing plays: the grid, Play, Open, the list, the
            # length slider and the check box; five while a song plays (Stop for Play and Open).
            idle = measure(w, 2, stops=6)
            print("idle, for reference: %s; %s" % (summary("requests", idle.requests),
                                                  summary("keys", idle.keys)), flush=True)
            started = time.monotonic()
            key(ord("p"), alt=True)
            until("the caption while playing", lambda: w.frame.name, CAPTION_PLAYING)
            if recorder.wait_for_sound(started) is None:
                raise Failure("nothing heard on the null sink")
            # The bus settles: two of the grid's updates told, and a read not timed.
            until("the grid's updates told", lambda: sum(1 for e in events if e[0] >= started and
                                                          e[1].endswith("accessible-description")) >= 2, True)
            w[0].queryTable().nRows
            playing = measure(w, 8, stops=5)
            print("while playing (ticks of 500 ms): %s; %s" % (summary("requests", playing.requests),
                                                              summary("keys", playing.keys)), flush=True)
            for line in idle.unanswered + playing.unanswered:
                print("unanswered: " + line, flush=True)
            key(ord("s"), alt=True)
            until("the caption after Stop", lambda: w.frame.name, CAPTION_IDLE)
            for name, seconds, bound in (("requests", playing.requests, REQUEST_BOUND_S),
                                         ("keys", playing.keys, KEY_BOUND_S)):
                if not seconds:
                    failed.append("%s while playing: none answered in 8 s" % name)
                elif percentile(seconds, 95) > bound:
                    failed.append("%s while playing: 95th percentile %.1f ms, bound %.0f ms" % (
                        name, 1000 * percentile(seconds, 95), 1000 * bound))
            stops = {tick_s: stop_tries(w, recorder, tick_s, 6)}
        finally:
            w.close()
        print("--- ticks-10ms.mml: live_checks", flush=True)
        tick_s = SONGS["ticks-10ms.mml"][0]
        w = Window(zirpa, work, "ticks-10ms.mml", sound=True)
        try:
            stops[tick_s] = stop_tries(w, recorder, tick_s, 8)
        finally:
            w.close()
    finally:
        recorder.close()
    for tick_s, results in stops.items():
        bound_s = 2 * tick_s + STOP_SLACK_S
        for how in ("Alt+S", "press action"):
            heard = [s for by, s in results if by == how]
            print("Stop by %s heard after it, ticks of %.0f ms (bound %.0f ms): %s; median %.0f ms" % (
                how, 1000 * tick_s, 1000 * bound_s, ", ".join("%.0f ms" % (1000 * s) for s in heard),
                1000 * statistics.median(heard)), flush=True)
            if statistics.median(heard) > bound_s:
                failed.append("Stop by %s with ticks of %.0f ms: heard after a median %.0f ms, bound %.0f ms" % (
                    how, 1000 * tick_s, 1000 * statistics.median(heard), 1000 * bound_s))
    if failed:
        raise Failure("; ".join(failed))
    print("the window answers while it plays", flush=True)
