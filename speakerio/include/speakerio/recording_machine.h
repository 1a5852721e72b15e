// A machine for the tone routine that records port writes instead of making them, merging
// consecutive identical writes into runs, and answers counter readings from a script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace speakerio {

struct PortRun {
    std::uint16_t port;
    std::uint32_t value;
    std::uint8_t width;   // bytes: 1, 2 or 4
    std::uint64_t count;  // consecutive identical writes
    friend bool operator==(const PortRun&, const PortRun&) = default;
};

class RecordingMachine {
public:
    void Out8(std::uint16_t port, std::uint8_t value) { Record(port, value, 1); }
    void Out16(std::uint16_t port, std::uint16_t value) { Record(port, value, 2); }
    void Out32(std::uint16_t port, std::uint32_t value) { Record(port, value, 4); }
    // Counter readings: from counterScript when set, else a counter that advances by
    // counterStep at every reading.
    std::int64_t Counter() {
        ++counterReads;
        if (counterScript) return counterScript(counterReads);
        counterNow += counterStep;
        return counterNow;
    }

    std::vector<PortRun> runs;
    std::uint64_t writes = 0;          // every write, stored or not
    std::size_t maxRuns = SIZE_MAX;    // runs stored at most; later new runs are only counted
    std::uint64_t unstoredWrites = 0;  // writes that found runs full
    std::uint64_t counterReads = 0;
    std::int64_t counterNow = 0;
    std::int64_t counterStep = 1;
    std::function<std::int64_t(std::uint64_t)> counterScript;  // reading number (from 1) -> value

    // Forgets the writes and the number of counter readings so far; the counter keeps its
    // value and the settings stay.
    void Clear() {
        runs.clear();
        writes = 0;
        unstoredWrites = 0;
        counterReads = 0;
    }

    // Every write, unmerged, in order (for short recordings in tests).
    std::vector<std::uint32_t> ValuesTo(std::uint16_t port) const {
        std::vector<std::uint32_t> out;
        for (const PortRun& r : runs)
            if (r.port == port) out.insert(out.end(), r.count, r.value);
        return out;
    }

private:
    void Record(std::uint16_t port, std::uint32_t value, std::uint8_t width) {
        ++writes;
        if (!runs.empty() && runs.back().port == port && runs.back().value == value &&
            runs.back().width == width) {
            ++runs.back().count;
            return;
        }
        if (runs.size() >= maxRuns) {
            ++unstoredWrites;
            return;
        }
        runs.push_back({port, value, width, 1});
    }
};

}  // namespace speakerio
