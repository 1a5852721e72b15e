// What the command-line player shows on a terminal while it works: a progress bar for a
// render, the window's grid for live playback. Both fit the terminal's width and are redrawn in
// place. In plain mode (--plain, or a terminal that cannot move its cursor: TERM unset or
// "dumb") they come as lines of their own instead, each written once and never redrawn, few
// enough for a screen reader to say them all. On a pipe both stay silent.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "playback/durations.h"
#include "player/toolkit.h"

namespace zirpa::cli {

bool IsTerminal(std::FILE* stream);

// What a terminal can show: its width in columns (from the terminal, else COLUMNS, else 80) and
// whether it gets plain lines: when `plain` asks for them, or when the terminal cannot move its
// cursor (TERM unset, empty or "dumb").
struct TerminalShape {
    int width = 80;
    bool plain = false;
};
TerminalShape ShapeOf(std::FILE* stream, bool plain = false);

// How often plain mode writes a line at most: the grid's (its changes in between are told
// together, in the line of the state then), and a render's progress or the search for where the
// song ends.
inline constexpr std::chrono::milliseconds kPlainGridEvery{1000};
inline constexpr std::chrono::milliseconds kPlainProgressEvery{5000};

using playback::Duration;
using playback::PreciseDuration;

// "working out where the song ends: 1:23:45 of sound followed", shown on a terminal once that
// takes longer than a second, redrawn at most ten times a second, and cleared when done; in
// plain mode a line of its own then and every kPlainProgressEvery, left as it is.
class PlanProgress {
public:
    PlanProgress(std::FILE* out, bool shown, bool plain);
    void Update(double followed_s);
    void Finish();

private:
    std::FILE* out_;
    bool terminal_;
    TerminalShape shape_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool drawn_ = false;
};

// "  42% [########............]  1:15 / 3:00   612x realtime", redrawn in place at most ten
// times a second; what does not fit the width is left out, the speed first. In plain mode
// "42%, 1:15 of 3:00, 612x realtime" on a line of its own every kPlainProgressEvery, and the
// last state when done.
class ProgressBar {
public:
    ProgressBar(std::FILE* out, double total_s, const TerminalShape& shape);
    void Update(double done_s);
    // Draws the final state (100% when the render is complete) and ends the line.
    void Finish(double done_s, bool complete);

    // The line for done_s of total_s at `speed` x realtime (0: not yet known), within width.
    static std::string Line(double done_s, double total_s, double speed, int width);
    // The same as a plain line: no bar, no width.
    static std::string PlainLine(double done_s, double total_s, double speed);

private:
    void Draw(double done_s, double fraction);
    std::FILE* out_;
    double total_s_;
    TerminalShape shape_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool drawn_ = false;
};

// The grid of the window, one row per channel (numbered 1 to 3, as the window's grid numbers
// them): key, length, octave, duty, tick; a channel with no event to show has its cells empty.
// Updated in place at most 100 times a second. In plain mode each change of the grid is a line
// of its own (PlainLine), at most one every kPlainGridEvery.
class GridDisplay {
public:
    GridDisplay(std::FILE* out, const TerminalShape& shape);
    void SetLabel(ControlId label, std::string_view text);
    void Refresh();
    // When a change that Refresh held back may be drawn; time_point::max() when none waits.
    std::chrono::steady_clock::time_point RedrawDue() const;
    // Draws the last state and leaves the cursor below it.
    void Finish();
    // Lines were written below the grid on the same terminal (a message of --watch): the next
    // drawing is a new grid below them, not the old one drawn over them.
    void Interrupted();

    // The grid's lines for a terminal `width` columns wide.
    std::vector<std::string> Rows(int width) const;
    // The grid as one line for plain mode: "1: C# 4 16 tick 12; 2: R 4 8 tick 9; 3:", each
    // channel's key (- for none), octave, length and tick, nothing after a channel with no
    // event to show.
    std::string PlainLine() const;

private:
    void Draw();
    std::FILE* out_;
    TerminalShape shape_;
    std::string cells_[3][5];
    bool drawn_ = false, dirty_ = true;
    std::string plainWritten_;  // the last plain line
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace zirpa::cli
