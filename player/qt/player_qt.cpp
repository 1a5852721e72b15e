#include "player_qt.h"

#include "player/platform_os.h"
#include "speakerio/speakerio_host.h"

namespace zirpa::qt {
namespace {

constexpr std::string_view kTitle = "Zirpa";
constexpr std::string_view kLineEnd = "\r\n";

std::string DeviceLines(const SoundFailure& failure) {
    std::string text = "デバイス：";
    text += failure.device.empty() ? "既定の音声デバイス" : failure.device;
    if (!failure.driver.empty()) text += "（SDL のドライバー " + failure.driver + "）";
    if (!failure.reason.empty()) {
        text += kLineEnd;
        text += "理由：" + failure.reason;
    }
    return text;
}

}  // namespace

// The window's handlers as the toolkit calls them: the window logic's, except that Play first
// opens the audio device. Without one the press is refused with a message, and the buttons and
// the caption stay as they were, as for a press without port access.
class QtPlayer::Events final : public WindowEvents {
public:
    explicit Events(QtPlayer& player) : player_(player), form_(player.form_) {}
    void Command1_Click() override { player_.Play(); }
    void Command2_Click() override { form_.Command2_Click(); }
    void Command3_Click() override { form_.Command3_Click(); }
    void Check1_Click() override { form_.Check1_Click(); }
    void HScroll1_Change(std::int16_t Index) override { form_.HScroll1_Change(Index); }
    void HScroll1_Scroll(std::int16_t Index) override { form_.HScroll1_Scroll(Index); }
    void Form_Unload(std::int16_t& Cancel) override { form_.Form_Unload(Cancel); }

private:
    QtPlayer& player_;
    Form1& form_;
};

QtPlayer::QtPlayer()
    : output_(MakeSpeakerOutput()),
      os_(MakePlatformOsServices([] { return ZirpaCounterFrequency(); })),
      form_(toolkit_, output_->link(), *os_),
      events_(std::make_unique<Events>(*this)) {
    toolkit_.Attach(events_.get());
    toolkit_.onFileDropped = [this](const std::string& path) { form_.OpenFiles(path); };
    // A device that goes away while a song plays stops the playback as the Stop button would;
    // the user learns why once it has ended.
    toolkit_.onYield = [this] {
        if (lost_ || !form_.playing()) return;
        if ((lost_ = output_->Failure())) form_.Command3_Click();
    };
    form_.UseDetachedSound(output_->detached());
    form_.UseConverter(&converter_);
    form_.Form_Load();
}

QtPlayer::~QtPlayer() {
    toolkit_.Attach(nullptr);
}

ReadReport QtPlayer::OpenSong(const std::string& path) {
    return form_.OpenSong(path).read;
}

void QtPlayer::Play() {
    // A press during playback (after Stop, inside its yield) and a press without port access
    // are the window logic's to handle: the device is open already, or no sound is made.
    if (form_.playing() || !form_.portAccess()) {
        form_.Command1_Click();
        return;
    }
    if (const std::optional<SoundFailure> failure = output_->Begin()) {
        TellNoSound(*failure);
        return;
    }
    lost_.reset();
    form_.Command1_Click();
    output_->End();
    if (lost_ && !toolkit_.closed()) TellSoundLost(*lost_);
    lost_.reset();
}

void QtPlayer::TellNoSound(const SoundFailure& failure) {
    std::string text = "音声デバイスを開けないため、再生できません。";
    text += kLineEnd;
    text += DeviceLines(failure);
    toolkit_.MessageBox(text, kTitle, kMessageBoxCritical);
}

void QtPlayer::TellSoundLost(const SoundFailure& failure) {
    std::string text = "音声デバイスが使えなくなったため、再生を止めました。";
    text += kLineEnd;
    text += DeviceLines(failure);
    toolkit_.MessageBox(text, kTitle, kMessageBoxCritical);
}

}  // namespace zirpa::qt
