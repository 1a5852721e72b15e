// The engine plays a compiled song as the window's Play does: the same port writes, the same
// tone-routine calls with the same arguments, and the same grid rows, pass for pass, for songs
// that end, loop, park channels and jump, in both timer modes, with Stop pressed as a user
// would (at a yield) and the length slider moved while playing.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "playback/engine.h"
#include "player/compiler.h"
#include "player/reader.h"
#include "player/text_file.h"
#include "recording_speaker.h"
#include "speakerio/pc_ports.h"
#include "support/song_fixture.h"
#include "support/test_window.h"

namespace zirpa::playback {
namespace {

using testing::RecordingSpeaker;
using testing::ToneRecord;

struct Case {
    const char* name;
    std::vector<std::string> song;
    bool counting = true;    // the check box ticked: counting mode at the slider's 400
    int stopAtYield = -1;    // Stop pressed in that yield (0 is the first pass's)
    int lengthAtYield = -1;  // the length slider moved to 100 in that yield
};

const Case kCases[] = {
    {"to its END",
     {"##", "T  60", "C  4 4", ".", "R  0 8", "END", "##", "E  4 2", "OFF", "##", "G  3 16", "OFF"}},
    {"counter mode", {"##", "Q  2 3", "A  4 8", "C# 5 16", "END"}, false},
    {"END in channel 1 before channel 2 is walked",
     {"##", "C  4 16", "C  4 16", "OFF", "##", "D  4 16", "END", "##", "E  4 2"}},
    {"RE loops every channel",
     {"##", "C  4 8", "RE 0 0", "##", "E  4 16", "G  4 16", "LP 0", "##", "Q  0 0", "G  4 4"},
     true,
     9},
    {"Stop at the first yield", {"##", "C  4 1", "END"}, true, 0},
    {"Stop after a few ticks, the length moved", {"##", "C  4 1", "D  4 1", "END"}, true, 6, 2},
    {"missing channels", {"##", "C  4 4", "OFF"}, true, 3},
    {"a tempo of no length", {"##", "T  -5", "C  4 16", "RE 0 0"}, true, 20},
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

// What the grid shows: each channel's five cells, in the window's columns.
using Grid = std::array<GridCells, kChannels>;

std::string Text(const Grid& grid) {
    std::string out;
    for (const GridCells& c : grid)
        out += "[" + c.key + " " + c.length + " " + c.octave + " " + c.duty + " " + c.tick + "]";
    return out;
}

Grid WindowGrid(const zirpa::testing::ScriptedToolkit& toolkit) {
    Grid grid;
    for (int c = 0; c < kChannels; ++c)
        grid[static_cast<std::size_t>(c)] = {
            toolkit.Label(ControlName::k_key, c), toolkit.Label(ControlName::l_len, c),
            toolkit.Label(ControlName::o_oct, c), toolkit.Label(ControlName::d_dyu, c),
            toolkit.Label(ControlName::e_eve, c)};
    return grid;
}

class EngineAsWindow : public ::testing::TestWithParam<Case> {};

TEST_P(EngineAsWindow, PlaysWhatTheWindowPlays) {
    const Case& c = GetParam();
    const std::string text = zirpa::testing::SongText(c.song);

    // The window.
    zirpa::testing::TestWindow w;
    w.toolkit.SetSliderValue(0, 400);
    w.toolkit.SetSliderValue(1, 400);
    w.toolkit.SetComboSelectedIndex(1);
    w.toolkit.SetCheckBox(c.counting ? kChecked : kUnchecked);
    w.toolkit.SetFile("/song.mml", text);
    w.form.OpenFiles("/song.mml");
    const int yields = std::max({c.stopAtYield, c.lengthAtYield, 0}) + 1;
    for (int y = 0; y < yields; ++y)
        w.toolkit.ScriptYield([&, y] {
            if (y == c.lengthAtYield) w.toolkit.SetSliderValue(1, 100);
            if (y == c.stopAtYield) w.form.Command3_Click();
        });
    // What the grid shows while each tick sounds.
    std::vector<std::string> windowGrid;
    w.link.onToneCall = [&](std::size_t calls) {
        windowGrid.push_back(Text(WindowGrid(w.toolkit)));
        if (calls > 500) w.form.Command3_Click();  // a song that never ends, stopped in the test
    };
    w.form.Command1_Click();

    // The engine, on a compilation of its own.
    auto src = std::make_unique<SourceTable>();
    auto code = std::make_unique<IntermediateTable>();
    auto file = MemoryTextFile(text);
    ASSERT_TRUE(ReadSong(*file, *src).completed);
    const double rate = c.counting ? 40000.0 : static_cast<double>(speakerio::kAcpiTimerHz);
    ASSERT_EQ(CompileSong(*src, *code, rate, rate).result, 0);
    RecordingSpeaker speaker;
    Engine engine(*code, speaker, {rate, 400, !c.counting});
    engine.KeepShown(true);
    // A speaker that makes no samples is heard as it plays: the rows heard once a call has begun
    // are what the grid shows while it sounds.
    std::vector<std::string> engineGrid;
    Grid shown;
    speaker.onToneCall = [&] {
        for (const ShownTick& t : engine.TakeHeard(INT64_MAX))
            shown[static_cast<std::size_t>(t.channel)] = t.cells;
        engineGrid.push_back(Text(shown));
    };
    for (int y = 0; !engine.ended(); ++y) {
        // Yield y comes before call y: what the window's user did there, the engine is told
        // between the calls.
        if (y == c.lengthAtYield) engine.SetLength(100);
        if (y == c.stopAtYield) engine.RequestStop();
        if (engine.calls() > 500) engine.RequestStop();
        engine.Advance(1);
    }

    ASSERT_GT(w.link.toneCalls.size(), 0u);
    ASSERT_EQ(speaker.toneCalls.size(), w.link.toneCalls.size());
    for (std::size_t i = 0; i < speaker.toneCalls.size(); ++i) {
        const ToneRecord& e = speaker.toneCalls[i];
        const auto& f = w.link.toneCalls[i];
        EXPECT_EQ(e.period, f.period) << "call " << i;
        EXPECT_EQ(e.onCount, f.onCount) << "call " << i;
        EXPECT_EQ(e.offCount, f.offCount) << "call " << i;
        EXPECT_EQ(e.loopCount, f.loopCount) << "call " << i;
        EXPECT_EQ(e.thresholdScale, f.thresholdScale) << "call " << i;
        EXPECT_EQ(e.timerRate, f.timerRate) << "call " << i;
        EXPECT_EQ(e.useHighResTimer, f.useHighResTimer) << "call " << i;
    }
    ASSERT_EQ(speaker.portWrites.size(), w.link.portWrites.size());
    for (std::size_t i = 0; i < speaker.portWrites.size(); ++i) {
        EXPECT_EQ(speaker.portWrites[i].port, w.link.portWrites[i].port) << "write " << i;
        EXPECT_EQ(speaker.portWrites[i].value, w.link.portWrites[i].value) << "write " << i;
        EXPECT_EQ(speaker.portWrites[i].toneCallsBefore, w.link.portWrites[i].toneCallsBefore)
            << "write " << i;
    }
    EXPECT_EQ(engineGrid, windowGrid);
    EXPECT_EQ(engine.calls(), static_cast<std::int64_t>(w.link.toneCalls.size()));
}

INSTANTIATE_TEST_SUITE_P(Songs, EngineAsWindow, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace zirpa::playback
