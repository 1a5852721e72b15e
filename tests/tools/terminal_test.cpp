// What a terminal shows: the progress bar and the grid within its width, whatever it is, and
// the bar at 100% only when the render is complete; in plain mode, lines written once each.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "help.h"
#include "terminal.h"

namespace {

using zirpa::ControlId;
using zirpa::ControlName;
using zirpa::cli::GridDisplay;
using zirpa::cli::ProgressBar;
using zirpa::cli::TerminalShape;

// What was written to `file` from its start.
std::string Written(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

void SetRow(GridDisplay& grid, int channel, const char* key, const char* len, const char* oct,
            const char* duty, const char* tick) {
    grid.SetLabel({ControlName::k_key, channel}, key);
    grid.SetLabel({ControlName::l_len, channel}, len);
    grid.SetLabel({ControlName::o_oct, channel}, oct);
    grid.SetLabel({ControlName::d_dyu, channel}, duty);
    grid.SetLabel({ControlName::e_eve, channel}, tick);
}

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
    GridDisplay grid(stderr, {});
    SetRow(grid, 0, "C#", "16", "4", "3", "131070");
    SetRow(grid, 2, "", "", "", "", "");  // a channel with no event to show
    for (int width : {30, 40, 80}) {
        SCOPED_TRACE(width);
        const auto rows = grid.Rows(width);
        ASSERT_EQ(rows.size(), 4u);
        for (const std::string& row : rows)
            EXPECT_LT(static_cast<int>(row.size()), width) << row;
        // The channels are numbered as the window's grid numbers them, and nothing is cut at 30.
        EXPECT_NE(rows[1].find(" 1 "), std::string::npos) << rows[1];
        EXPECT_NE(rows[1].find("131070"), std::string::npos) << rows[1];
        // Channel 3's cells are empty: its number and nothing else.
        EXPECT_EQ(rows[3].find_first_not_of(' '), rows[3].find('3')) << rows[3];
        EXPECT_EQ(rows[3].find_last_not_of(' '), rows[3].find('3')) << rows[3];
    }
    EXPECT_EQ(grid.PlainLine(), "1: C# 4 16 tick 131070; 2: - 0 0 tick 0; 3:");
}

// A line written below the grid (a message of --watch) stays whole: the grid after it is a new
// one below it, not the old one drawn four lines up, over the message.
TEST(Terminal, TheGridGoesOnBelowAMessage) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    GridDisplay grid(out, {80, false});
    SetRow(grid, 0, "C", "4", "4", "1", "1");
    grid.Finish();
    SetRow(grid, 0, "D", "4", "4", "1", "2");
    grid.Finish();  // drawn over itself
    std::fputs("zirpa-play: song.mml changed at line 2\n", out);
    grid.Interrupted();
    SetRow(grid, 0, "E", "4", "4", "1", "3");
    grid.Finish();
    const std::string text = Written(out);
    const std::size_t message = text.find("changed at line 2\n");
    ASSERT_NE(message, std::string::npos);
    EXPECT_NE(text.find("\x1b[4A"), std::string::npos);                   // the second drawing
    EXPECT_EQ(text.find("\x1b[4A", message), std::string::npos) << text;  // none after the message
    EXPECT_NE(text.find("  E ", message), std::string::npos) << text;
    std::fclose(out);
}

TEST(Terminal, PlainModeIsForTermDumbOrWhenAskedFor) {
    const char* before = std::getenv("TERM");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    const struct {
        const char* term;  // nullptr: unset
        bool asked, plain;
    } cases[] = {
        {"xterm-256color", false, false},
        {"xterm-256color", true, true},
        {"dumb", false, true},
        {"", false, true},
        {nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + (c.asked ? " --plain" : ""));
        if (c.term)
            setenv("TERM", c.term, 1);
        else
            unsetenv("TERM");
        EXPECT_EQ(zirpa::cli::ShapeOf(stderr, c.asked).plain, c.plain);
    }
    if (saved)
        setenv("TERM", saved->c_str(), 1);
    else
        unsetenv("TERM");
}

// Plain mode, for a screen reader: whole lines only, never a carriage return or an escape
// sequence; the grid a line per change, a state written once; a render that is over quickly says
// only its end.
TEST(Terminal, PlainModeWritesEachLineOnce) {
    const auto plainText = [](const std::string& text) {
        return text.find_first_of("\r\x1b") == std::string::npos && !text.empty() && text.back() == '\n';
    };
    {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        GridDisplay grid(out, {.width = 30, .plain = true});
        SetRow(grid, 0, "C", "4", "4", "0", "1");
        grid.Refresh();  // the first state at once
        grid.Refresh();  // nothing changed: nothing to tell
        SetRow(grid, 0, "D", "4", "4", "0", "2");
        grid.Refresh();  // within a second of the last line: told later, with what follows
        SetRow(grid, 0, "E", "4", "4", "0", "3");
        grid.Finish();
        const std::string text = Written(out);
        EXPECT_TRUE(plainText(text)) << text;
        // Not cut to the width: a screen reader does not wrap.
        EXPECT_EQ(text,
                  "1: C 4 4 tick 1; 2: - 0 0 tick 0; 3: - 0 0 tick 0\n"
                  "1: E 4 4 tick 3; 2: - 0 0 tick 0; 3: - 0 0 tick 0\n");
        std::fclose(out);
    }
    {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ProgressBar bar(out, 32.9, {.width = 80, .plain = true});
        bar.Update(0.0);
        bar.Update(16.0);
        bar.Finish(32.9, true);
        const std::string text = Written(out);
        EXPECT_TRUE(plainText(text)) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
        EXPECT_EQ(text.rfind("100%, 0:32 of 0:32", 0), 0u) << text;
        std::fclose(out);
    }
    {
        // The same in place, for contrast: redrawn from the line's start.
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ProgressBar bar(out, 32.9, {.width = 80, .plain = false});
        bar.Update(0.0);
        bar.Finish(32.9, true);
        EXPECT_FALSE(plainText(Written(out)));
        std::fclose(out);
    }
    EXPECT_EQ(ProgressBar::PlainLine(60, 180, 612), "33%, 1:00 of 3:00, 612x realtime");
    EXPECT_EQ(ProgressBar::PlainLine(0, 180, 0), "0%, 0:00 of 3:00");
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
