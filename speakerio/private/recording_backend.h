// The recording backend: the library's port writes land in a RecordingMachine in memory
// instead of on a port. Its counter is virtual: every reading advances it by
// kRecordingCountsPerVisit counts of a kRecordingCounterHz counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "speakerio/recording_machine.h"

namespace speakerio::backend {

// The frequency of the PC's ACPI power-management timer, a common performance counter.
constexpr std::int64_t kRecordingCounterHz = 3579545;
// 30 counts, about 8.4 us: close to the emulated PC's default cost of a voice visit (1/120000 s).
constexpr std::int64_t kRecordingCountsPerVisit = 30;
// Runs kept, about 24 MB; later writes are counted but not stored, so that a long playback
// against this backend cannot take all memory.
constexpr std::size_t kRecordingMaxRuns = std::size_t{1} << 20;

// Everything the library has written since the last Clear(), oldest first.
RecordingMachine& RecordedMachine();

}  // namespace speakerio::backend
