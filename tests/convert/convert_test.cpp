// The MIDI reader's faults, our writer read back, and songs taken out to MIDI and brought back
// in: the same notes at the same ticks, tick for tick as the sequencer plays them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert/midi_export.h"
#include "convert/midi_file.h"
#include "convert/song_import.h"
#include "playback/song.h"
#include "player/sequencer.h"
#include "player/text_file.h"

namespace {

using namespace zirpa;
using namespace zirpa::convert;
using Bytes = std::vector<std::uint8_t>;

// Takes ints so that character literals, sizes and shifted values can stand in one braced list
// without narrowing errors. Each is cut to its low 8 bits, so a caller must split larger values
// into bytes itself, high byte first for MIDI fields.
Bytes B(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}
// The left operand is a copy, so a shared prefix such as h or kNote can start many cases and stay
// unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Builds the 14-byte header chunk: 4 bytes of tag, 4 of length, then three 16-bit fields at
// offsets 8 (format), 10 (track count) and 12 (division). Only the division has its high byte
// filled in, so format and tracks must stay below 256. Division 0xE728 becomes E7 28; its set top
// bit marks SMPTE timing.
Bytes Header(int format, int tracks, int division) {
    return B({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, tracks, division >> 8, division & 0xFF});
}
// Puts the 8-byte chunk head before the events. The length is written in its two low bytes only,
// so events must stay under 65536 bytes. No end-of-track event is added: a case that wants one
// spells out 0, FF, 2F, 0.
Bytes Track(const Bytes& events) {
    const auto n = events.size();
    return B({'M', 'T', 'r', 'k', 0, 0, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)}) + events;
}
const Bytes kNote = B({0, 0x90, 60, 100});  // a note-on, with its delta

// One broken file and what the reader must say of it. offset counts from the start of the file,
// not of the chunk; message is only a part of the full text, found by substring search.
struct Refused {
    const char* what;
    Bytes file;
    std::size_t offset;
    const char* message;
};

// Pins the byte each error points at, so a change to the reader that still refuses a file but
// blames another place fails here.
TEST(MidiReader, RefusesBrokenFilesWithTheOffsetOfTheFault) {
    const Bytes h = Header(1, 1, 96);  // 14 bytes; a track's events begin at 22
    // Offsets follow from the layout. In the meta running-status case, kNote fills bytes 22 to 25,
    // the next delta is byte 26, FF is 27, its type and length are 28 and 29, the delta after it
    // is 30, and the stray key 60 is byte 31. Where data runs out, the offset is the end of the
    // file or chunk: the cut track has 14 + 8 + 2 = 24 bytes.
    const Refused cases[] = {
        {"a song", {'#', '#', '\r', '\n'}, 0, "not a MIDI file: it begins with 23 23 0D 0A"},
        {"nothing", {}, 0, "not a MIDI file: it begins with nothing"},
        {"a RIFF file of sound", B({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), 0,
         "it begins with \"RIFF\""},
        {"a header cut short", B({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}), 10, "ends inside its header"},
        {"format 2", Header(2, 1, 96) + Track(B({0, 0xFF, 0x2F, 0})), 8, "format 2"},
        {"frames a second", Header(1, 1, 0xE728) + Track(B({0, 0xFF, 0x2F, 0})), 12, "SMPTE"},
        {"format 0 of two tracks", Header(0, 2, 96), 10, "format 0 has one track"},
        {"a track cut short", h + B({'M', 'T', 'r', 'k', 0, 0, 0, 20, 0, 0x90}), 24,
         "ends inside the chunk \"MTrk\""},
        {"fewer tracks than the header", Header(1, 2, 96) + Track(B({0, 0xFF, 0x2F, 0})), 26,
         "ends after 1 tracks; its header says 2"},
        {"running status across a meta event", h + Track(kNote + B({0, 0xFF, 0x01, 0, 0, 60, 0})), 31,
         "running status does not carry across the meta event at byte 27"},
        {"running status across system exclusive", h + Track(kNote + B({0, 0xF0, 1, 0xF7, 0, 60, 0})), 31,
         "across the system-exclusive event at byte 27"},
        {"a data byte first", h + Track(B({0, 60, 0})), 23, "with no event before it"},
        {"a number of five bytes", h + Track(B({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})), 22,
         "runs past four bytes"},
        {"a live message", h + Track(B({0, 0xF8})), 23, "status byte F8"},
        {"a status byte inside an event", h + Track(B({0, 0x90, 60, 0x80})), 25, "a status byte (80) inside"},
        {"an event cut at the chunk's end", h + Track(B({0, 0x90, 60})), 25,
         "ends in the middle of an event"},
        {"meta data past the chunk", h + Track(B({0, 0xFF, 0x03, 10, 'a'})), 27,
         "says 10 bytes of data follow"},
    };
    // ASSERT leaves the whole test at the first file that is accepted, since its error would mean
    // nothing; the EXPECTs let the remaining cases run.
    for (const Refused& c : cases) {
        const MidiRead read = ReadMidiFile(c.file);
        ASSERT_FALSE(read.file) << c.what;
        EXPECT_EQ(read.error.offset, c.offset) << c.what << ": " << read.error.message;
        EXPECT_NE(read.error.message.find(c.message), std::string::npos)
            << c.what << ": " << read.error.message;
    }
}

TEST(MidiReader, ReadsRunningStatusNotesOffByVelocityZeroAndRiff) {
    // Three notes under one status byte; the second note-on of a key with velocity 0 ends it.
    const Bytes smf =
        Header(0, 1, 96) + Track(B({0, 0x90, 60, 100, 0, 64, 100, 96, 60, 0, 0, 64, 0, 0, 0xFF, 0x2F, 0}));
    // The same file inside a RIFF wrapper: the form type RMID, then a data chunk holding the
    // bytes. The 17 event bytes make smf 14 + 8 + 17 = 39 bytes, so its little-endian length needs
    // just the first of four bytes. The outer RIFF length is left at 0, and the reader must accept
    // that.
    Bytes riff = B({'R',
                    'I',
                    'F',
                    'F',
                    0,
                    0,
                    0,
                    0,
                    'R',
                    'M',
                    'I',
                    'D',
                    'd',
                    'a',
                    't',
                    'a',
                    static_cast<int>(smf.size()),
                    0,
                    0,
                    0}) +
                 smf;
    // The bare file and the wrapped one must give the same events, so one set of checks serves
    // both.
    for (const Bytes& file : {smf, riff}) {
        const MidiRead read = ReadMidiFile(file);
        ASSERT_TRUE(read.file) << read.error.message;
        const std::vector<MidiEvent>& e = read.file->tracks.at(0).events;
        // Two note-ons at tick 0, two velocity-zero messages at tick 96 and the end of the track
        // make five; losing running status would change this count.
        ASSERT_EQ(e.size(), 5u);
        EXPECT_EQ(e[1].kind, MidiEvent::Kind::kNoteOn);
        EXPECT_EQ(e[1].key, 64);
        EXPECT_EQ(e[2].kind, MidiEvent::Kind::kNoteOff);
        EXPECT_EQ(e[2].tick, 96u);
        EXPECT_EQ(e[4].kind, MidiEvent::Kind::kEndOfTrack);
    }
}

TEST(MidiWriter, WritesWhatTheReaderReadsBack) {
    MidiFile file;
    file.ticksPerQuarter = 96;
    file.tracks.resize(2);
    MidiEvent tempo;
    tempo.kind = MidiEvent::Kind::kTempo;
    // 123456 is 01 E2 40 in hexadecimal, so all three bytes of the tempo event differ and a
    // swapped or dropped byte shows.
    tempo.tempo_us = 123456;
    MidiEvent meter;
    meter.kind = MidiEvent::Kind::kTimeSignature;
    meter.numerator = 6;
    // A MIDI file stores the denominator as a power of two, 3 for 8; the event holds the plain 8,
    // so writer and reader must convert in opposite directions.
    meter.denominator = 8;
    MidiEvent name;
    name.kind = MidiEvent::Kind::kTrackName;
    name.text = "Lead";
    MidiEvent on;
    on.tick = 96;
    on.channel = 2;
    on.key = 70;
    on.velocity = 90;
    // A gap longer than one delta holds is bridged.
    MidiEvent off = on;
    // One delta holds at most 0FFFFFFFh = 268435455 ticks, and the gap from tick 96 is 536870815.
    // Whatever bridges it must not come back as an event of its own, because the note-off is
    // expected right after the note-on, at index 2.
    off.tick = 0x1FFFFFFF;
    off.kind = MidiEvent::Kind::kNoteOff;
    file.tracks[0].events = {tempo, meter};
    file.tracks[1].events = {name, on, off};
    const MidiRead read = ReadMidiFile(WriteMidiFile(file));
    ASSERT_TRUE(read.file) << read.error.message;
    ASSERT_EQ(read.file->tracks.size(), 2u);
    const auto& t0 = read.file->tracks[0].events;
    EXPECT_EQ(t0.at(0).tempo_us, 123456u);
    EXPECT_EQ(t0.at(1).numerator, 6);
    EXPECT_EQ(t0.at(1).denominator, 8u);
    const auto& t1 = read.file->tracks[1].events;
    EXPECT_EQ(t1.at(0).text, "Lead");
    EXPECT_EQ(t1.at(1).tick, 96u);
    EXPECT_EQ(t1.at(1).channel, 2);
    EXPECT_EQ(t1.at(2).tick, 0x1FFFFFFFu);
    // The events given above include no end of track, yet the track read back must finish with
    // one.
    EXPECT_EQ(t1.back().kind, MidiEvent::Kind::kEndOfTrack);
}

// --- Out and back in ---------------------------------------------------------------------------

// What a song plays, pass by pass, as the sequencer plays it: each channel's note (key and
// octave) or "-" for silence, and the tick's loop count.
std::vector<std::string> Heard(const std::string& song, std::int64_t passes) {
    // The song is played without sound: the sequencer is stepped directly and its passes are
    // turned into text, so two songs can be compared tick by tick. Three silent channels in a tick
    // of loop count 299 give "299 - - -".
    auto file = MemoryTextFile(song);
    playback::LoadedSong loaded = playback::LoadSong(*file, "song", 40000);
    // EXPECT and a plain return, because ASSERT cannot be used in a function that returns a value.
    // The empty result then fails the caller's size check.
    EXPECT_TRUE(loaded.playable()) << song;
    if (!loaded.playable()) return {};
    // Shared with the sequencer, which moves these positions as it plays; the loop below reads
    // them after Next to find each channel's current event.
    std::array<std::int32_t, kChannels> pos{};
    Sequencer seq(*loaded.code, pos, 40000, true);
    std::vector<std::string> heard;
    for (std::int64_t i = 0; i < passes; ++i) {
        const Pass p = seq.Next(400);
        // The pass that reports the end is not recorded, so the result's size is the number of
        // ticks really played, at most passes.
        if (p.ended) break;
        std::string tick = std::to_string(p.loopCount);
        for (int c = 0; c < kChannels; ++c) {
            const MmlEvent& e = loaded.code->at(c, pos[static_cast<std::size_t>(c)]);
            // A period equal to the timer rate is the tone routine's mark for a rest, so the
            // event's key and octave are used only when the channel sounds.
            tick += p.voicePeriod[c] == p.timerRate ? " -"
                                                    : " " + std::string(e.key.view()) + std::to_string(e.oct);
        }
        heard.push_back(tick);
    }
    return heard;
}

// Binary mode keeps the CR LF line ends as they are in the file. A file that cannot be opened
// gives an empty string.
std::string SongFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + "\r\n";
    return text;
}

TEST(RoundTrip, SongsTakenOutAndBroughtBackPlayTheSameNotesAtTheSameTicks) {
    // Pairs of name and song text. Files whose stem contains "bad" and the one named lf_line_ends
    // are left out; a new .mml file in either directory joins the test by itself.
    std::vector<std::pair<std::string, std::string>> songs;
    for (const auto& dir : {std::filesystem::path(EXAMPLES), std::filesystem::path(FIXTURES)})
        for (const auto& f : std::filesystem::directory_iterator(dir))
            if (f.path().extension() == ".mml" && f.path().stem().string().find("bad") == std::string::npos &&
                f.path().stem() != "lf_line_ends")
                songs.emplace_back(f.path().filename().string(), SongFile(f.path()));
    // What the files have not: a tempo set by the second channel in the middle of the first's
    // note, lengths no single line gives, the same note twice without a break, dots, rests,
    // duty, a jump back that the file writes once round, and a channel ending early.
    songs.emplace_back("tempo in channel 2",
                       Lines({"##",     "T  150",  "C  4 2",  "E  4 8", ".",      "R  0 16", "G  4 5",
                              "G  4 7", "C  5 16", "C  5 16", "END",    "##",     "R  0 4",  "T  90",
                              "Q  1 3", "E  3 3",  "OFF",     "##",     "A  2 1", "OFF"}));
    songs.emplace_back("a loop", Lines({"##", "T  200", "C  4 8", "D  4 8", "LP 0", "END", "##", "G  3 4",
                                        "OFF", "##", "OFF"}));
    songs.emplace_back("high and low",
                       Lines({"##", "C  0 4", "D# 9 4", "G  9 8", "END", "##", "OFF", "##", "OFF"}));
    for (const auto& [name, song] : songs) {
        auto file = MemoryTextFile(song);
        const playback::LoadedSong loaded = playback::LoadSong(*file, name, 40000);
        ASSERT_TRUE(loaded.playable()) << name;
        MidiExportSettings settings;
        // The same rate of 40000 goes to loading, export, import and Heard, so both sides of the
        // comparison are timed alike.
        settings.timing.rate = 40000;
        const MidiExportResult out = ExportMidi(*loaded.src, settings);
        ASSERT_TRUE(out.ok) << name;
        MidiImportOptions options;
        options.timing.rate = 40000;
        options.parts = {
            {PartChoice::By::kTrack, 2}, {PartChoice::By::kTrack, 3}, {PartChoice::By::kTrack, 4}};
        // A channel of no notes is a track of none, which --parts cannot take: those go.
        std::vector<PartChoice> parts;
        const MidiRead read = ReadMidiFile(out.bytes);
        ASSERT_TRUE(read.file) << name;
        // Index 0 is not searched for notes. The file must have at least four tracks, as the index
        // is not checked. PartChoice counts tracks from 1, hence t + 1: the track at index 1 is
        // number 2.
        for (int t = 1; t <= 3; ++t)
            for (const MidiEvent& e : read.file->tracks[static_cast<std::size_t>(t)].events)
                if (e.kind == MidiEvent::Kind::kNoteOn) {
                    parts.push_back({PartChoice::By::kTrack, t + 1});
                    break;
                }
        // The channels keep their places only when none before them is empty.
        bool inOrder = true;
        // Parts 2 and 3 pass, an empty third channel being harmless. Parts 2 and 4 do not: the
        // third channel would come back as the second, and the tick texts would differ though the
        // notes are right.
        for (std::size_t i = 0; i < parts.size(); ++i)
            inOrder = inOrder && parts[i].number == static_cast<int>(i) + 2;
        // Such a song ends here without a comparison; an empty list needs its own test because the
        // loop above leaves inOrder true for it.
        if (!inOrder || parts.empty()) continue;
        options.parts = parts;
        // No lowest notes for the bass: a channel has no chords, so the rule changes nothing.
        const ImportResult back = ImportMidi(out.bytes, options);
        ASSERT_TRUE(back.ok) << name << ": " << back.error.message;
        // The imported song gets one pass more than the original, so that one lasting too long is
        // caught: with 100 ticks, an import still playing at pass 101 gives 101 entries and fails
        // the size check.
        const std::vector<std::string> before = Heard(song, out.ticks),
                                       after = Heard(back.song, out.ticks + 1);
        ASSERT_EQ(before.size(), static_cast<std::size_t>(out.ticks)) << name;
        ASSERT_EQ(after.size(), before.size()) << name << "\n" << back.song;
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(after[i], before[i]) << name << ": tick " << i + 1 << "\n" << back.song;
        // The import may report other changes, but a changed tempo would mean that the exported
        // timing was not taken over exactly.
        for (const Change& c : back.report.changes)
            EXPECT_NE(c.kind, ChangeKind::kTempo) << name << ": " << ChangeText(c);
    }
}

}  // namespace
