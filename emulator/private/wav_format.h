// The header of a mono PCM WAV file, written by us: the plain 44-byte form, or RF64 (its 64-bit
// form) for a file that may pass the 4 GiB that 32-bit sizes can say.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/sinks.h"

namespace emulator {

// The data that a plain WAV file's 32-bit sizes can describe, the header left out.
constexpr std::uint64_t kLargestWavData = 0xFFFFFFFFull - 1024;
// A stream's length when it is not known (on a pipe): the largest, which readers of a stream
// take as "until the end".
constexpr std::uint64_t kUnknownWavLength = 0xFFFFFFFFull;

// The header for data_bytes of sound (kUnknownWavLength: not known). A chunk of an odd size is
// followed by a pad byte, which the data size does not count and the file size does. A loop
// adds a "smpl" chunk of one forward loop before the data (68 bytes); without one the header
// is the plain 44 bytes (or 80 for RF64).
std::vector<unsigned char> WavHeader(int rate_hz, int bits, std::uint64_t data_bytes, bool rf64,
                                     const std::optional<LoopPoints>& loop = std::nullopt);

}  // namespace emulator
