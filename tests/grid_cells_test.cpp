// What the grid shows for a channel's tick: the tick's own texts, tick 0 as it is, and a blank
// row where the channel has no event to show (never the parked tick of a channel the song
// lacks, 65536).
#include <string>
#include <vector>

#include "player/grid_cells.h"
#include "support/song_fixture.h"

namespace zirpa::testing {
namespace {

using GridCellsTest = SongTest;

std::string Row(const GridCells& c) {
    return c.key + "|" + c.length + "|" + c.octave + "|" + c.duty + "|" + c.tick;
}

TEST_F(GridCellsTest, ShowsTheTickOrABlankRowWhereThereIsNoEvent) {
    struct Case {
        const char* name;
        std::vector<std::string> song;
        int channel;
        std::int32_t tick;
        std::uint8_t offCount;
        std::string row;
    } cases[] = {
        {"a note", {"##", "C  4 16", "END"}, 0, 1, 3, "C|16|4|3|1"},
        {"a parked note: its own texts, duty 0", {"##", "D  5 8", "OFF"}, 0, 2, 0, "D|8|5|0|2"},
        {"a parked control tick is an event", {"##", "Q  3 1", "OFF"}, 0, 1, 0, "Q|1|3|0|1"},
        {"tick 0 before the first pass", {"##", "C  4 16", "END"}, 1, 0, 0, "|0|0|0|0"},
        {"tick 0 holding a \".\"", {"##", ".", "C  4 16", "END"}, 0, 0, 1, ".|0|0|1|0"},
        // A channel the file lacks: 65536 empty ticks, then an "OFF" at 65537; the channel parks
        // on 65536.
        {"the parked tick of a missing channel", {"##", "C  4 16", "END"}, 1, 65536, 0, "||||"},
        {"the parked tick of a channel without an end", {"##", "C  4 16"}, 0, 65536, 0, "||||"},
        {"an empty line", {"##", "", "OFF"}, 0, 1, 0, "||||"},
        {"before tick 0", {"##", "C  4 16", "END"}, 0, -5, 0, "||||"},
        {"past the last tick", {"##", "C  4 16", "END"}, 0, kCodeTicks, 0, "||||"},
        {"no such channel", {"##", "C  4 16", "END"}, 3, 1, 1, "||||"},
    };
    for (const Case& c : cases) {
        code = std::make_unique<IntermediateTable>();
        src = std::make_unique<SourceTable>();
        ASSERT_TRUE(Read(c.song).completed) << c.name;
        Compile();
        EXPECT_EQ(Row(GridCellsFor(*code, c.channel, c.tick, c.offCount)), c.row) << c.name;
        EXPECT_EQ(NoEventToShow(*code, c.channel, c.tick), c.row == "||||") << c.name;
    }
}

// A bad command in the song shows its bytes as the message box does; a position above 32767
// is shown in full.
TEST_F(GridCellsTest, KeysAreEscapedAndTicksShownInFull) {
    Code(2, 40000).key = MmlKey("\x01G");
    Code(2, 40000).len = -3;
    EXPECT_EQ(Row(GridCellsFor(*code, 2, 40000, 255)), "\\x01G|-3|0|255|40000");
}

}  // namespace
}  // namespace zirpa::testing
