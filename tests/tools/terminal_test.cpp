// What a terminal shows: the progress bar and the grid within its width, whatever it is, and
// the bar at 100% only when the render is complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "help.h"
#include "terminal.h"

namespace {

using zirpa::ControlId;
using zirpa::ControlName;
using zirpa::cli::GridDisplay;
using zirpa::cli::ProgressBar;

TEST(Terminal, TheProgressBarFitsEveryWidth) {
    for (int width : {20, 30, 40, 60, 80, 200}) {
        SCOPED_TRACE(width);
        for (double done : {0.0, 61.5, 184.9}) {
            const std::string line = ProgressBar::Line(done, 185.0, 612.0, width);
            EXPECT_LT(static_cast<int>(line.size()), width) << line;  // the last column would wrap
            EXPECT_NE(line.find('%'), std::string::npos) << line;
        }
    }
    // What is left out first: the speed, then the times; the bar stays.
    EXPECT_NE(ProgressBar::Line(60, 180, 612, 80).find("612x realtime"), std::string::npos);
    const std::string narrow = ProgressBar::Line(60, 180, 612, 40);
    EXPECT_EQ(narrow.find("realtime"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("1:00 / 3:00"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("[#"), std::string::npos) << narrow;
}

TEST(Terminal, AWidthFromTheEnvironmentCountsOnlyWhenItIsAWholePositiveNumber) {
    // Not a terminal: the width comes from COLUMNS, or stays 80.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const struct {
        const char* columns;
        int width;
    } cases[] = {{"132", 132}, {"20", 20},  {"0", 80},   {"-40", 80},         {"", 80},
                 {"100x", 80}, {" 90", 80}, {"+90", 80}, {"99999999999", 80}, {"0x50", 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("COLUMNS=\"") + c.columns + "\"");
        setenv("COLUMNS", c.columns, 1);
        EXPECT_EQ(zirpa::cli::ShapeOf(file).width, c.width);
    }
    unsetenv("COLUMNS");
    EXPECT_EQ(zirpa::cli::ShapeOf(file).width, 80);
    std::fclose(file);
}

TEST(Terminal, OnlyACompleteRenderReads100PerCent) {
    // A render of 32.9 s whose last sample is a hair before the planned end still is complete.
    EXPECT_EQ(ProgressBar::Line(32.9, 32.9, 0, 80).substr(0, 4), "100%");
    EXPECT_EQ(ProgressBar::Line(32.899999, 32.9, 0, 80).substr(0, 4), " 99%");
    EXPECT_EQ(ProgressBar::Line(0, 32.9, 0, 80).substr(0, 4), "  0%");
}

TEST(Terminal, TheGridFitsNarrowTerminalsAndOneLine) {
    GridDisplay grid(stderr);
    grid.SetLabel({ControlName::k_key, 0}, "C#");
    grid.SetLabel({ControlName::l_len, 0}, "16");
    grid.SetLabel({ControlName::o_oct, 0}, "4");
    grid.SetLabel({ControlName::d_dyu, 0}, "3");
    grid.SetLabel({ControlName::e_eve, 0}, "131070");
    for (int width : {30, 40, 80}) {
        SCOPED_TRACE(width);
        const auto rows = grid.Rows(width);
        ASSERT_EQ(rows.size(), 4u);
        for (const std::string& row : rows)
            EXPECT_LT(static_cast<int>(row.size()), width) << row;
        // The channels are numbered as the window's grid numbers them, and nothing is cut at 30.
        EXPECT_NE(rows[1].find(" 1 "), std::string::npos) << rows[1];
        EXPECT_NE(rows[1].find("131070"), std::string::npos) << rows[1];
        EXPECT_NE(rows[3].find("3"), std::string::npos) << rows[3];
    }
    const std::string one = grid.OneLine(200);
    EXPECT_NE(one.find("1: C# 4 16 @131070"), std::string::npos) << one;
    EXPECT_LT(grid.OneLine(30).size(), 30u);
}

TEST(Terminal, WrappedTextKeepsItsWordsWithinTheWidth) {
    const std::string text = "Time the notes by counting loops of the tone routine, N x 100 of them a second";
    const std::string wrapped = zirpa::cli::Wrapped(text, 24, 24, 50);
    std::string joined;
    std::size_t start = 0;
    while (start < wrapped.size()) {
        const std::size_t end = wrapped.find('\n', start);
        const std::string line = wrapped.substr(start, end - start);
        EXPECT_LE(line.size(), 50u) << line;
        EXPECT_EQ(line.substr(0, 24), std::string(24, ' '));
        joined += (joined.empty() ? "" : " ") + line.substr(24);
        start = end + 1;
    }
    EXPECT_EQ(joined, text);
}

}  // namespace
