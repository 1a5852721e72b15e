// A window under test (see test_window.h), with helpers to load songs written as lists of
// lines.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/song_fixture.h"
#include "support/test_window.h"

namespace zirpa::testing {

class FormTest : public ::testing::Test, protected TestWindow {
protected:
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
