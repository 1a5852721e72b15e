// A window under test: Form1 over the scripted toolkit, a recording speaker link and fake
// operating-system services, with helpers to load songs written as lists of lines.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "player/form1.h"
#include "support/fake_os.h"
#include "support/song_fixture.h"
#include "support/recording_link.h"
#include "support/scripted_toolkit.h"

namespace zirpa::testing {

class FormTest : public ::testing::Test {
protected:
    ScriptedToolkit toolkit;
    RecordingLink link;
    FakeOs os;
    Form1 form{toolkit, link, os};

    FormTest() { toolkit.Attach(&form); }

    ReadReport Read(const std::string& bytes, const std::string& path = "/songs/song.mml") {
        toolkit.SetFile(path, bytes);
        return form.ReadSongFile(path);
    }
    ReadReport Read(std::initializer_list<std::string_view> lines) { return Read(SongText(lines)); }
    ReadReport Read(const std::vector<std::string>& lines) { return Read(SongText(lines)); }

    // Counting mode at the given timer frequency: the slider enabled (Play then stores a timer
    // rate of value x 100).
    void UseTimerFrequency(std::int16_t value) {
        toolkit.SetEnabled({ControlName::HScroll1, 0}, true);
        toolkit.SetSliderValue(0, value);
    }

    const MmlEvent& Src(int channel, std::int32_t index) const {
        return form.song().SrcTable.at(channel, index);
    }
    const MmlEvent& Code(int channel, std::int32_t tick) const {
        return form.song().CodeTable.at(channel, tick);
    }
};

}  // namespace zirpa::testing
