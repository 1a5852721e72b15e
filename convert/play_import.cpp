// PLAY strings as a score. The music macro language of the BASICs' PLAY statement: notes A to G
// with # or + (sharp) and - (flat), a length and dots after them; N (a note by number), O, <
// and > (octaves), L (the length of the notes after it), T (quarter notes a minute), P and R
// (rests), MN, ML and MS (notes sounding 7/8, all or 3/4 of their length), MF and MB (foreground,
// background: nothing to a song). Letters in either case; blanks and ";" separate.
#include <algorithm>
#include <cctype>
#include <optional>

#include "private/play_text.h"
#include "private/score.h"

namespace zirpa::convert {
namespace detail {
namespace {

struct Dialect {
    int lowestOctave, highestOctave;
    int keyOfOctaveZero;  // the MIDI number of C in octave 0
    int keyOfNoteZero;    // N n is MIDI number n + this
    int highestNote;
};
Dialect Of(BasicDialect d) {
    // GW-BASIC: octaves 0 to 6, O3 begins at middle C, N37 is middle C, N1 to N84.
    // MSX BASIC: octaves 1 to 8, O4 begins at middle C, N36 is middle C, N1 to N96.
    return d == BasicDialect::kMsx ? Dialect{1, 8, kMiddleC - 48, kMiddleC - 36, 96}
                                   : Dialect{0, 6, kMiddleC - 36, kMiddleC - 37, 84};
}

// What each voice keeps from one PLAY statement to the next.
struct Voice {
    int octave = 4, length = 4, tempo = 120;
    int lengthDots = 0;
    double sounding = 7.0 / 8.0;  // MN
    double q = 0;                 // where it is, in quarter notes
};

class Player {
public:
    Player(const PlayImportOptions& options, std::vector<Change> changes) : dialect_(Of(options.dialect)) {
        score_.changes = std::move(changes);
        for (int v = 0; v < kChannels; ++v)
            score_.parts.push_back({{"voice " + std::to_string(v + 1), 0, false}, {}});
    }

    void Statement(const PlayStatement& s) {
        double start = 0;
        for (const Voice& v : voices_)
            start = std::max(start, v.q);
        for (std::size_t v = 0; v < s.voices.size() && v < kChannels; ++v) {
            voices_[v].q = start;
            Parse(static_cast<int>(v), s.voices[v]);
        }
        used_ = std::max(used_, static_cast<int>(s.voices.size()));
    }

    Score Finish() {
        for (const Voice& v : voices_)
            score_.end_q = std::max(score_.end_q, v.q);
        score_.parts.resize(static_cast<std::size_t>(std::max(1, std::min(used_, kChannels))));
        for (ScorePart& p : score_.parts)
            p.chosen.notes = static_cast<int>(p.notes.size());
        // Of tempi set at one place, the first voice's holds.
        std::stable_sort(tempi_.begin(), tempi_.end(),
                         [](const auto& a, const auto& b) { return a.q < b.q; });
        for (const TempoSet& t : tempi_) {
            if (!score_.tempi.empty() && score_.tempi.back().q == t.q) {
                if (score_.tempi.back().quarter_s != 60.0 / t.tempo) {
                    std::string what = "T";
                    what += std::to_string(t.tempo) + " of voice " + std::to_string(t.voice + 1);
                    Tell(t.place,
                         what +
                             " is not the tempo another voice sets at the same time: one tempo holds for "
                             "all voices, the first voice's");
                }
                continue;
            }
            score_.tempi.push_back({t.q, 60.0 / t.tempo});
        }
        return std::move(score_);
    }

private:
    struct TempoSet {
        double q;
        int tempo, voice;
        Place place;
    };

    void Tell(const Place& place, std::string what) {
        Change c;
        c.kind = ChangeKind::kPlayText;
        c.first = c.last = place;
        c.what = std::move(what);
        score_.changes.push_back(std::move(c));
    }

    void Parse(int v, const PlacedText& s) {
        Voice& voice = voices_[v];
        const std::string& t = s.text;
        std::size_t i = 0;
        const auto placeAt = [&](std::size_t k) { return k < s.places.size() ? s.places[k] : Place{}; };
        // A number after a command: its value, or nullopt when none follows (or a variable stands
        // there, which `variable` then says, told once).
        bool variable = false;
        const auto number = [&]() -> std::optional<long> {
            variable = false;
            if (i < t.size() && t[i] == '=') {
                variable = true;
                // "O=I;": a variable's value, which a listing read without running it cannot know.
                const std::size_t from = i;
                while (i < t.size() && t[i] != ';')
                    ++i;
                std::string what = "\"";
                what += t.substr(from, i - from);
                what +=
                    ";\": a variable's value cannot be known without running the program; the command is "
                    "left out";
                Tell(placeAt(from), what);
                if (i < t.size()) ++i;
                return std::nullopt;
            }
            if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
            long n = 0;
            for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
                n = std::min(n * 10 + (t[i] - '0'), 100000L);
            return n;
        };
        const auto dots = [&] {
            int n = 0;
            for (; i < t.size() && t[i] == '.'; ++i)
                ++n;
            return n;
        };
        const auto ranged = [&](long n, long low, long high, const std::string& what, std::size_t at) {
            if (n >= low && n <= high) return n;
            const long taken = std::clamp(n, low, high);
            Tell(placeAt(at), what + std::to_string(n) + " is outside " + std::to_string(low) + "-" +
                                  std::to_string(high) + ": taken as " + what + std::to_string(taken));
            return taken;
        };
        // A note or rest of 1/length of a whole note with `d` dots, each adding half the one before.
        const auto quarters = [](long length, int d) {
            double q = 4.0 / static_cast<double>(length), add = q;
            for (int k = 0; k < d; ++k)
                q += add /= 2;
            return q;
        };
        const auto sound = [&](int key, double q) {
            ScorePart& part = score_.parts[static_cast<std::size_t>(v)];
            part.notes.push_back({voice.q, voice.q + q * voice.sounding, key});
            voice.q += q;
        };
        while (i < t.size()) {
            const std::size_t at = i;
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i++])));
            if (c == ' ' || c == ';' || c == '\t') continue;
            if (c >= 'A' && c <= 'G') {
                static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
                int key = dialect_.keyOfOctaveZero + 12 * voice.octave + kSemitone[c - 'A'];
                if (i < t.size() && (t[i] == '#' || t[i] == '+')) {
                    ++key;
                    ++i;
                } else if (i < t.size() && t[i] == '-') {
                    --key;
                    ++i;
                }
                const std::size_t numberAt = i;
                const std::optional<long> n = number();
                const int d = dots();
                if (n)
                    sound(key, quarters(ranged(*n, 1, 64, std::string(1, c), numberAt), d));
                else
                    sound(key, quarters(voice.length, voice.lengthDots + d));
                continue;
            }
            switch (c) {
                case 'N': {
                    const std::optional<long> n = number();
                    const int d = dots();
                    if (!n) {
                        if (!variable) Tell(placeAt(at), "N without a note number: left out");
                        break;
                    }
                    const long note = ranged(*n, 0, dialect_.highestNote, "N", at);
                    const double q = quarters(voice.length, voice.lengthDots + d);
                    if (note == 0)
                        voice.q += q;
                    else
                        sound(static_cast<int>(note) + dialect_.keyOfNoteZero, q);
                    break;
                }
                case 'O': {
                    if (const std::optional<long> n = number())
                        voice.octave = static_cast<int>(
                            ranged(*n, dialect_.lowestOctave, dialect_.highestOctave, "O", at));
                    else if (!variable)
                        Tell(placeAt(at), "O without an octave: left out");
                    break;
                }
                case '<':
                    voice.octave = std::max(dialect_.lowestOctave, voice.octave - 1);
                    break;
                case '>':
                    voice.octave = std::min(dialect_.highestOctave, voice.octave + 1);
                    break;
                case 'L': {
                    if (const std::optional<long> n = number()) {
                        voice.length = static_cast<int>(ranged(*n, 1, 64, "L", at));
                        voice.lengthDots = dots();
                    } else {
                        if (!variable) Tell(placeAt(at), "L without a length: left out");
                    }
                    break;
                }
                case 'T': {
                    if (const std::optional<long> n = number()) {
                        voice.tempo = static_cast<int>(ranged(*n, 32, 255, "T", at));
                        tempi_.push_back({voice.q, voice.tempo, v, placeAt(at)});
                    } else {
                        if (!variable) Tell(placeAt(at), "T without a tempo: left out");
                    }
                    break;
                }
                case 'P':
                case 'R': {
                    const std::optional<long> n = number();
                    const int d = dots();
                    voice.q += n ? quarters(ranged(*n, 1, 64, std::string(1, c), at), d)
                                 : quarters(voice.length, voice.lengthDots + d);
                    break;
                }
                case 'M': {
                    const char m =
                        i < t.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(t[i]))) : 0;
                    if (m == 'N' || m == 'L' || m == 'S') {
                        voice.sounding = m == 'N' ? 7.0 / 8.0 : m == 'L' ? 1.0 : 3.0 / 4.0;
                        ++i;
                    } else if (m == 'F' || m == 'B') {
                        ++i;  // foreground or background play: the song plays as it plays
                    } else {
                        std::string what = "M";
                        if (m >= 0x20 && m < 0x7F) what += m;
                        Tell(placeAt(at), what + " is not a PLAY command (MN, ML, MS, MF, MB): left out");
                        if (m != 0 && !(m >= '0' && m <= '9')) break;
                        number();
                    }
                    break;
                }
                case 'X': {
                    // "X" + VARPTR$(A$): another string played from here, which only the running
                    // program knows.
                    while (i < t.size() && t[i] != ';')
                        ++i;
                    if (i < t.size()) ++i;
                    Tell(placeAt(at),
                         "X (play another string) cannot be followed without running the program: "
                         "left out");
                    break;
                }
                default: {
                    const auto byte = static_cast<unsigned char>(c);
                    std::string shown = "a byte " + std::to_string(byte);
                    if (byte >= 0x20 && byte < 0x7F) shown = {'"', c, '"'};
                    Tell(placeAt(at), shown + " is not a PLAY command: left out");
                    // A letter's number goes with it (V15, S1: volume and envelope of other BASICs).
                    if (std::isalpha(byte)) {
                        number();
                        dots();
                    }
                    break;
                }
            }
        }
    }

    Dialect dialect_;
    Score score_;
    std::array<Voice, kChannels> voices_{};
    std::vector<TempoSet> tempi_;
    int used_ = 0;
};

}  // namespace

ImportResult PlayStatements(const std::vector<PlayStatement>& statements, std::vector<Change> changes,
                            const PlayImportOptions& options) {
    Player player(options, std::move(changes));
    for (const PlayStatement& s : statements)
        player.Statement(s);
    return ScoreToSong(player.Finish(), options.timing);
}

}  // namespace detail

ImportResult ImportPlayStrings(std::span<const std::string> voices, const PlayImportOptions& options) {
    if (voices.empty() || voices.size() > kChannels)
        return detail::Failed(ImportError::Kind::kNothing,
                              "PLAY takes one to three strings, one for each voice");
    detail::PlayStatement statement;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        detail::PlacedText text;
        text.text = voices[v];
        for (std::size_t i = 0; i < voices[v].size(); ++i)
            text.places.push_back({0, 0, 0, static_cast<int>(i) + 1, static_cast<int>(v) + 1});
        statement.voices.push_back(std::move(text));
    }
    return detail::PlayStatements({statement}, {}, options);
}

ImportResult ImportBasicListing(std::string_view listing, const PlayImportOptions& options) {
    detail::Listing read = detail::ReadListing(listing);
    if (read.error) {
        ImportResult r;
        r.error = *read.error;
        return r;
    }
    if (read.statements.empty())
        return detail::Failed(ImportError::Kind::kNothing,
                              "the listing has no PLAY statement with a string to play");
    return detail::PlayStatements(read.statements, std::move(read.changes), options);
}

}  // namespace zirpa::convert
