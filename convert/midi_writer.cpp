// The writer of Standard MIDI Files: format 1, every event with its own status byte.
#include <algorithm>

#include "convert/midi_file.h"

namespace zirpa::convert {
namespace {

// Most significant byte first, as the format wants its numbers: 6 becomes 00 00 00 06.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A variable-length number, seven bits a byte, most significant first. Deltas above 0FFFFFFF
// (what four bytes hold) are split by the caller.
void PutNumber(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // The groups are gathered lowest first and written in reverse. 200 (C8) gives 48 and 01,
    // written as 81 48. The loop body runs once even for 0, which needs one byte.
    std::uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0 && n < 4);
    // The test has already lowered n when the body runs, so the last byte is the one with n at 0;
    // its clear top bit ends the number.
    while (n-- > 0)
        out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

constexpr std::uint64_t kLongestDelta = 0x0FFFFFFF;

// Builds the body of one track. Every call of At must be followed by the bytes of one event, since
// a delta stands before each event in a track.
class TrackBytes {
public:
    // The time from the last event to `tick`; a gap longer than one number holds is bridged by
    // empty text events.
    void At(std::uint64_t tick) {
        // A tick before the last one gives delta 0 instead of wrapping round, so a late event
        // sounds at the time already reached.
        std::uint64_t delta = tick > last_ ? tick - last_ : 0;
        // A gap of 10000000 (hex) becomes 0FFFFFFF, an empty text event, then a delta of 1.
        while (delta > kLongestDelta) {
            PutNumber(bytes, static_cast<std::uint32_t>(kLongestDelta));
            bytes.insert(bytes.end(), {0xFF, 0x01, 0x00});
            delta -= kLongestDelta;
        }
        PutNumber(bytes, static_cast<std::uint32_t>(delta));
        last_ = std::max(last_, tick);
    }
    std::vector<std::uint8_t> bytes;

private:
    std::uint64_t last_ = 0;
};

}  // namespace

std::vector<std::uint8_t> WriteMidiFile(const MidiFile& file) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    // Six bytes follow: format, number of tracks and division, two each.
    Put32(out, 6);
    out.insert(out.end(), {0, 1});
    const auto tracks = static_cast<std::uint16_t>(file.tracks.size());
    out.push_back(static_cast<std::uint8_t>(tracks >> 8));
    out.push_back(static_cast<std::uint8_t>(tracks));
    // With its top bit set the division would mean SMPTE frames instead of ticks a quarter, hence
    // the limit 7FFF.
    const auto division = static_cast<std::uint16_t>(std::clamp(file.ticksPerQuarter, 1, 0x7FFF));
    out.push_back(static_cast<std::uint8_t>(division >> 8));
    out.push_back(static_cast<std::uint8_t>(division));
    for (const MidiTrack& track : file.tracks) {
        TrackBytes t;
        // Grows to the latest event's tick, so the end of the track never falls before an event.
        std::uint64_t end = track.endTick;
        for (const MidiEvent& e : track.events) {
            using Kind = MidiEvent::Kind;
            // Skipped before At, which would otherwise leave a delta without an event; the one end
            // marker is written after the loop.
            if (e.kind == Kind::kEndOfTrack) continue;
            end = std::max(end, e.tick);
            t.At(e.tick);
            const std::uint8_t channel = e.channel & 0x0F;
            switch (e.kind) {
                // Velocity is at least 1 because a note-on with velocity 0 means note-off.
                case Kind::kNoteOn:
                    t.bytes.insert(
                        t.bytes.end(),
                        {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(e.key & 0x7F),
                         static_cast<std::uint8_t>(std::clamp<int>(e.velocity, 1, 127))});
                    break;
                case Kind::kNoteOff:
                    t.bytes.insert(t.bytes.end(), {static_cast<std::uint8_t>(0x80 | channel),
                                                   static_cast<std::uint8_t>(e.key & 0x7F), 64});
                    break;
                case Kind::kProgram:
                    t.bytes.insert(t.bytes.end(), {static_cast<std::uint8_t>(0xC0 | channel),
                                                   static_cast<std::uint8_t>(e.key & 0x7F)});
                    break;
                case Kind::kTempo: {
                    // The tempo has three bytes: 500000 microseconds a quarter is written 07 A1
                    // 20.
                    const std::uint32_t us = std::clamp<std::uint32_t>(e.tempo_us, 1, 0xFFFFFF);
                    t.bytes.insert(t.bytes.end(),
                                   {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                                    static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
                    break;
                }
                case Kind::kTimeSignature: {
                    // The file holds the denominator as a power of two: 8 gives 3. One that is no
                    // power of two goes up to the next, so 6 also gives 3.
                    std::uint8_t power = 0;
                    while (power < 8 && (1u << power) < e.denominator)
                        ++power;
                    // 24 clocks a metronome click, 8 thirty-seconds a quarter: the usual values.
                    t.bytes.insert(t.bytes.end(), {0xFF, 0x58, 0x04, e.numerator, power, 24, 8});
                    break;
                }
                case Kind::kTrackName: {
                    t.bytes.insert(t.bytes.end(), {0xFF, 0x03});
                    PutNumber(t.bytes, static_cast<std::uint32_t>(e.text.size()));
                    t.bytes.insert(t.bytes.end(), e.text.begin(), e.text.end());
                    break;
                }
                case Kind::kEndOfTrack:
                    break;
            }
        }
        // Keeps the silence after the last event when endTick lies beyond it.
        t.At(end);
        t.bytes.insert(t.bytes.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The length stands before the events, which is why they are gathered in a buffer of their
        // own first.
        Put32(out, static_cast<std::uint32_t>(t.bytes.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

}  // namespace zirpa::convert
