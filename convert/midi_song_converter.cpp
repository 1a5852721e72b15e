/*
 * Lets a song converter accept MIDI files by handing the recognition test and the import to the
 * shared MIDI code. Convert repacks the import's outcome as a Result: on failure only the error's
 * offset and message, on success the song, its channels, the changes as text and the figures of
 * the report.
 */
#include "convert/midi_song_converter.h"

#include "convert/midi_file.h"
#include "convert/song_import.h"

namespace zirpa::convert {

static_assert(SongConverter::kHeadBytes >= kMidiHeadBytes);

bool MidiSongConverter::Takes(std::string_view name, std::span<const std::uint8_t> head) const {
    return IsMidiFile(name, head);
}

std::size_t MidiSongConverter::MaxBytes() const {
    return kMaxMidiBytes;
}

SongConverter::Result MidiSongConverter::Convert(std::span<const std::uint8_t> bytes) const {
    MidiImportOptions options;
    options.partsHint = false;  // the window has no --parts
    ImportResult imported = ImportMidi(bytes, options);
    Result result;
    // Returns before ok is set, so a failed import leaves the song and the lists as Result creates
    // them.
    if (!imported.ok) {
        result.offset = imported.error.offset;
        result.reason = imported.error.message;
        return result;
    }
    result.ok = true;
    result.song = std::move(imported.song);
    for (const ChosenPart& part : imported.report.channels)
        result.channels.push_back({part.name, part.notes, part.lowest});
    for (const Change& change : imported.report.changes)
        result.changes.push_back(ChangeText(change));
    result.notes = imported.report.notes;
    result.song_s = imported.report.song_s;
    result.source_s = imported.report.source_s;
    return result;
}

}  // namespace zirpa::convert
