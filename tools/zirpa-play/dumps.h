// The inspector's JSON Lines dumps: the song tables and the port writes of a playback.
#pragma once

#include <cstdio>
#include <string>

#include "playback/speaker.h"
#include "player/compiler.h"
#include "player/reader.h"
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

// A speaker that plays against a recording machine and prints every port write as
// {"port":P,"value":V,"count":N}, consecutive identical writes merged. The tone routine runs in
// full with voice state of its own; counter mode reads a counter of counter_hz counts a second
// that advances by one count per reading.
class PortDumpSpeaker final : public playback::Speaker {
public:
    PortDumpSpeaker(std::FILE* out, std::int64_t counter_hz) : out_(out), counter_hz_(counter_hz) {}
    ~PortDumpSpeaker() override { Flush(); }

    void Out8(std::uint16_t port, std::uint8_t value) override {
        if (count_ != 0 && port == port_ && value == value_) {
            ++count_;
            return;
        }
        Flush();
        port_ = port;
        value_ = value;
        count_ = 1;
    }
    void BeginTone(const speakerio::ToneCall& call) override { call_ = call; }
    bool ContinueTone(std::uint32_t, bool) override;
    std::int64_t counter_hz() const override { return counter_hz_; }
    double CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const override;

    // The tone routine's machine.
    std::int64_t Counter() { return ++counter_; }
    // Prints the pending run.
    void Flush();

private:
    std::FILE* out_;
    std::int64_t counter_hz_;
    speakerio::ToneCall call_{};
    std::uint16_t port_ = 0;
    std::uint8_t value_ = 0;
    std::uint64_t count_ = 0;
    std::int64_t counter_ = 0;
    speakerio::VoiceState voices_[speakerio::kVoices]{};
};

}  // namespace zirpa::cli
