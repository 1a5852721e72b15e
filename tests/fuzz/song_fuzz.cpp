// A fuzz target over the reader, the compiler and a bounded playback: whatever bytes a song
// file holds, reading, compiling and playing it must not crash, corrupt memory or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/form1.h"
#include "support/fake_os.h"
#include "support/recording_link.h"
#include "support/scripted_toolkit.h"

namespace {

// The tables are large: one window for every input, as a real window keeps one song after
// another in them.
struct Window {
    zirpa::testing::ScriptedToolkit toolkit;
    zirpa::testing::RecordingLink link;
    zirpa::testing::FakeOs os;
    zirpa::Form1 form{toolkit, link, os};
    Window() {
        toolkit.Attach(&form);
        toolkit.SetEnabled({zirpa::ControlName::HScroll1, 0}, true);
        toolkit.SetSliderValue(0, 400);
        toolkit.SetSliderValue(1, 1);
        toolkit.SetComboSelectedIndex(1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Window w;
    // The first byte picks the timer mode, so counter and counting mode both play.
    const bool counting = size > 0 && (data[0] & 1);
    w.toolkit.SetEnabled({zirpa::ControlName::HScroll1, 0}, counting);
    w.form.song().UseHighResTimer = !counting;
    w.toolkit.SetFile("/fuzz.mml", std::string(reinterpret_cast<const char*>(data), size));
    w.form.OpenFiles("/fuzz.mml");
    w.link.toneCalls.clear();
    w.link.portWrites.clear();
    w.link.onToneCall = [&](std::size_t calls) {
        if (calls >= 12) w.form.Command3_Click();
    };
    w.toolkit.messageBoxes.clear();
    w.toolkit.log.clear();
    w.form.Command1_Click();
    return 0;
}
