// The window's procedures and handlers: thin drivers over the reader, the compiler and the
// sequencer, showing in the window what those find.
#include "player/form1.h"

#include <cstdlib>
#include <string>

#include "player/detached_sound.h"
#include "player/grid_cells.h"
#include "player/os_services.h"
#include "player/pass_loop.h"
#include "player/sequencer.h"
#include "player/speaker_link.h"
#include "speakerio/pc_ports.h"

namespace zirpa {
namespace {

constexpr std::string_view kCaptionIdle = "Zirpa";
constexpr std::string_view kCaptionCompiling = "中間コードに翻訳しています - Zirpa";
constexpr std::string_view kCaptionPlaying = "再生中 - Zirpa";
constexpr std::string_view kCaptionRealtimeRefused =
    "NT系OSでCPUをフルに使うと、非常に危険なので、再生を中断します。";
constexpr int kRealtimeEntry = 3;

// The file-type list and the text shown with the dialog (as its title). With a converter, MIDI
// files after the two entries of every song file; the first entry is in force.
constexpr std::string_view kOpenFilter = "Original MML(*.MML)|*.MML|その他の拡張子(*.*)|*.*";
constexpr std::string_view kOpenFilterWithMidi =
    "Original MML(*.MML)|*.MML|その他の拡張子(*.*)|*.*|MIDIファイル(*.MID)|*.MID;*.MIDI;*.RMI;*.KAR;*.SMF";
constexpr std::string_view kOpenTitle = "How many files(0-15)?";

}  // namespace

Form1::Form1(Toolkit& toolkit, SpeakerLink& link, OsServices& os) : toolkit_(toolkit), link_(link), os_(os) {}

FixedRate Form1::EvaluateTimerRate() {
    const bool sliderEnabled = toolkit_.Enabled({ControlName::HScroll1, 0});
    return TimerRateFor(sliderEnabled, toolkit_.SliderValue(0),
                        sliderEnabled ? 0 : os_.QueryPerformanceFrequency());
}

// --- Song file reader ------------------------------------------------------------------------

ReadReport Form1::ReadSongFile(std::string_view filename) {
    auto file = toolkit_.OpenTextFile(filename);
    if (!file) {
        ReadReport report;
        report.reason = "the file cannot be opened";
        return report;
    }
    ReadReport report = ReadSong(*file, song_.SrcTable);
    file.reset();  // closed before the buttons change
    if (report.completed) SongReadDone();
    return report;
}

void Form1::SongReadDone() {
    toolkit_.SetEnabled({ControlName::Command3}, false);
    toolkit_.SetEnabled({ControlName::Command1}, true);
    toolkit_.SetEnabled({ControlName::Command2}, true);
}

void Form1::OpenFiles(std::string_view filename) {
    OpenSong(filename);
}

void Form1::Command2_Click() {
    if (!toolkit_.ShowOpenDialog(converter_ ? kOpenFilterWithMidi : kOpenFilter, kOpenTitle)) return;
    OpenFiles(toolkit_.DialogFileName());
}

// --- Tick compiler ---------------------------------------------------------------------------

double Form1::OutFreq(std::uint8_t j, std::uint8_t Dyu, std::uint8_t Dyu2, std::int32_t count) {
    return StepPeriod(song_.SrcTable.at(j, count), Dyu, Dyu2, EvaluateTimerRate().as_double());
}

std::uint8_t Form1::Compile() {
    // No window events are processed between storing TimerRate and here, so the rate evaluated
    // for the notes is the stored one.
    lastCompile_ = CompileSong(song_.SrcTable, song_.CodeTable, song_.TimerRate.as_double(),
                               EvaluateTimerRate().as_double());
    if (lastCompile_.result != 0)
        toolkit_.MessageBox(BadCommandMessage(lastCompile_.event), kBadCommandTitle, kMessageBoxCritical);
    return lastCompile_.result;
}

// --- Playback sequencer ----------------------------------------------------------------------

void Form1::PrintData(std::int16_t j, std::int32_t point, std::uint8_t freq) {
    ShowCells(j, GridCellsFor(song_.CodeTable, j, point, freq));
}

void Form1::ShowCells(int j, const GridCells& cells) {
    if (windowClosed_) return;
    toolkit_.SetLabelText({ControlName::k_key, j}, cells.key);
    toolkit_.SetLabelText({ControlName::l_len, j}, cells.length);
    toolkit_.SetLabelText({ControlName::o_oct, j}, cells.octave);
    toolkit_.SetLabelText({ControlName::e_eve, j}, cells.tick);
    toolkit_.SetLabelText({ControlName::d_dyu, j}, cells.duty);
}

void Form1::FailureExit() {
    link_.SetIO_Byte(speakerio::kSpeakerPort, speakerio::kSilence);
    toolkit_.Yield();
    os_.EndProgram();
    std::abort();  // not reached: EndProgram does not return
}

void Form1::sound() {
    struct Playing {
        bool& flag;
        explicit Playing(bool& f) : flag(f) { flag = true; }
        ~Playing() { flag = false; }
    } playing{playing_};

    bool ok = false;
    try {
        ok = detached_ ? PlayDetached() : PlayTicks();
    } catch (...) {
        ok = false;
    }
    if (!ok) FailureExit();
}

// The pass loop on the window's thread, through the speaker library: each step as the window's
// sequencer does it.
class Form1::LoopHost final : public PassLoop::Host {
public:
    explicit LoopHost(Form1& form) : f_(form) {}
    bool Out8(std::uint16_t port, std::uint8_t value) override { return f_.link_.SetIO_Byte(port, value); }
    double Rate() override {
        const FixedRate rate = f_.EvaluateTimerRate();
        f_.SetPriority();
        return rate.as_double();
    }
    void Show(const GridRow& row) override {
        f_.PrintData(static_cast<std::int16_t>(row.channel), row.tick, row.offCount);
    }
    bool Stopped() override { return f_.song_.StopFlag; }
    bool Yield() override {
        f_.toolkit_.Yield();
        return !f_.windowClosed_;  // the close handling has silenced the speaker
    }
    std::int16_t Length() override { return f_.toolkit_.SliderValue(1); }
    bool CounterMode() override { return f_.song_.UseHighResTimer; }

private:
    Form1& f_;
};

void Form1::SetPriority() {
    os_.SetPriorityClass(static_cast<std::uint32_t>(toolkit_.ComboItemData(toolkit_.ComboSelectedIndex())));
}

// The set-up, the passes and the normal exit; false on a failure, which the caller turns into
// the failure exit.
bool Form1::PlayTicks() {
    LoopHost host(*this);
    PassLoop loop(song_.CodeTable, song_.ChannelPos);
    if (!loop.SetUp(host)) return false;
    while (loop.Pass(host)) {
        const speakerio::ToneCall& call = loop.call();
        if (!link_.ZIRPA(call.voicePeriod, call.onCount, call.offCount, loop.walked().voiceReserved.data(),
                         call.loopCount, static_cast<std::int16_t>(call.thresholdScale), call.timerRate,
                         call.useHighResTimer))
            return false;
    }
    if (loop.left() == PassLoop::Left::kEnd) song_.StopFlag = true;
    // The normal exit. After the window has closed only the speaker is touched.
    if (!loop.Exit(host)) return false;
    NormalExit();
    return true;
}

void Form1::NormalExit() {
    if (windowClosed_) return;
    toolkit_.SetEnabled({ControlName::Command3}, false);
    toolkit_.SetEnabled({ControlName::Command1}, true);
    toolkit_.SetEnabled({ControlName::Command2}, true);
    toolkit_.SetCaption(kCaptionIdle);
}

// The passes made away from the window's thread: the window waits for its user meanwhile, its
// handlers passing on to the sound what the user does, and shows each row when it is heard.
bool Form1::PlayDetached() {
    const FixedRate rate = EvaluateTimerRate();
    SetPriority();
    const DetachedSound::Start start{song_.CodeTable, song_.ChannelPos, rate.as_double(),
                                     toolkit_.SliderValue(1), song_.UseHighResTimer};
    // A sound that cannot begin plays nothing: the playback is over at once.
    detachedPlaying_ = detached_->Begin(start, [this] { toolkit_.Wake(); });
    while (detachedPlaying_) {
        const DetachedSound::Heard heard = detached_->TakeHeard();
        for (const ShownTick& row : heard.rows)
            ShowCells(row.channel, row.cells);
        if (heard.ended) break;
        toolkit_.WaitForEvents(heard.next);
    }
    detachedPlaying_ = false;
    song_.StopFlag = true;
    NormalExit();
    return true;
}

// --- Window handlers -------------------------------------------------------------------------

void Form1::Command1_Click() {
    // Without port access the first `out` of the playback would fault and end the program:
    // the press is refused with a message instead, and the buttons and caption stay as they
    // were.
    if (!portAccess_) {
        TellNoPortAccess();
        return;
    }
    // Stop enables Play before the running playback has left its loop, so Play can arrive
    // inside that playback's yield. Starting a second playback nested in the first would share
    // the tables with it; the press is kept instead and carried out once it has ended.
    if (playing_) {
        playDeferred_ = true;
        return;
    }
    do {
        playDeferred_ = false;
        PlayOnce();
    } while (playDeferred_ && !windowClosed_);
}

void Form1::PlayOnce() {
    song_.ChannelPos = {0, 0, 0};
    song_.StopFlag = false;
    toolkit_.SetEnabled({ControlName::Command3}, true);
    toolkit_.SetEnabled({ControlName::Command1}, false);
    toolkit_.SetEnabled({ControlName::Command2}, false);
    if (GetPlatformId() == kPlatformNt && toolkit_.ComboSelectedIndex() == kRealtimeEntry) {
        toolkit_.SetCaption(kCaptionRealtimeRefused);
        Command3_Click();
        return;
    }
    song_.TimerRate = EvaluateTimerRate();
    toolkit_.SetCaption(kCaptionCompiling);
    if (Compile() != 0) {
        toolkit_.SetCaption(kCaptionIdle);
        return;
    }
    toolkit_.SetCaption(kCaptionPlaying);
    sound();
}

void Form1::Command3_Click() {
    playDeferred_ = false;  // the latest press wins
    // A sound made away from the window's thread hears of the Stop now, as the sequencer sees
    // the flag at its next pass.
    if (detachedPlaying_ && !song_.StopFlag) detached_->Stop();
    song_.StopFlag = true;
    toolkit_.SetEnabled({ControlName::Command3}, false);
    toolkit_.SetEnabled({ControlName::Command1}, true);
    toolkit_.SetEnabled({ControlName::Command2}, true);
}

void Form1::Check1_Click() {
    const int state = toolkit_.CheckBoxState();
    if (state != kUnchecked && state != kChecked) return;
    const bool checked = state == kChecked;
    song_.UseHighResTimer = !checked;
    if (detachedPlaying_) detached_->SetCounterMode(song_.UseHighResTimer);
    for (ControlName name : {ControlName::Label6, ControlName::Label5, ControlName::HScroll1})
        toolkit_.SetEnabled({name, 0}, checked);
}

void Form1::HScroll1_Change(std::int16_t Index) {
    if (Index != 0 && Index != 1) return;
    if (Index == 1 && detachedPlaying_) detached_->SetLength(toolkit_.SliderValue(1));
    toolkit_.SetLabelText({ControlName::Label5, Index}, std::to_string(toolkit_.SliderValue(Index)));
}

void Form1::HScroll1_Scroll(std::int16_t Index) {
    HScroll1_Change(Index);
}

std::int32_t Form1::GetPlatformId() {
    if (!versionAsked_) {
        auto id = os_.GetVersionExA();
        if (!id) id = os_.GetVersionExW();
        platformId_ = id.value_or(0);  // both failed: behave as on the other systems
        versionAsked_ = true;
    }
    return platformId_;
}

}  // namespace zirpa
