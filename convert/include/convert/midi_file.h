// Standard MIDI Files, read and written: the bytes of a file of format 0 or 1 as its tracks of
// timed events, and such tracks as the bytes of a file of format 1.
//
// Pure: bytes in, events out, and back; no file is opened here. The reader keeps the events a
// song is made from (notes, tempo, time signatures, track names) and checks the rest of the
// file's structure as it passes over it; a file it cannot read is told with the byte offset of
// the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirpa::convert {

// The largest MIDI file taken: far more than any song (a long orchestral file has a few MB).
constexpr std::size_t kMaxMidiBytes = std::size_t{64} << 20;

// The drums of General MIDI play on MIDI channel 10 (index 9 here).
constexpr int kPercussionChannel = 9;

// The tempo a file plays at until its first tempo event: 120 quarter notes a minute.
constexpr std::uint32_t kDefaultTempo_us = 500000;

struct MidiEvent {
    enum class Kind : std::uint8_t {
        kNoteOn,         // channel, key, velocity (above 0; a note-on of velocity 0 is a kNoteOff)
        kNoteOff,        // channel, key
        kProgram,        // channel, program (key holds it)
        kTempo,          // tempo_us: microseconds a quarter note
        kTimeSignature,  // numerator, denominator (a power of two)
        kTrackName,      // text
        kEndOfTrack,
    };
    std::uint64_t tick = 0;  // from the track's start, in the file's ticks
    Kind kind = Kind::kNoteOn;
    std::uint8_t channel = 0;  // 0 to 15
    std::uint8_t key = 0;      // 0 to 127
    std::uint8_t velocity = 0;
    std::uint32_t tempo_us = 0;
    std::uint8_t numerator = 0;
    std::uint32_t denominator = 0;
    std::string text;
    std::size_t offset = 0;  // where the event's bytes begin in the file
};

struct MidiTrack {
    std::vector<MidiEvent> events;  // in the file's order, ticks rising
    std::uint64_t endTick = 0;      // of its end-of-track event, or of its last event
    std::size_t offset = 0;         // where its chunk begins
};

struct MidiFile {
    int format = 1;             // 0: one track; 1: tracks played together
    int ticksPerQuarter = 480;  // the division
    std::vector<MidiTrack> tracks;
};

// Why a file could not be read: the byte offset of the fault (from 0) and what it is.
struct MidiError {
    std::size_t offset = 0;
    std::string message;
};

struct MidiRead {
    std::optional<MidiFile> file;  // when it read
    MidiError error;               // when it did not
};

// Reads a Standard MIDI File of format 0 or 1 with a division in ticks per quarter note, also
// inside a RIFF "RMID" file. Chunks of other types are passed over, as the format asks; a file
// that is not a MIDI file, is cut short, or breaks the format (running status across a meta or
// system-exclusive event, a status byte that has no place in a file, a number longer than four
// bytes) is refused with the offset of the fault.
MidiRead ReadMidiFile(std::span<const std::uint8_t> bytes);

// How many of a file's first bytes IsMidiFile looks at.
constexpr std::size_t kMidiHeadBytes = 12;

// Whether a file is to be read as a MIDI file: by its first bytes (`head`, up to kMidiHeadBytes:
// "MThd", or a RIFF file of form "RMID"), or by its name (.mid, .midi, .kar, .rmi, .smf, in any
// case), so that a broken one is told as a MIDI file that does not read. `name` may be a path.
bool IsMidiFile(std::string_view name, std::span<const std::uint8_t> head);

// The bytes of a format-1 file with these tracks, at file.ticksPerQuarter. Each track's events
// must come in the order of their ticks; every track is closed by an end-of-track event at its
// endTick (or at its last event, if later). Notes and program changes only, tempo, time
// signatures and track names are written; no running status.
std::vector<std::uint8_t> WriteMidiFile(const MidiFile& file);

}  // namespace zirpa::convert
