// The player on Windows: zirpa.dll bound by name at run time, one export at a time, and the
// sequencer playing through it onto the real `out` instructions (trapped here).
#include <gtest/gtest.h>

#include "player/form1.h"
#include "player/platform_os.h"
#include "player/speaker_links.h"
#include "port_trap.h"
#include "support/scripted_toolkit.h"

namespace {

using zirpa::ControlName;

class PlayerLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(port_trap::install());
        port_trap::take();
    }
};

std::vector<PortAccess> Writes(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> list) {
    std::vector<PortAccess> out;
    for (auto [port, value] : list)
        out.push_back({port, value, 1, true});
    return out;
}

TEST_F(PlayerLink, BindsEachExportOfTheLibraryByName) {
    auto link = zirpa::MakeDllSpeakerLink("zirpa.dll");
    ASSERT_TRUE(link->SetIO_Byte(0x61, 0xFC));
    EXPECT_EQ(port_trap::take(), Writes({{0x61, 0xFC}}));
    const double period[3] = {0, 40000, 40000};  // voice 0 steps at every visit; 1 and 2 rest
    const std::uint8_t counts[3] = {1, 1, 1}, reserved[3] = {3, 3, 3};
    ASSERT_TRUE(link->ZIRPA(period, counts, counts, reserved, 1, 1000, 40000, 0));
    EXPECT_EQ(port_trap::take(),
              Writes({{0x61, 0x02}, {0x61, 0xFD}, {0x61, 0xFD}, {0x61, 0xFD}, {0x61, 0xFD}, {0x61, 0xFD}}));
}

TEST_F(PlayerLink, AMissingLibraryOrExportFailsTheCall) {
    for (const char* library : {"no_such_library.dll", "kernel32.dll"}) {
        auto link = zirpa::MakeDllSpeakerLink(library);
        const double period[3] = {1, 1, 1};
        const std::uint8_t counts[3] = {1, 1, 1};
        EXPECT_FALSE(link->SetIO_Byte(0x61, 0xFC)) << library;
        EXPECT_FALSE(link->ZIRPA(period, counts, counts, counts, 0, 1000, 1000, 0)) << library;
        EXPECT_FALSE(link->StartIO("C:\\giveio.sys", 2).has_value()) << library;
        EXPECT_FALSE(link->StopIO().has_value()) << library;
    }
    EXPECT_TRUE(port_trap::take().empty());
}

// A window over the scripted toolkit, the real library and the real operating system.
struct Window {
    explicit Window(const char* library) : link(zirpa::MakeDllSpeakerLink(library)) {
        toolkit.Attach(&form);
        toolkit.SetEnabled({ControlName::HScroll1, 0}, true);  // counting mode at 400 x 100
        toolkit.SetSliderValue(0, 400);
        toolkit.SetSliderValue(1, 1);  // a tick at tempo 120: 20 iterations + 1
        toolkit.SetComboSelectedIndex(1);
        form.song().UseHighResTimer = false;
        toolkit.SetFile("song.mml", "##\r\nC  4 8\r\nEND\r\n");
        form.OpenFiles("song.mml");
    }
    zirpa::testing::ScriptedToolkit toolkit;
    std::unique_ptr<zirpa::SpeakerLink> link;
    std::unique_ptr<zirpa::OsServices> os = zirpa::MakePlatformOsServices(nullptr);
    zirpa::Form1 form{toolkit, *link, *os};
};

TEST_F(PlayerLink, PlaysASongOntoThePorts) {
    Window w("zirpa.dll");
    w.form.Command1_Click();
    const std::vector<PortAccess> writes = port_trap::take();
    ASSERT_EQ(writes.size(), 3u + 2 * 21 * 3 + 1);
    EXPECT_EQ(std::vector<PortAccess>(writes.begin(), writes.begin() + 3),
              Writes({{0x43, 0xB6}, {0x42, 0x90}, {0x42, 0x0A}}));
    for (std::size_t i = 3; i + 1 < writes.size(); ++i) {
        EXPECT_EQ(writes[i].port, 0x61);
        EXPECT_TRUE(writes[i].value == 0x02 || writes[i].value == 0xFD) << i;
    }
    EXPECT_EQ(writes.back(), (PortAccess{0x61, 0xFC, 1, true}));
    EXPECT_EQ(w.toolkit.caption, "Zirpa");
}

// Without the library the first port write fails, and the program ends at once.
TEST(PlayerLinkDeathTest, PlaybackWithoutTheLibraryEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Window w("no_such_library.dll");
            w.form.Command1_Click();
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
