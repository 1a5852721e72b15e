// Songs brought in from elsewhere: a Standard MIDI File, or the PLAY strings of an old BASIC
// listing, made into a song of our format, with a report of every change that making it took.
//
// Pure: bytes or text in, song text (CR LF line ends, three channels) and the report out; the
// caller reads and writes the files. Front ends show the report as they like: each change has
// its words and its place.
//
// How a song is made (each rule is stated where it is applied, in convert/score_to_song.cpp):
// - Time falls onto the song's grid of sixteenth-note ticks: each note's start and end go to the
//   nearest tick (half-way: the later one); a note shorter than a tick keeps one tick.
// - Each channel plays one note at a time: of a part's notes that sound together, the highest
//   (the lowest in the bass, the part of the lowest notes when two or more are brought in).
// - Notes outside the octaves the song format holds (below octave 0, above the highest note the
//   speaker sounds) move by whole octaves into them.
// - A tempo line is written wherever the length of a sixteenth changes: the tempo whose tick
//   lasts nearest to the sixteenth (in ratio), at the timing the song will be played with.
// - A note struck again right after itself gives up its last tick to a "." so that the two are
//   heard apart (one of a single tick cannot, and runs into the next).
// - Silence is rests; a length that no single note length gives is written as several notes of
//   the same pitch one after another, which sound as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/song_length.h"

namespace zirpa::convert {

// Where a change happened: a bar and beat of the music (from 1; the beat of its time
// signature), or a place in a PLAY string's text: a line and column of a listing, or a voice and
// column of a string given on its own (all from 1); all 0 for the song as a whole.
struct Place {
    int bar = 0, beat = 0;
    int line = 0, column = 0;
    int voice = 0;
    friend bool operator==(const Place&, const Place&) = default;
};
// "bar 3 beat 2", "line 20 column 14", "voice 2 column 5"; empty for the song as a whole.
std::string PlaceText(const Place& place);

enum class ChangeKind {
    kPartLeftOut,  // a part of the file that no channel plays
    kChordNote,    // a note dropped: another note of its part sounded instead for all its length
    kChordCut,     // a note cut short, or broken off and taken up again, under another
    kGrid,         // notes moved onto the grid (one change: how many, and the most in ms)
    kLengthened,   // a note shorter than a tick lengthened to one
    kOctave,       // a note moved by octaves into the song's range
    kTempo,        // a tempo line whose tick is not the file's sixteenth
    kRepeat,       // a note shortened by a tick so that the same note after it is struck again
    kJoined,       // a note of one tick that runs into the same note after it
    kCut,          // the rest of the music left out: a channel is full
    kPlayText,     // in a PLAY string: a letter not known, a value out of range, ...
};

// One change, or several of the same kind in the same channel: count of them, from `first`
// to `last` (the same place for one).
struct Change {
    ChangeKind kind = ChangeKind::kGrid;
    int channel = -1;  // the song's channel, 0 to 2; -1: not one channel's
    Place first, last;
    int count = 1;
    std::string what;  // in words, without the place: "a note moved up 1 octave, below octave 0"
};
// The change as a line for the user: "bar 3 beat 2: channel 1: ..." or, for several,
// "bar 3 beat 2 to bar 40 beat 4: channel 2: 212 times: ...".
std::string ChangeText(const Change& change);

// Which parts became the song's channels.
struct ChosenPart {
    std::string name;     // "track 2 \"Flute\"", "MIDI channel 3", "voice 1"
    int notes = 0;        // the part's notes in the file
    bool lowest = false;  // its chords gave their lowest note (the bass)
};

struct ImportReport {
    std::vector<ChosenPart> channels;  // the song's channels, in order (fewer than three: empty ones)
    std::vector<Change> changes;       // in the order of their first place; the song as a whole first
    int notes = 0;                     // notes in the song (a note written as several lines counts once)
    double source_s = 0;               // how long the music lasts as given
    double song_s = 0;                 // how long the song plays, at the timing it was made for
};

struct ImportError {
    enum class Kind {
        kBadFile,   // not a file of its kind, cut short, broken: the offset or place tells where
        kNothing,   // read, but holds no music to bring in
        kBadParts,  // the parts asked for are not in the file
    };
    Kind kind = Kind::kBadFile;
    std::optional<std::size_t> offset;  // a MIDI file's byte offset
    Place place;                        // a listing's line and column
    std::string message;
};

struct ImportResult {
    bool ok = false;
    ImportError error;  // when not ok: nothing else is set
    std::string song;   // the song's text
    ImportReport report;
};

// A part of a MIDI file, as the user picks it: all the notes of a track (numbered from 1 in the
// file's order), or all the notes on a MIDI channel (1 to 16), whichever track holds them.
struct PartChoice {
    enum class By { kTrack, kChannel } by = By::kTrack;
    int number = 1;
    friend bool operator==(const PartChoice&, const PartChoice&) = default;
};

struct MidiImportOptions {
    // Up to three, in the song's channel order; none: the three parts (a track's notes on one
    // MIDI channel) that sound longest, percussion (MIDI channel 10) left out, in the file's
    // order.
    std::vector<PartChoice> parts;
    // The timing the song will be played with, for its tempo lines: by default the designed one.
    SongSettings timing;
    // Whether a part left out says that the command line's --parts picks the parts (false where
    // there is no such option: the window, the web page).
    bool partsHint = true;
};

// A Standard MIDI File (format 0 or 1) as a song.
ImportResult ImportMidi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options);

// Which BASIC's octaves the strings are written in.
enum class BasicDialect {
    kGw,   // GW-BASIC, BASICA, QBasic, Tandy 1000 and PCjr BASIC: O3 begins at middle C, N37 is it
    kMsx,  // MSX BASIC: O4 begins at middle C, N36 is it
};

struct PlayImportOptions {
    BasicDialect dialect = BasicDialect::kGw;
    SongSettings timing;
};

// The PLAY statements of a BASIC listing as a song: `PLAY "..."`, and the three-voice form
// `PLAY "...","...","..."`, with string variables assigned earlier in the listing (A$="CDE",
// A$=A$+"FG") taken as they were then. Each statement begins once every voice of the one before
// has ended. The listing's jumps and loops are not followed.
ImportResult ImportBasicListing(std::string_view listing, const PlayImportOptions& options);

// One to three PLAY strings, one voice each, as a song. Places are a voice and a column of its
// string.
ImportResult ImportPlayStrings(std::span<const std::string> voices, const PlayImportOptions& options);

}  // namespace zirpa::convert
