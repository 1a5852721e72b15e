// A MIDI file as a score: its notes paired into parts, the parts that become the song's
// channels chosen, its tempo map and time signatures.
#include <algorithm>
#include <map>
#include <numeric>

#include "convert/midi_file.h"
#include "private/score.h"

namespace zirpa::convert {
namespace {

using detail::Score;
using detail::ScoreNote;
using detail::ScorePart;

struct FileNote {
    ScoreNote note;
    int track = 0;    // from 0
    int channel = 0;  // from 0
};

// Every note of the file, a note-on paired with the next note-off of its key and channel in its
// track. A note struck again before it was let go ends there; one still held at the end of its
// track ends there.
std::vector<FileNote> Notes(const MidiFile& file) {
    std::vector<FileNote> notes;
    const double perQuarter = file.ticksPerQuarter;
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        const MidiTrack& track = file.tracks[t];
        std::map<int, std::uint64_t> held;  // channel x 128 + key -> the tick it began
        const auto end = [&](int which, std::uint64_t tick) {
            const auto it = held.find(which);
            if (it == held.end()) return;
            notes.push_back({{it->second / perQuarter, tick / perQuarter, which % 128},
                             static_cast<int>(t),
                             which / 128});
            held.erase(it);
        };
        for (const MidiEvent& e : track.events) {
            const int which = e.channel * 128 + e.key;
            if (e.kind == MidiEvent::Kind::kNoteOn) {
                end(which, e.tick);
                held[which] = e.tick;
            } else if (e.kind == MidiEvent::Kind::kNoteOff) {
                end(which, e.tick);
            }
        }
        while (!held.empty())
            end(held.begin()->first, std::max(track.endTick, held.begin()->second));
    }
    return notes;
}

std::string TrackName(const MidiFile& file, int track) {
    std::string name = "track " + std::to_string(track + 1);
    for (const MidiEvent& e : file.tracks[static_cast<std::size_t>(track)].events)
        if (e.kind == MidiEvent::Kind::kTrackName && !e.text.empty()) {
            // Only what can be shown as it is: printable ASCII.
            std::string text;
            for (char c : e.text)
                text += c >= 0x20 && c < 0x7F ? c : '?';
            return name + " \"" + text + "\"";
        }
    return name;
}

// How long a set of notes sounds: the ticks in which at least one of them sounds.
double SoundingLength(std::vector<ScoreNote> notes) {
    std::sort(notes.begin(), notes.end(),
              [](const ScoreNote& a, const ScoreNote& b) { return a.start_q < b.start_q; });
    double total = 0, from = 0, to = -1;
    for (const ScoreNote& n : notes) {
        if (n.start_q > to) {
            total += std::max(0.0, to - from);
            from = n.start_q;
            to = n.end_q;
        } else {
            to = std::max(to, n.end_q);
        }
    }
    return total + std::max(0.0, to - from);
}

double MeanKey(const std::vector<ScoreNote>& notes) {
    double weighted = 0, total = 0;
    for (const ScoreNote& n : notes) {
        const double length = std::max(n.end_q - n.start_q, 1e-6);
        weighted += n.key * length;
        total += length;
    }
    return total > 0 ? weighted / total : 0;
}

struct Candidate {
    ScorePart part;
    std::vector<int> members;  // indices into the file's notes
    double sounding = 0, mean = 0;
};

}  // namespace

ImportResult ImportMidi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options) {
    MidiRead read = ReadMidiFile(bytes);
    if (!read.file) {
        ImportResult r = detail::Failed(ImportError::Kind::kBadFile, read.error.message);
        r.error.offset = read.error.offset;
        return r;
    }
    const MidiFile& file = *read.file;
    const std::vector<FileNote> notes = Notes(file);
    const double perQuarter = file.ticksPerQuarter;

    Score score;
    // The tempo map and time signatures, from whichever track holds them, in the order of their
    // ticks (of two at one tick, the later in the file holds).
    std::vector<const MidiEvent*> timing;
    for (const MidiTrack& track : file.tracks) {
        for (const MidiEvent& e : track.events)
            if (e.kind == MidiEvent::Kind::kTempo || e.kind == MidiEvent::Kind::kTimeSignature)
                timing.push_back(&e);
        score.end_q = std::max(score.end_q, track.endTick / perQuarter);
    }
    std::stable_sort(timing.begin(), timing.end(),
                     [](const MidiEvent* a, const MidiEvent* b) { return a->tick < b->tick; });
    for (const MidiEvent* e : timing) {
        if (e->kind == MidiEvent::Kind::kTempo)
            score.tempi.push_back({e->tick / perQuarter, e->tempo_us / 1e6});
        else
            score.meters.push_back({e->tick / perQuarter, e->numerator, static_cast<int>(e->denominator)});
    }

    // The parts: each track's notes on each MIDI channel.
    std::map<std::pair<int, int>, Candidate> byTrackAndChannel;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Candidate& c = byTrackAndChannel[{notes[i].track, notes[i].channel}];
        c.part.notes.push_back(notes[i].note);
        c.members.push_back(static_cast<int>(i));
    }
    for (auto& [key, c] : byTrackAndChannel) {
        c.part.chosen.name = TrackName(file, key.first) + ", MIDI channel " + std::to_string(key.second + 1) +
                             (key.second == kPercussionChannel ? " (percussion)" : "");
        c.part.chosen.notes = static_cast<int>(c.part.notes.size());
        c.sounding = SoundingLength(c.part.notes);
        c.mean = MeanKey(c.part.notes);
    }

    std::vector<Candidate> chosen;
    if (options.parts.empty()) {
        // The three that sound longest, percussion left out, in the file's order (of its tracks,
        // then of the MIDI channels in a track), as its author laid the parts out.
        std::vector<Candidate*> all;
        for (auto& [key, c] : byTrackAndChannel)
            if (key.second != kPercussionChannel) all.push_back(&c);
        std::vector<Candidate*> longest = all;
        std::stable_sort(longest.begin(), longest.end(),
                         [](const Candidate* a, const Candidate* b) { return a->sounding > b->sounding; });
        if (longest.size() > kChannels) longest.resize(kChannels);
        for (Candidate* c : all)
            if (std::find(longest.begin(), longest.end(), c) != longest.end()) chosen.push_back(*c);
        if (chosen.empty()) {
            if (byTrackAndChannel.empty())
                return detail::Failed(ImportError::Kind::kNothing, "the file has no notes");
            return detail::Failed(
                ImportError::Kind::kNothing,
                "the file has only percussion (MIDI channel 10); --parts c10 brings it in as notes");
        }
    } else {
        for (const PartChoice& p : options.parts) {
            Candidate c;
            const bool byTrack = p.by == PartChoice::By::kTrack;
            if (byTrack && (p.number < 1 || p.number > static_cast<int>(file.tracks.size())))
                return detail::Failed(ImportError::Kind::kBadParts,
                                      "there is no track " + std::to_string(p.number) + ": the file has " +
                                          std::to_string(file.tracks.size()) +
                                          (file.tracks.size() == 1 ? " track" : " tracks"));
            if (!byTrack && (p.number < 1 || p.number > 16))
                return detail::Failed(
                    ImportError::Kind::kBadParts,
                    "there is no MIDI channel " + std::to_string(p.number) + ": they are 1 to 16");
            for (std::size_t i = 0; i < notes.size(); ++i)
                if ((byTrack ? notes[i].track : notes[i].channel) == p.number - 1) {
                    c.part.notes.push_back(notes[i].note);
                    c.members.push_back(static_cast<int>(i));
                }
            c.part.chosen.name =
                byTrack ? TrackName(file, p.number - 1) : "MIDI channel " + std::to_string(p.number);
            if (c.part.notes.empty()) {
                std::string with;
                for (auto& [key, other] : byTrackAndChannel)
                    with += (with.empty() ? "" : "; ") + other.part.chosen.name;
                return detail::Failed(ImportError::Kind::kBadParts,
                                      c.part.chosen.name + " has no notes" +
                                          (with.empty() ? "" : "; the parts with notes are: " + with));
            }
            c.part.chosen.notes = static_cast<int>(c.part.notes.size());
            c.mean = MeanKey(c.part.notes);
            chosen.push_back(std::move(c));
        }
    }
    // The bass: of two or more parts, the one of the lowest notes; its chords give their lowest.
    if (chosen.size() >= 2)
        std::min_element(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) {
            return a.mean < b.mean;
        })->part.chosen.lowest = true;

    // Every part no channel plays, with its notes.
    std::vector<bool> played(notes.size(), false);
    for (const Candidate& c : chosen)
        for (int m : c.members)
            played[static_cast<std::size_t>(m)] = true;
    for (auto& [key, c] : byTrackAndChannel) {
        const auto left = std::count_if(c.members.begin(), c.members.end(),
                                        [&](int m) { return !played[static_cast<std::size_t>(m)]; });
        if (left == 0) continue;
        Change change;
        change.kind = ChangeKind::kPartLeftOut;
        change.count = static_cast<int>(left);
        change.what =
            c.part.chosen.name + ": left out, " + std::to_string(left) + (left == 1 ? " note" : " notes") +
            (options.parts.empty() && options.partsHint ? " (--parts picks the parts to bring in)" : "");
        score.changes.push_back(std::move(change));
    }
    for (Candidate& c : chosen)
        score.parts.push_back(std::move(c.part));
    return detail::ScoreToSong(std::move(score), options.timing);
}

}  // namespace zirpa::convert
