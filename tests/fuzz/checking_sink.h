// A sink for the fuzz targets that checks every sample the emulated PC makes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "emulator/sink.h"
#include "fuzz_support.h"

namespace zirpa::fuzz {

// A sink that keeps no sound but checks every sample: finite and within full scale (+-1). It
// can be told to fail at a chosen write, as a full disk or a lost device would.
class CheckingSink final : public emulator::Sink {
public:
    struct Record {
        std::int64_t samples = 0;
        int writes = 0;
        int writesAfterFailure = 0;  // writes handed over after one had failed
        bool failed = false, finished = false;
        double peak = 0;
        float last = 0;  // the last sample written
    };

    // failAtWrite < 0: never fails.
    CheckingSink(int rate_hz, Record& record, int failAtWrite = -1,
                 emulator::Status::Code failure = emulator::Status::Code::kOutputFile)
        : rate_hz_(rate_hz), record_(record), failAtWrite_(failAtWrite), failure_(failure) {}

    int rate_hz() const override { return rate_hz_; }
    emulator::Status Write(std::span<const float> samples) override {
        if (record_.finished) Fail("a write after Finish");
        if (record_.failed) ++record_.writesAfterFailure;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float s = samples[i];
            if (!std::isfinite(s) || std::fabs(s) > 1.0f)
                Fail("sample " + std::to_string(record_.samples + static_cast<std::int64_t>(i)) + " is " +
                     std::to_string(s) + ": not a finite value within full scale");
            record_.peak = std::max(record_.peak, static_cast<double>(std::fabs(s)));
        }
        record_.samples += static_cast<std::int64_t>(samples.size());
        if (!samples.empty()) record_.last = samples.back();
        if (record_.writes++ == failAtWrite_) {
            record_.failed = true;
            return emulator::Status::Error(failure_,
                                           "the fuzz sink fails at write " + std::to_string(failAtWrite_));
        }
        return emulator::Status::Ok();
    }
    emulator::Status Finish() override {
        record_.finished = true;
        return emulator::Status::Ok();
    }

private:
    int rate_hz_;
    Record& record_;
    int failAtWrite_;
    emulator::Status::Code failure_;
};

}  // namespace zirpa::fuzz
