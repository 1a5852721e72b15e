// The window's Open of a MIDI file: the importer behind the window logic's SongConverter.
#pragma once

#include "player/song_converter.h"

namespace zirpa::convert {

// Takes a file as `zirpa-play import` takes a MIDI file (by its first bytes or its name) and makes
// the same song of it, at the designed timing (the window's sliders then scale it as they scale
// every song), with the three parts that sound longest.
class MidiSongConverter final : public SongConverter {
public:
    bool Takes(std::string_view name, std::span<const std::uint8_t> head) const override;
    std::size_t MaxBytes() const override;
    Result Convert(std::span<const std::uint8_t> bytes) const override;
};

}  // namespace zirpa::convert
