#!/usr/bin/python3
"""MIDI files made and read by python3-mido, another program than ours, for the tests.

  mido_tool.py write OUT.mid < LINES  makes a file: LINES are lines of
        format N | ppq N | track | MESSAGE key=value ...
    where MESSAGE is a mido message or meta message type (note_on, note_off, set_tempo,
    time_signature, track_name, end_of_track, ...), time= its delta in ticks. mido writes
    channel messages with running status.
  mido_tool.py read FILE.mid          prints the file as mido reads it, one JSON object a line:
        {"format":F,"ppq":P,"tracks":N}, then {"tempo":US,"tick":T} for each tempo,
        then {"track":i,"channel":c,"note":n,"start":t0,"end":t1} for each note (ticks from
        the start; a note-on of velocity 0 ends a note), in order of track, start, note.
"""
import json
import sys

import mido


def value(text):
    try:
        return int(text)
    except ValueError:
        return text


def write(path):
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    for line in sys.stdin:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "format":
            f.type = int(words[1])
        elif words[0] == "ppq":
            f.ticks_per_beat = int(words[1])
        elif words[0] == "track":
            f.tracks.append(mido.MidiTrack())
        else:
            fields = {k: value(v) for k, v in (w.split("=", 1) for w in words[1:])}
            if words[0] in mido.messages.specs.SPEC_BY_TYPE:
                f.tracks[-1].append(mido.Message(words[0], **fields))
            else:
                f.tracks[-1].append(mido.MetaMessage(words[0], **fields))
    f.save(path)


def read(path):
    f = mido.MidiFile(path)
    print(json.dumps({"format": f.type, "ppq": f.ticks_per_beat, "tracks": len(f.tracks)}))
    notes = []
    for i, track in enumerate(f.tracks):
        tick = 0
        held = {}
        for msg in track:
            tick += msg.time
            if msg.type == "set_tempo":
                print(json.dumps({"tempo": msg.tempo, "tick": tick}))
            elif msg.type == "note_on" and msg.velocity > 0:
                held[(msg.channel, msg.note)] = tick
            elif msg.type in ("note_on", "note_off") and (msg.channel, msg.note) in held:
                start = held.pop((msg.channel, msg.note))
                notes.append((i, start, msg.note, msg.channel, tick))
    for i, start, note, channel, end in sorted(notes):
        print(json.dumps({"track": i, "channel": channel, "note": note, "start": start, "end": end}))


if __name__ == "__main__":
    {"write": write, "read": read}[sys.argv[1]](sys.argv[2])
