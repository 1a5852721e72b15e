// A song as a Standard MIDI File: what the song plays, tick by tick, as the sequencer plays it.
//
// Pure: the song's source table in, the file's bytes out. The song is compiled and followed as
// a playback follows it, jumps and all, until its END, once round its loop (or as the limits
// say); a track a channel, each tick of the song an exact number of the file's ticks, and the
// song's tempo as the file's tempo events (the length of each tick at the timing given).
//
// What sounds is written: a channel's ticks of one pitch in a row are one note (the speaker does
// not strike a note again when the next tick has the same pitch), a silent tick ("." or a rest)
// ends it. Duty (Q) changes only the sound of the square wave and is not written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/song_import.h"
#include "player/song_length.h"
#include "player/song_tables.h"

namespace zirpa::convert {

// The file's ticks a quarter note: a tick of the song (a sixteenth) is 120 of them.
constexpr int kExportTicksPerQuarter = 480;
// The General MIDI program the channels are given: 81, "Lead 1 (square)", the nearest to the
// speaker's square waves (0-based 80 in the file).
constexpr int kSquareLeadProgram = 80;

struct MidiExportSettings {
    // How the song is played: its timer rate, length slider and how long a tick lasts.
    SongSettings timing;
    // Where it ends: by default once round its loop, within an hour.
    PlaybackLimits limits{.loops = 1, .duration_s = {}, .fade_s = 0, .maxCalls = {}, .cap_s = 3600};
    std::uint8_t voices = 0b111;  // the channels written (bit c: channel c)
    std::string name;             // the tempo track's name
};

struct MidiExportResult {
    bool ok = false;
    std::string error;  // when not ok: the song does not compile
    std::vector<std::uint8_t> bytes;
    PlaybackPlan plan;            // where it ended
    std::int64_t ticks = 0;       // of the song written
    double seconds = 0;           // how long it plays
    int notes = 0;                // notes written
    std::vector<Change> changes;  // notes moved into the file's range, tempi it cannot hold
};

MidiExportResult ExportMidi(const SourceTable& song, const MidiExportSettings& settings);

}  // namespace zirpa::convert
