#include "player/pass_loop.h"

#include "speakerio/pc_ports.h"

namespace zirpa {

PassLoop::PassLoop(IntermediateTable& code, std::array<std::int32_t, kChannels>& positions)
    : code_(&code), positions_(positions) {}

PassLoop::~PassLoop() = default;

bool PassLoop::SetUp(Host& host) {
    using namespace speakerio;
    if (!host.Out8(kTimerControlPort, kTimer2SquareWave) ||
        !host.Out8(kTimer2DataPort, kTimer2Divisor % 256) ||
        !host.Out8(kTimer2DataPort, kTimer2Divisor / 256))
        return false;
    rate_ = host.Rate();
    sequencer_ = std::make_unique<Sequencer>(*code_, positions_, rate_);
    // Each channel stands before its first tick: the grid shows tick 0, with 0 in the duty
    // column.
    for (int c = 0; c < kChannels; ++c)
        host.Show({c, 0, 0});
    return true;
}

bool PassLoop::Pass(Host& host) {
    if (host.Stopped()) {
        left_ = Left::kStopped;
        return false;
    }
    if (!host.Yield()) {
        left_ = Left::kClosed;
        return false;
    }
    pass_ = sequencer_->Next(host.Length());
    for (int i = 0; i < pass_.rowCount; ++i)
        host.Show(pass_.rows[static_cast<std::size_t>(i)]);
    // A pass that met "END" sets the stop flag and makes no call: the next look at the flag
    // leaves the loop, so it is left now.
    if (pass_.ended) {
        left_ = Left::kEnd;
        return false;
    }
    call_ = speakerio::ToneCall{
        pass_.voicePeriod.data(), pass_.onCount.data(), pass_.offCount.data(),       pass_.loopCount,
        kThresholdScale,          pass_.timerRate,      host.CounterMode() ? 1u : 0u};
    return true;
}

bool PassLoop::Exit(Host& host) {
    return host.Out8(speakerio::kSpeakerPort, speakerio::kSilence);
}

void PassLoop::Continue(IntermediateTable& code, const SequencerState& state) {
    code_ = &code;
    sequencer_ = std::make_unique<Sequencer>(code, positions_, rate_);
    sequencer_->SetState(state);
    left_ = Left::kNotYet;
}

}  // namespace zirpa
