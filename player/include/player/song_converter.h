// Files of another kind that the window's Open makes into songs: a MIDI file converted into a
// song's text, with a report of what converting it changed.
//
// The window's logic knows such files only through this interface, so that the core does not
// depend on the converters; the programs hand Form1 the one they link (convert/'s
// MidiSongConverter). Pure: bytes in, text and report out; the window reads the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirpa {

class SongConverter {
public:
    virtual ~SongConverter() = default;

    // What a conversion gave: a song's text and what making it changed, or why there is none.
    struct Result {
        bool ok = false;
        std::string song;  // the song's text, as a song file holds it (CR LF line ends)
        // What each of the song's channels plays, in the converter's words; fewer than three:
        // the others are empty.
        struct Channel {
            std::string part;     // `track 2 "Flute", MIDI channel 1`
            int notes = 0;        // the part's notes in the file
            bool lowest = false;  // its chords gave their lowest note (the bass)
        };
        std::vector<Channel> channels;
        std::vector<std::string> changes;  // every change, a line each, with its place
        int notes = 0;                     // notes in the song
        double song_s = 0, source_s = 0;   // how long the song plays; how long the file's music lasts
        // When not ok: where the file breaks (its byte offset from 0), when the fault has one,
        // and why, in the converter's words.
        std::optional<std::size_t> offset;
        std::string reason;
    };

    // How many of a file's first bytes Takes looks at.
    static constexpr std::size_t kHeadBytes = 12;
    // Whether the file named `name` (a path), beginning with `head` (its first kHeadBytes bytes,
    // or all of a shorter file), is one this converter takes rather than a song file: by its
    // bytes, or by its name, so that a broken file of its kind is told as such.
    virtual bool Takes(std::string_view name, std::span<const std::uint8_t> head) const = 0;
    // The largest file it takes, in bytes.
    virtual std::size_t MaxBytes() const = 0;
    virtual Result Convert(std::span<const std::uint8_t> bytes) const = 0;
};

}  // namespace zirpa
