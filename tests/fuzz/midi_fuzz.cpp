// A fuzz target over the MIDI reader and the import: whatever bytes a file holds, reading it
// never crashes and either gives tracks or a fault with an offset inside the file; a file that
// reads is written back by our writer as a file that reads to the same notes, tempi and time
// signatures; and an import that succeeds gives a song that reads, compiles and has nothing
// the checker would warn of, whose MIDI file reads again. Every message is text.
//
// The input is the file's bytes. Each input takes a few milliseconds: the song's tables and the
// export's walk of at most one channel's ticks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "convert/midi_export.h"
#include "convert/midi_file.h"
#include "convert/song_import.h"
#include "fuzz_support.h"
#include "playback/song.h"
#include "player/text_file.h"

namespace {

using zirpa::fuzz::Fail;
using zirpa::fuzz::TextProblem;

void CheckText(const std::string& text, const char* what) {
    if (const std::string problem = TextProblem(text + "\n"); !problem.empty())
        Fail(std::string(what) + " is not text: " + problem + ": " + text);
}

// The events our writer keeps, as one line each.
std::string Kept(const zirpa::convert::MidiFile& file) {
    using Kind = zirpa::convert::MidiEvent::Kind;
    std::string out;
    for (const zirpa::convert::MidiTrack& t : file.tracks) {
        out += "track\n";
        for (const zirpa::convert::MidiEvent& e : t.events) {
            if (e.kind == Kind::kEndOfTrack) continue;
            out += std::to_string(e.tick) + " " + std::to_string(static_cast<int>(e.kind)) + " " +
                   std::to_string(e.channel) + " " + std::to_string(e.key) + " " +
                   std::to_string(e.tempo_us) + " " + std::to_string(e.numerator) + "/" +
                   std::to_string(e.denominator) + " " + e.text + "\n";
        }
    }
    return out;
}

void CheckImport(const zirpa::convert::ImportResult& result, std::size_t size) {
    if (!result.ok) {
        if (result.error.message.empty()) Fail("an import failed without a word");
        CheckText(result.error.message, "an error");
        if (result.error.offset && *result.error.offset > size)
            Fail("a fault at byte " + std::to_string(*result.error.offset) + " of a file of " +
                 std::to_string(size));
        return;
    }
    for (const zirpa::convert::Change& c : result.report.changes)
        CheckText(zirpa::convert::ChangeText(c), "a change");
    auto text = zirpa::MemoryTextFile(result.song);
    const zirpa::playback::LoadedSong song = zirpa::playback::LoadSong(*text, "fuzz", 40000);
    if (!song.playable()) Fail("the song made does not read or compile:\n" + result.song);
    if (!song.diagnostics.empty())
        Fail("the song made has a diagnostic: " + song.diagnostics.front().message + "\n" + result.song);
    zirpa::convert::MidiExportSettings settings;
    settings.timing.rate = 40000;
    const zirpa::convert::MidiExportResult exported = zirpa::convert::ExportMidi(*song.src, settings);
    if (!exported.ok) Fail("the song made does not export: " + exported.error);
    if (!zirpa::convert::ReadMidiFile(exported.bytes).file) Fail("the exported MIDI file does not read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const zirpa::convert::MidiRead read = zirpa::convert::ReadMidiFile(bytes);
    if (read.file) {
        // Our writer and reader agree on everything the writer keeps.
        const std::vector<std::uint8_t> again = zirpa::convert::WriteMidiFile(*read.file);
        const zirpa::convert::MidiRead back = zirpa::convert::ReadMidiFile(again);
        if (!back.file) Fail("a file written by our writer does not read: " + back.error.message);
        if (Kept(*back.file) != Kept(*read.file)) Fail("written and read again, the file changed");
    } else {
        CheckText(read.error.message, "an error");
        if (read.error.offset > size) Fail("a fault past the file's end");
    }
    using zirpa::convert::PartChoice;
    zirpa::convert::MidiImportOptions options;
    options.timing.rate = 40000;
    CheckImport(zirpa::convert::ImportMidi(bytes, options), size);
    if (read.file) {
        options.parts = {
            {PartChoice::By::kChannel, 1}, {PartChoice::By::kTrack, 2}, {PartChoice::By::kChannel, 10}};
        CheckImport(zirpa::convert::ImportMidi(bytes, options), size);
    }
    return 0;
}
