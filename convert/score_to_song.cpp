// A score made into a song: onto the grid, one note at a time in each channel, into the song's
// octaves, with tempo lines, as lines of the song format. Every change is noted for the report.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "player/song_check.h"
#include "private/score.h"
#include "private/song_lines.h"

namespace zirpa::convert::detail {
namespace {

// A channel's ticks, its notes' and rests' and its tempo lines', end at the table's last tick
// (the compiler writes from tick 1, the end marker takes one more).
constexpr int kMaxChannelTicks = kLastTick - 1;

// The keys the song format holds: from C of its lowest octave up to the highest note the
// speaker sounds as written.
int LowestKey() {
    return 12 * (kOctaveField.min + 1);
}
int HighestKey() {
    int highest = LowestKey();
    for (int key = LowestKey(); key < 12 * (kOctaveField.max + 1); ++key) {
        if (NotePitch_hz(key % 12, key / 12 - 1) > kHighestPitch_hz) break;
        highest = key;
    }
    return highest;
}

// The grid tick nearest to a place; half-way, the later one.
int GridTick(double q) {
    const double t = std::floor(q * 4.0 + 0.5);
    return static_cast<int>(std::clamp(t, 0.0, static_cast<double>(kLastTick)));
}

std::string KeyName(int key) {
    return std::string(kNoteNames[static_cast<std::size_t>(key % 12)]) + std::to_string(key / 12 - 1);
}

std::string Ms(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", s * 1000.0);
    return text;
}
std::string Bpm(double quarter_s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", quarter_s > 0 ? 60.0 / quarter_s : 0.0);
    return text;
}

// A change as it is found, before the changes of one kind are counted together.
struct Raw {
    ChangeKind kind;
    int channel;
    double q;  // where; negative: the song as a whole
    int tick;  // the grid tick of the note it concerns; -1: none
    std::string noun, nouns, detail;
};

struct GridNote {
    int start = 0, end = 0, key = 0;
    int channel = 0;
    double start_q = 0, moved_s = 0;
    int covered = 0;  // ticks it sounds for in its channel
};

struct Item {
    int start, end;
    int key;  // -1: a rest
    int id;   // the note's index; -1 for a rest
};

// Of the notes of one channel sounding at each tick, the one it plays: the highest (the lowest
// for the bass), and of equal keys the one struck last. The channel's segments in time order,
// each the ticks one note plays.
std::vector<Item> Reduce(std::vector<GridNote>& notes, const std::vector<int>& ids, bool lowest) {
    std::vector<std::tuple<int, int, int>> edges;  // tick, +1 start / -1 end, id
    for (int id : ids) {
        edges.emplace_back(notes[id].start, 1, id);
        edges.emplace_back(notes[id].end, -1, id);
    }
    std::sort(edges.begin(), edges.end());
    // Ordered so that the first is the one that sounds.
    std::set<std::tuple<int, int, int>> sounding;
    const auto rank = [&](int id) {
        return std::make_tuple(lowest ? notes[id].key : -notes[id].key, -notes[id].start, id);
    };
    std::vector<Item> out;
    std::size_t i = 0;
    while (i < edges.size()) {
        const int t = std::get<0>(edges[i]);
        for (; i < edges.size() && std::get<0>(edges[i]) == t; ++i) {
            const int id = std::get<2>(edges[i]);
            if (std::get<1>(edges[i]) > 0)
                sounding.insert(rank(id));
            else
                sounding.erase(rank(id));
        }
        if (sounding.empty() || i == edges.size()) continue;
        const int next = std::get<0>(edges[i]);
        const int id = std::get<2>(*sounding.begin());
        if (!out.empty() && out.back().id == id && out.back().end == t)
            out.back().end = next;
        else
            out.push_back({t, next, notes[id].key, id});
    }
    return out;
}

struct Tempo {
    int tick;
    int tempo;
    double file_s, song_s;  // the sixteenth there, in the file and in the song
};

class Maker {
public:
    Maker(Score score, const SongSettings& timing)
        : score_(std::move(score)), time_(score_), tempi_(timing) {}

    ImportResult Make();

private:
    void PlaceNotes();
    std::vector<Tempo> TempoLines(int length) const;
    // The lines of every channel for a song of `length` ticks; false, with the tick where a
    // channel fills up, when they do not fit.
    bool Write(int length, int& full);
    std::vector<Item> ChannelItems(int channel, int length);
    void Note(ChangeKind kind, int channel, double q, int tick, std::string noun, std::string nouns,
              std::string detail) {
        raws_.push_back({kind, channel, q, tick, std::move(noun), std::move(nouns), std::move(detail)});
    }
    std::vector<Change> Grouped(int length) const;

    Score score_;
    TimeMap time_;
    TempoChoice tempi_;
    std::vector<GridNote> notes_;
    std::array<std::vector<int>, kChannels> ids_;
    std::array<std::vector<Item>, kChannels> segments_;
    std::vector<Raw> raws_;
    std::array<std::vector<std::string>, kChannels> lines_;
    std::vector<Tempo> written_;
    int songNotes_ = 0;
};

void Maker::PlaceNotes() {
    const int low = LowestKey(), high = HighestKey();
    for (std::size_t c = 0; c < score_.parts.size() && c < kChannels; ++c) {
        std::vector<ScoreNote>& part = score_.parts[c].notes;
        std::stable_sort(part.begin(), part.end(),
                         [](const ScoreNote& a, const ScoreNote& b) { return a.start_q < b.start_q; });
        for (const ScoreNote& n : part) {
            if (!(n.start_q >= 0) || !std::isfinite(n.end_q)) continue;
            GridNote g;
            g.channel = static_cast<int>(c);
            g.start_q = n.start_q;
            g.start = GridTick(n.start_q);
            g.end = GridTick(n.end_q);
            const int id = static_cast<int>(notes_.size());
            // A note shorter than a tick keeps one, so that it is heard.
            if (g.end <= g.start) {
                g.end = g.start + 1;
                Note(ChangeKind::kLengthened, g.channel, n.start_q, g.start, "note", "notes",
                     "shorter than a sixteenth lengthened to one");
            }
            g.moved_s = std::abs(time_.Seconds(n.start_q) - time_.Seconds(g.start / 4.0));
            // Into the song's octaves by whole octaves.
            g.key = n.key;
            while (g.key < low)
                g.key += 12;
            while (g.key > high)
                g.key -= 12;
            if (g.key != n.key) {
                const int octaves = (g.key - n.key) / 12;
                const int by = std::abs(octaves);
                Note(
                    ChangeKind::kOctave, g.channel, n.start_q, g.start, "note", "notes",
                    std::string("moved ") + (octaves > 0 ? "up " : "down ") + std::to_string(by) +
                        (by == 1 ? " octave" : " octaves") +
                        (octaves > 0 ? ", below octave " + std::to_string(kOctaveField.min)
                                     : ", above " + KeyName(high) + ", the highest note the speaker sounds"));
            }
            notes_.push_back(g);
            ids_[c].push_back(id);
        }
        segments_[c] = Reduce(notes_, ids_[c], score_.parts[c].chosen.lowest);
        for (const Item& s : segments_[c])
            notes_[s.id].covered += s.end - s.start;
        for (int id : ids_[c]) {
            const GridNote& g = notes_[id];
            const char* kept = score_.parts[c].chosen.lowest ? "lower" : "higher";
            if (g.covered == 0)
                Note(ChangeKind::kChordNote, g.channel, g.start_q, g.start, "note", "notes",
                     std::string("dropped: a ") + kept +
                         " note (or the same one struck later) sounded instead");
            else if (g.covered < g.end - g.start)
                Note(ChangeKind::kChordCut, g.channel, g.start_q, g.start, "note", "notes",
                     std::string("cut short under a ") + kept + " note (or the same one struck later)");
        }
    }
}

std::vector<Tempo> Maker::TempoLines(int length) const {
    std::vector<Tempo> out;
    for (int g = 0; g < length; ++g) {
        const double file_s = time_.Seconds((g + 1) / 4.0) - time_.Seconds(g / 4.0);
        const TempoChoice::Tempo t = tempi_.Nearest(file_s);
        if (out.empty() || out.back().tempo != t.tempo) out.push_back({g, t.tempo, file_s, t.tick_s});
    }
    return out;
}

std::vector<Item> Maker::ChannelItems(int channel, int length) {
    std::vector<Item> notes;
    for (const Item& s : segments_[channel]) {
        if (s.start >= length) break;
        notes.push_back({s.start, std::min(s.end, length), s.key, s.id});
    }
    // A note struck again right after itself gives up its last tick, so that the two are heard
    // apart; a note of one tick has none to give.
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        Item& a = notes[i];
        const Item& b = notes[i + 1];
        if (a.end != b.start || a.key != b.key || a.id == b.id) continue;
        const double q = notes_[b.id].start_q;
        if (a.end - a.start >= 2) {
            --a.end;
            Note(ChangeKind::kRepeat, channel, q, b.start, "note", "notes",
                 "shortened by a tick so that the same note after it is struck again");
        } else {
            Note(ChangeKind::kJoined, channel, q, b.start, "sixteenth", "sixteenths",
                 "runs into the same note after it: it has no tick to give up to strike it again");
        }
    }
    std::vector<Item> items;
    int at = 0;
    for (const Item& n : notes) {
        if (n.start > at) items.push_back({at, n.start, -1, -1});
        items.push_back(n);
        at = n.end;
    }
    // The first channel plays to the song's end, where its END is; the others end with their
    // last note.
    if (channel == 0 && at < length) items.push_back({at, length, -1, -1});
    return items;
}

bool Maker::Write(int length, int& full) {
    std::array<std::vector<Item>, kChannels> items;
    for (int c = 0; c < kChannels; ++c)
        items[c] = ChannelItems(c, length);
    written_ = TempoLines(length);

    // Each tempo line goes where a channel begins a note or rest at its tick, in the first such
    // channel; failing that into the first channel's note or rest there, which is split (the two
    // halves of a note sound as one).
    std::array<std::map<int, int>, kChannels> tempoAt;  // tick -> tempo
    for (const Tempo& t : written_) {
        int chosen = 0;
        for (int c = 0; c < kChannels; ++c) {
            const auto& it = items[c];
            const auto found = std::lower_bound(it.begin(), it.end(), t.tick,
                                                [](const Item& i, int tick) { return i.start < tick; });
            if (found != it.end() && found->start == t.tick) {
                chosen = c;
                break;
            }
        }
        tempoAt[chosen][t.tick] = t.tempo;
        if (chosen != 0) continue;
        auto& it = items[0];
        for (std::size_t i = 0; i < it.size(); ++i)
            if (it[i].start < t.tick && t.tick < it[i].end) {
                Item second = it[i];
                second.start = t.tick;
                it[i].end = t.tick;
                it.insert(it.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
                break;
            }
    }

    songNotes_ = 0;
    for (int c = 0; c < kChannels; ++c) {
        std::vector<std::string>& lines = lines_[c];
        lines.clear();
        int ticks = 0;  // of the channel, tempo lines included
        int lastId = -1;
        // Whether `moreLines` lines of `moreTicks` ticks from `tick` on still fit. When they do
        // not, `full` becomes the tick up to which the channel still holds its lines: as many
        // ticks as are left, at most a whole note a line, with room for the few lines of
        // shorter pieces (and always less than the song's length, so that each try is shorter).
        const auto fits = [&](int moreLines, int moreTicks, int tick) {
            const int lineRoom = kSrcEvents - 1 - static_cast<int>(lines.size());  // the end marker's too
            const int tickRoom = kMaxChannelTicks - ticks;
            if (moreLines <= lineRoom && moreTicks <= tickRoom) return true;
            const int into = std::max(0, std::min(tickRoom, (lineRoom - 4) * 16));
            full = std::min({full, tick + (moreLines == 1 && moreTicks == 1 ? 0 : into), length - 1});
            return false;
        };
        for (std::size_t i = 0; i < items[c].size(); ++i) {
            Item& item = items[c][i];
            if (item.end <= item.start) continue;
            if (const auto t = tempoAt[c].find(item.start); t != tempoAt[c].end()) {
                if (!fits(1, 1, item.start)) return false;
                lines.push_back(TempoLine(t->second));
                ++ticks;
            }
            int n = item.end - item.start;
            bool dot = false;
            if (item.key >= 0 && i + 1 < items[c].size()) {
                // A note before a rest as the longer note with a "." on its last tick, when that
                // takes as few lines (C 4 and "." rather than C 6 and R 16), unless a tempo line
                // belongs at that tick of this channel.
                Item& next = items[c][i + 1];
                const std::size_t longer = Pieces(n + 1).size(), plain = Pieces(n).size();
                const bool round = n + 1 == 4 || n + 1 == 8 || n + 1 == 16;
                if (next.key < 0 && next.start == item.end && !tempoAt[c].count(item.end) &&
                    (longer < plain || (round && longer == plain))) {
                    dot = true;
                    ++next.start;
                    ++n;
                }
            }
            const std::vector<int> pieces = Pieces(n);
            if (!fits(static_cast<int>(pieces.size()) + (dot ? 1 : 0), n, item.start)) return false;
            for (int p : pieces) {
                const int len = LengthForTicks(p);
                lines.push_back(item.key < 0 ? EventLine(WordOf(Command::kRest), 0, len)
                                             : EventLine(kNoteNames[static_cast<std::size_t>(item.key % 12)],
                                                         item.key / 12 - 1, len));
            }
            ticks += n;
            if (dot) lines.emplace_back(WordOf(Command::kDot));
            if (item.key >= 0 && item.id != lastId) ++songNotes_;
            if (item.key >= 0) lastId = item.id;
        }
        lines.emplace_back(WordOf(c == 0 ? Command::kEnd : Command::kOff));
    }
    return true;
}

std::vector<Change> Maker::Grouped(int length) const {
    struct Group {
        const Raw* first;
        double firstQ, lastQ;
        int count;
    };
    std::map<std::tuple<int, int, std::string>, Group> groups;
    for (const Raw& r : raws_) {
        if (r.tick >= length) continue;
        auto [it, added] =
            groups.try_emplace({static_cast<int>(r.kind), r.channel, r.detail}, Group{&r, r.q, r.q, 0});
        Group& g = it->second;
        g.firstQ = std::min(g.firstQ, r.q);
        g.lastQ = std::max(g.lastQ, r.q);
        ++g.count;
    }
    std::vector<std::pair<double, Change>> out;
    for (const auto& [key, g] : groups) {
        Change c;
        c.kind = g.first->kind;
        c.channel = g.first->channel;
        c.count = g.count;
        if (g.firstQ >= 0) {
            c.first = time_.PlaceOf(g.firstQ);
            c.last = time_.PlaceOf(g.lastQ);
        }
        if (g.first->noun.empty())
            c.what = g.first->detail + (g.count > 1 ? " (" + std::to_string(g.count) + " times)" : "");
        else
            c.what = (g.count == 1 ? "a " + g.first->noun : std::to_string(g.count) + " " + g.first->nouns) +
                     " " + g.first->detail;
        out.emplace_back(g.firstQ, std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Change> changes = score_.changes;
    for (auto& [q, c] : out)
        changes.push_back(std::move(c));
    return changes;
}

ImportResult Maker::Make() {
    PlaceNotes();
    int length = GridTick(score_.end_q);
    for (const auto& segments : segments_)
        if (!segments.empty()) length = std::max(length, segments.back().end);
    if (segments_[0].empty() && segments_[1].empty() && segments_[2].empty())
        return Failed(ImportError::Kind::kNothing, "there are no notes to bring in");
    length = std::min(length, kMaxChannelTicks);
    const int natural = length;
    // A song longer than a channel holds ends where the first channel fills up.
    const std::size_t found = raws_.size();
    for (int full = length; !Write(length, full);) {
        raws_.resize(found);  // what the channels found is found again
        length = full;
    }
    if (length < natural ||
        std::any_of(notes_.begin(), notes_.end(), [&](const GridNote& g) { return g.start >= length; })) {
        const auto left =
            std::count_if(notes_.begin(), notes_.end(), [&](const GridNote& g) { return g.start >= length; });
        Note(ChangeKind::kCut, -1, length / 4.0, -1, "", "",
             "the music from here on left out (" + std::to_string(left) +
                 (left == 1 ? " note begins" : " notes begin") + " later): a channel of a song holds " +
                 std::to_string(kSrcEvents) + " lines and " + std::to_string(kMaxChannelTicks) + " ticks");
    }

    // How far the notes moved onto the grid: one change for all of them.
    int moved = 0, kept = 0;
    const GridNote* most = nullptr;
    for (const GridNote& g : notes_) {
        if (g.start >= length || g.covered == 0) continue;
        ++kept;
        if (g.moved_s > 0.0005) ++moved;
        if (g.moved_s > 0.0005 && (!most || g.moved_s > most->moved_s)) most = &g;
    }
    if (most)
        Note(ChangeKind::kGrid, most->channel, most->start_q, most->start, "", "",
             std::to_string(moved) + " of " + std::to_string(kept) +
                 " notes moved onto the grid of sixteenths, by at most " + Ms(most->moved_s) + " (this one)");
    // A tempo line whose tick is not the file's sixteenth: more than a tenth of a percent off.
    for (const Tempo& t : written_)
        if (std::abs(t.song_s / t.file_s - 1.0) > 0.001)
            Note(ChangeKind::kTempo, -1, t.tick / 4.0, t.tick, "", "",
                 "tempo " + Bpm(4 * t.file_s) + " BPM played at " + Bpm(4 * t.song_s) + " BPM (T " +
                     std::to_string(t.tempo) + ": a sixteenth of " + Ms(t.song_s) + " for " + Ms(t.file_s) +
                     ")");

    if (songNotes_ == 0)
        return Failed(ImportError::Kind::kNothing,
                      "the notes begin later than the longest song a channel holds: nothing to bring in");
    ImportResult result;
    result.ok = true;
    for (int c = 0; c < kChannels; ++c) {
        result.song += std::string(kChannelLine) + "\r\n";
        for (const std::string& line : lines_[c])
            result.song += line + "\r\n";
    }
    for (const ScorePart& p : score_.parts)
        result.report.channels.push_back(p.chosen);
    result.report.changes = Grouped(length);
    result.report.notes = songNotes_;
    double last_q = score_.end_q;
    for (const ScorePart& p : score_.parts)
        for (const ScoreNote& n : p.notes)
            last_q = std::max(last_q, n.end_q);
    result.report.source_s = time_.Seconds(last_q);
    std::size_t w = 0;
    for (int g = 0; g < length; ++g) {
        while (w + 1 < written_.size() && written_[w + 1].tick <= g)
            ++w;
        result.report.song_s += written_.empty() ? 0.0 : written_[w].song_s;
    }
    return result;
}

}  // namespace

ImportResult ScoreToSong(Score score, const SongSettings& timing) {
    return Maker(std::move(score), timing).Make();
}

}  // namespace zirpa::convert::detail
