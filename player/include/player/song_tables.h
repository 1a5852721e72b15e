// The song tables and the window-level playback state.
//
// One song lives in two fixed-size tables: SrcTable, which the song file reader fills line by
// line, and CodeTable, the intermediate code that the tick compiler writes and the sequencer
// walks. Both are zero at start and never cleared as a whole: a new read or compilation
// overwrites only what it supplies.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace zirpa {

// The key of an event: a command or note name of at most three bytes ("END", "OFF" are the
// longest the reader stores). Bytes are kept as read, so a key may hold any 8-bit value,
// NUL included; the length is kept apart for that reason.
class MmlKey {
public:
    static constexpr std::size_t kCapacity = 3;

    MmlKey() = default;
    // Keeps the first kCapacity bytes of text.
    explicit MmlKey(std::string_view text);

    std::string_view view() const { return {bytes_.data(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const MmlKey& a, const MmlKey& b) { return a.view() == b.view(); }
    friend bool operator==(const MmlKey& a, std::string_view b) { return a.view() == b; }

private:
    std::array<char, kCapacity> bytes_{};
    std::uint8_t size_ = 0;
};

// One song event; in CodeTable one tick. 16 bytes, so that both tables together stay under
// 10 MB.
struct MmlEvent {
    MmlKey key;
    std::uint8_t oct = 0;  // notes: octave (4 starts at 262 Hz); "Q": on-count
    std::int16_t len = 0;  // notes, "R": 1/len of a whole note; "T": tempo; "LP", "RE": tick; "Q": off-count
    double period = 0.0;   // CodeTable only: step period in timer units; the timer rate means silence
};
static_assert(sizeof(MmlEvent) == 16);

constexpr int kChannels = 3;
constexpr std::int32_t kSrcEvents = 65536;   // event indices 0 .. 65535 per channel
constexpr std::int32_t kCodeTicks = 131071;  // tick indices 0 .. 131070 per channel
constexpr std::int32_t kLastTick = kCodeTicks - 1;

// Zero-filled memory for large tables: the system hands out zero pages, and only the pages that
// are written or read are ever made, so a table of megabytes costs only what a song uses of it
// (a program that starts, reads a short song and ends does not zero 9.4 MB first). T must be a
// type whose all-zero bytes are its starting value.
template <class T>
struct ZeroedDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T[], ZeroedDeleter<T>> MakeZeroed(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    void* p = std::calloc(count, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return std::unique_ptr<T[], ZeroedDeleter<T>>(static_cast<T*>(p));
}

// A fixed table of kChannels rows; heap-allocated and zero-filled at construction.
template <std::int32_t Capacity>
class EventTable {
public:
    static constexpr std::int32_t kCapacity = Capacity;

    EventTable() : rows_(MakeZeroed<Row>(kChannels)) {}

    MmlEvent& at(int channel, std::int32_t index) { return rows_[channel][index]; }
    const MmlEvent& at(int channel, std::int32_t index) const { return rows_[channel][index]; }

    static bool contains(int channel, std::int32_t index) {
        return channel >= 0 && channel < kChannels && index >= 0 && index < Capacity;
    }

private:
    using Row = std::array<MmlEvent, Capacity>;
    std::unique_ptr<Row[], ZeroedDeleter<Row>> rows_;
};

using SourceTable = EventTable<kSrcEvents>;
using IntermediateTable = EventTable<kCodeTicks>;

// The timer rate as a signed 64-bit count of ten-thousandths of a timer unit per second. Its
// value is always a whole number of units.
class FixedRate {
public:
    static constexpr std::int64_t kScale = 10000;

    FixedRate() = default;
    // Saturates beyond +-922337203685477 units per second, far above any real counter.
    static FixedRate FromUnits(std::int64_t units_per_second) {
        constexpr std::int64_t kLimit = INT64_MAX / kScale;
        FixedRate r;
        r.ten_thousandths_ = std::clamp(units_per_second, -kLimit, kLimit) * kScale;
        return r;
    }

    std::int64_t ten_thousandths() const { return ten_thousandths_; }
    std::int64_t units() const { return ten_thousandths_ / kScale; }
    // Exact for every rate below 2^53 units per second.
    double as_double() const { return static_cast<double>(units()); }

    friend bool operator==(const FixedRate&, const FixedRate&) = default;

private:
    std::int64_t ten_thousandths_ = 0;
};

// The timer rate by the window's one rule: while the timer-frequency slider is enabled, its value
// x 100 loop iterations per second; otherwise the performance counter's counts per second.
inline FixedRate TimerRateFor(bool timerSliderEnabled, std::int16_t timerSliderValue,
                              std::int64_t counterFrequency) {
    return timerSliderEnabled ? FixedRate::FromUnits(std::int64_t{timerSliderValue} * 100)
                              : FixedRate::FromUnits(counterFrequency);
}

// Everything the window keeps for the song: the two tables, the channel positions and flags.
// Plain data read and written directly by the reader, compiler, sequencer and window.
struct SongState {
    SourceTable SrcTable;
    IntermediateTable CodeTable;
    std::array<std::int32_t, kChannels> ChannelPos{};
    bool StopFlag = false;
    bool UseHighResTimer = true;
    FixedRate TimerRate;
};

// Bytes as text for the user: 20h to 7Eh as themselves and every other byte as \xNN, so that
// nothing is lost or unreadable.
std::string EscapedText(std::string_view bytes);
inline std::string KeyText(const MmlKey& key) {
    return EscapedText(key.view());
}

}  // namespace zirpa
