// MIDI files for the window's tests, made by our own writer: a tempo track, then a track a part,
// each with its name and its notes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/midi_file.h"

namespace zirpa::testing {

struct MidiNote {
    int key;                   // 60: middle C
    double start_q, length_q;  // in quarter notes
};

struct MidiPart {
    std::string name;
    int channel;  // 0 to 15 (9: the drums)
    std::vector<MidiNote> notes;
};

// The bytes of a format-1 file at 480 ticks a quarter, at one tempo (microseconds a quarter).
inline std::string MidiFileBytes(const std::vector<MidiPart>& parts, std::uint32_t tempo_us = 500000) {
    using Kind = convert::MidiEvent::Kind;
    constexpr int kTicks = 480;
    const auto event = [](std::uint64_t tick, Kind kind) {
        convert::MidiEvent e;
        e.tick = tick;
        e.kind = kind;
        return e;
    };
    convert::MidiFile file;
    file.format = 1;
    file.ticksPerQuarter = kTicks;
    convert::MidiTrack tempo;
    tempo.events.push_back(event(0, Kind::kTempo));
    tempo.events.back().tempo_us = tempo_us;
    file.tracks.push_back(tempo);
    for (const MidiPart& part : parts) {
        convert::MidiTrack track;
        track.events.push_back(event(0, Kind::kTrackName));
        track.events.back().text = part.name;
        std::vector<convert::MidiEvent> notes;
        for (const MidiNote& n : part.notes) {
            const auto at = [](double q) { return static_cast<std::uint64_t>(q * kTicks + 0.5); };
            for (const Kind kind : {Kind::kNoteOn, Kind::kNoteOff}) {
                notes.push_back(event(at(kind == Kind::kNoteOn ? n.start_q : n.start_q + n.length_q), kind));
                notes.back().channel = static_cast<std::uint8_t>(part.channel);
                notes.back().key = static_cast<std::uint8_t>(n.key);
                notes.back().velocity = kind == Kind::kNoteOn ? 100 : 0;
            }
        }
        // In the order of their ticks; at one tick a note ends before the next begins.
        std::stable_sort(notes.begin(), notes.end(),
                         [](const convert::MidiEvent& a, const convert::MidiEvent& b) {
                             return a.tick != b.tick ? a.tick < b.tick
                                                     : a.kind == Kind::kNoteOff && b.kind != Kind::kNoteOff;
                         });
        track.events.insert(track.events.end(), notes.begin(), notes.end());
        file.tracks.push_back(std::move(track));
    }
    const std::vector<std::uint8_t> bytes = convert::WriteMidiFile(file);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zirpa::testing
