#!/usr/bin/env python3
"""Writes the songs of our own for the render benchmarks beside this script.

three_minutes.mml:

Three voices, 900 sixteenth-note ticks at tempo 120 (0.2 s a tick at the designed settings,
180 s in all): a melody in eighth notes over two octaves, a middle voice in quarter notes with
an uneven duty and a rest every eighth note, a bass in half notes (and sixteenths to fill the last ticks). Every voice changes pitch
often, so that the render never settles into one long held chord.

held_chord.mml: C4, E4 and G4 held for 97 ticks (19.4 s), for live playback's share of a core.

CR LF line ends, as the player's songs have.
"""
import os

TICKS = 900
NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
# A major-scale walk up and down, in semitones above C.
WALK = [0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2]


def note(semitones, octave, length):
    octave += semitones // 12
    return f"{NAMES[semitones % 12]:<2} {octave:<2}{length}"


def channel(ticks_per_note, length, octave, step, rest_every=None, duty=None):
    lines = ["##"]
    if duty:
        lines.append(f"Q  {duty[0]:<2}{duty[1]}")
    for i in range(TICKS // ticks_per_note):
        if rest_every and i % rest_every == rest_every - 1:
            lines.append(f"R  0 {length}")
        else:
            lines.append(note(WALK[(i * step) % len(WALK)], octave, length))
    # What is left of the 900 ticks, in sixteenths.
    for i in range(TICKS % ticks_per_note):
        lines.append(note(0, octave, 16))
    lines.append("END")
    return lines


def write(name, lines):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


def main():
    lines = ["##", "T  120"] + channel(2, 8, 5, 1)[1:]
    lines += channel(4, 4, 4, 3, rest_every=8, duty=(1, 2))
    lines += channel(8, 2, 3, 5)
    write("three_minutes.mml", lines)
    # Six whole notes and a sixteenth of each, tied by repetition: 97 ticks.
    chord = []
    for semitones in (0, 4, 7):
        chord += ["##"] + [note(semitones, 4, 1)] * 6 + [note(semitones, 4, 16), "END"]
    write("held_chord.mml", chord)


if __name__ == "__main__":
    main()
