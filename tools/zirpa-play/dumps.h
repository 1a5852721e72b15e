// The inspector's JSON Lines dumps: the song tables and the port writes of a playback.
#pragma once

#include <cstdio>
#include <string>

#include "player/compiler.h"
#include "player/reader.h"
#include "player/speaker_link.h"
#include "speakerio/tone_routine.h"

namespace zirpa::cli {

// The key's bytes as a JSON string: 20h to 7Eh as themselves (" and \ escaped), every other
// byte as \u00XX.
std::string JsonKey(const MmlKey& key);
// The shortest decimal text that reads back as the same double.
std::string JsonNumber(double value);

// {"channel":c,"index":i,"key":K,"oct":o,"len":l} for the entries the read wrote.
void DumpSource(std::FILE* out, const SourceTable& src, const ReadReport& read);
// {"channel":c,"tick":t,"key":K,"oct":o,"len":l,"period":p} for ticks 0 .. each end tick.
void DumpCode(std::FILE* out, const IntermediateTable& code, const CompileReport& compiled);

// A speaker link that plays against a recording machine and prints every port write as
// {"port":P,"value":V,"count":N}, consecutive identical writes merged. The tone routine runs in
// full with voice state of its own.
class PortDumpLink : public SpeakerLink {
public:
    explicit PortDumpLink(std::FILE* out) : out_(out) {}
    ~PortDumpLink() override { Flush(); }

    // Tone-routine calls so far.
    std::uint64_t calls() const { return calls_; }

    std::optional<std::uint8_t> StartIO(const char*, std::int32_t) override { return 0; }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override {
        Out8(port, value);
        return true;
    }
    bool ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
               const std::uint8_t* voiceReserved, std::int32_t loopCount, std::int16_t thresholdScale,
               std::int32_t timerRate, std::uint32_t useHighResTimer) override;
    std::optional<std::int32_t> StopIO() override { return 1; }

    // The tone routine's machine: the port writes are merged and printed; counter mode reads a
    // counter that advances by one count per reading.
    void Out8(std::uint16_t port, std::uint8_t value) {
        if (count_ != 0 && port == port_ && value == value_) {
            ++count_;
            return;
        }
        Flush();
        port_ = port;
        value_ = value;
        count_ = 1;
    }
    std::int64_t Counter() { return ++counter_; }
    // Prints the pending run.
    void Flush();

private:
    std::FILE* out_;
    std::uint16_t port_ = 0;
    std::uint8_t value_ = 0;
    std::uint64_t count_ = 0;
    std::int64_t counter_ = 0;
    std::uint64_t calls_ = 0;
    speakerio::VoiceState voices_[speakerio::kVoices];
};

}  // namespace zirpa::cli
