/*
 * Exports a song by playing it: a Sequencer steps through the compiled song one tick at a time,
 * and what each pass reports becomes tempo events in the first track and note events in one
 * further track per channel. A song that does not compile ends the export with an error before
 * anything is built. The held notes, the last tempo written and the sequencer's positions carry
 * over from tick to tick, so an event is written only where something changes. Substitutions are
 * gathered in Changes on the way, and the bytes are made last, once every track has its end tick.
 */
#include "convert/midi_export.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "convert/midi_file.h"
#include "player/compiler.h"
#include "player/sequencer.h"
#include "player/song_format.h"
#include "private/song_lines.h"

namespace zirpa::convert {
namespace {

// A song tick is a sixteenth note. kExportTicksPerQuarter has to be a multiple of 4: the tempo
// below is computed for exactly four ticks a quarter note.
constexpr int kFileTicksPerTick = kExportTicksPerQuarter / 4;
constexpr int kVelocity = 100;
constexpr int kHighestMidiKey = 127;
constexpr std::uint32_t kLongestTempo_us = 0xFFFFFF;  // three bytes

// Where a tick of the song is, in bars of four quarter notes (the song format has no time
// signature).
Place PlaceOfTick(std::int64_t tick) {
    // Tick 37 gives bar 37 / 16 + 1 = 3 and, with 5 ticks into that bar, beat 5 / 4 + 1 = 2. The
    // cap keeps the bar within an int.
    Place p;
    p.bar = static_cast<int>(std::min<std::int64_t>(tick / 16 + 1, 1000000000));
    p.beat = static_cast<int>(tick % 16 / 4 + 1);
    return p;
}

// The changes found, counted by what they are.
class Changes {
public:
    void Add(ChangeKind kind, int channel, std::int64_t tick, const std::string& what) {
        // The same words in the same channel share one entry; try_emplace leaves an existing one
        // as it is. A new entry starts at count 0 because the increment below counts the first
        // occurrence too.
        auto [it, added] = found_.try_emplace({channel, what}, Change{});
        Change& c = it->second;
        if (added) {
            c.kind = kind;
            c.channel = channel;
            c.first = PlaceOfTick(tick);
            c.count = 0;
            c.what = what;
        }
        // Holds the latest place only because the export adds changes in rising tick order.
        c.last = PlaceOfTick(tick);
        ++c.count;
    }
    // Moves the entries out, so it is for one call at the end. The order is the map's: channel -1
    // first, then by channel and words.
    std::vector<Change> Take() {
        std::vector<Change> out;
        for (auto& [key, c] : found_) {
            if (c.count > 1) c.what = std::to_string(c.count) + " times: " + c.what;
            out.push_back(std::move(c));
        }
        return out;
    }

private:
    std::map<std::pair<int, std::string>, Change> found_;
};

}  // namespace

MidiExportResult ExportMidi(const SourceTable& song, const MidiExportSettings& settings) {
    MidiExportResult result;
    auto code = std::make_unique<IntermediateTable>();
    const double rate = settings.timing.rate;
    const CompileReport compiled = CompileSong(song, *code, rate, rate);
    if (compiled.result != 0 || compiled.fault != CompileFault::kNone) {
        result.error = "the song does not compile";
        return result;
    }
    const SongSettings timing = detail::Timed(settings.timing);
    result.plan = PlanPlayback(*code, timing, settings.limits);

    MidiFile file;
    file.format = 1;
    file.ticksPerQuarter = kExportTicksPerQuarter;
    file.tracks.resize(1 + kChannels);
    if (!settings.name.empty()) {
        MidiEvent name;
        name.kind = MidiEvent::Kind::kTrackName;
        name.text = settings.name;
        file.tracks[0].events.push_back(name);
    }
    for (int c = 0; c < kChannels; ++c) {
        MidiEvent name;
        name.kind = MidiEvent::Kind::kTrackName;
        name.text = "channel " + std::to_string(c + 1);
        MidiEvent program;
        program.kind = MidiEvent::Kind::kProgram;
        program.channel = static_cast<std::uint8_t>(c);
        // A program event carries its program number in key.
        program.key = kSquareLeadProgram;
        file.tracks[1 + static_cast<std::size_t>(c)].events = {name, program};
    }

    Changes changes;
    std::array<std::int32_t, kChannels> positions{};
    // The positions are shared with the sequencer: after each Next the loop looks up there which
    // event each channel stands on.
    Sequencer sequencer(*code, positions, rate, /*writesPeriods=*/true);
    struct Held {
        int key = -1;  // the song's pitch as a MIDI number before any move; -1: none
        // The key the note-on was written with, which the note-off must repeat to end that note.
        int written = 0;
        std::uint64_t since = 0;
    };
    std::array<Held, kChannels> held{};
    // Does nothing for a channel with no note held, so it can be called at every change and again
    // at the end.
    const auto end = [&](int c, std::uint64_t at) {
        Held& h = held[static_cast<std::size_t>(c)];
        if (h.key < 0) return;
        MidiEvent off;
        off.kind = MidiEvent::Kind::kNoteOff;
        off.tick = at;
        off.channel = static_cast<std::uint8_t>(c);
        off.key = static_cast<std::uint8_t>(h.written);
        file.tracks[1 + static_cast<std::size_t>(c)].events.push_back(off);
        h.key = -1;
    };
    std::uint32_t tempo_us = 0;
    std::int64_t tick = 0;
    for (; tick < result.plan.calls; ++tick) {
        const Pass pass = sequencer.Next(timing.lengthSlider);
        if (pass.ended) break;
        const std::uint64_t at = static_cast<std::uint64_t>(tick) * kFileTicksPerTick;
        // Without a timing function, a loopCount of 5 at a timerRate of 60 gives 6 / 60 = 0.1 s,
        // written below as 400000 us a quarter note.
        const double seconds = settings.timing.seconds
                                   ? settings.timing.seconds(pass.loopCount, pass.timerRate)
                                   : (pass.loopCount + 1.0) / std::max(1, pass.timerRate);
        result.seconds += std::max(0.0, seconds);
        // The tick's length as the file's tempo: microseconds a quarter note, four ticks.
        const double us = std::round(4e6 * std::max(0.0, seconds));
        const auto wanted =
            static_cast<std::uint32_t>(std::clamp(us, 1.0, static_cast<double>(kLongestTempo_us)));
        if (us < 1 || us > kLongestTempo_us)
            changes.Add(
                ChangeKind::kTempo, -1, tick,
                us < 1
                    ? "a tick that takes no time written as the shortest a MIDI file holds (1 us a "
                      "quarter note)"
                    : "a tick longer than a MIDI file holds written as the longest (16.8 s a quarter note)");
        // tempo_us starts at 0 and wanted is at least 1, so the first tick always writes a tempo.
        if (wanted != tempo_us) {
            MidiEvent t;
            t.kind = MidiEvent::Kind::kTempo;
            t.tick = at;
            t.tempo_us = wanted;
            file.tracks[0].events.push_back(t);
            tempo_us = wanted;
        }
        for (int c = 0; c < kChannels; ++c) {
            // A period equal to the timer rate counts as silence. The contains test comes before
            // the at() below, which needs a position inside the table.
            const bool heard =
                (settings.voices >> c & 1) != 0 &&
                pass.voicePeriod[static_cast<std::size_t>(c)] != static_cast<double>(pass.timerRate) &&
                IntermediateTable::contains(c, positions[static_cast<std::size_t>(c)]);
            int key = -1;
            if (heard) {
                const MmlEvent& e = code->at(c, positions[static_cast<std::size_t>(c)]);
                const KeyCommand what = CommandOf(e.key.view());
                // Octave 4, semitone 0 gives 12 * 5 = 60, MIDI's middle C.
                if (what.command == Command::kNote) key = 12 * (e.oct + 1) + what.semitone;
            }
            Held& h = held[static_cast<std::size_t>(c)];
            // An unchanged key goes on sounding, so one pitch written as several notes in a row
            // becomes a single MIDI note.
            if (key == h.key) continue;
            // The old note's end goes in before the new note's start at the same tick.
            end(c, at);
            if (key < 0) continue;
            // Whole octaves keep the note's name: 132 becomes 120, reported as octave 10 written 1
            // octave lower.
            int written = key;
            while (written > kHighestMidiKey)
                written -= 12;
            if (written != key) {
                const int by = (key - written) / 12;
                changes.Add(ChangeKind::kOctave, c, tick,
                            "a note of octave " + std::to_string(key / 12 - 1) + " written " +
                                std::to_string(by) + (by == 1 ? " octave" : " octaves") +
                                " lower: MIDI notes end at G of octave 9");
            }
            MidiEvent on;
            on.kind = MidiEvent::Kind::kNoteOn;
            on.tick = at;
            on.channel = static_cast<std::uint8_t>(c);
            on.key = static_cast<std::uint8_t>(written);
            on.velocity = kVelocity;
            file.tracks[1 + static_cast<std::size_t>(c)].events.push_back(on);
            // Keeps the key from before the move, since the next tick compares it with the song's
            // own pitch.
            h = {key, written, at};
            ++result.notes;
        }
    }
    // tick now counts the ticks played, whether the plan ran out or the song ended first. Ending
    // every track here keeps silence after the last note.
    const std::uint64_t last = static_cast<std::uint64_t>(tick) * kFileTicksPerTick;
    for (int c = 0; c < kChannels; ++c)
        end(c, last);
    for (MidiTrack& t : file.tracks)
        t.endTick = last;
    result.ticks = tick;
    result.bytes = WriteMidiFile(file);
    result.changes = changes.Take();
    result.ok = true;
    return result;
}

}  // namespace zirpa::convert
