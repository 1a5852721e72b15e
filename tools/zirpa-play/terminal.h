// What the command-line player shows on a terminal while it works: a progress bar for a
// render, the window's grid for live playback. Both fit the terminal's width; a terminal that
// cannot move its cursor (TERM=dumb) gets them on one line redrawn from its start. On a pipe
// both stay silent.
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
// whether it moves its cursor (not when TERM is unset or "dumb").
struct TerminalShape {
    int width = 80;
    bool cursor = true;
};
TerminalShape ShapeOf(std::FILE* stream);

using playback::Duration;
using playback::PreciseDuration;

// "working out where the song ends: 1:23:45 of sound followed", shown on a terminal once that
// takes longer than a second, redrawn at most ten times a second, and cleared when done.
class PlanProgress {
public:
    explicit PlanProgress(std::FILE* out, bool shown = true);
    void Update(double followed_s);
    void Finish();

private:
    std::FILE* out_;
    bool terminal_;
    TerminalShape shape_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    std::size_t drawn_ = 0;  // columns of the last line drawn
};

// "  42% [########............]  1:15 / 3:00   612x realtime", redrawn in place at most ten
// times a second; what does not fit the width is left out, the speed first.
class ProgressBar {
public:
    ProgressBar(std::FILE* out, double total_s);
    void Update(double done_s);
    // Draws the final state (100% when the render is complete) and ends the line.
    void Finish(double done_s, bool complete);

    // The line for done_s of total_s at `speed` x realtime (0: not yet known), within width.
    static std::string Line(double done_s, double total_s, double speed, int width);

private:
    void Draw(double done_s, double fraction);
    std::FILE* out_;
    double total_s_;
    TerminalShape shape_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool drawn_ = false;
    std::size_t drawnColumns_ = 0;
};

// The grid of the window, one row per channel (numbered 1 to 3, as the window's grid numbers
// them): key, length, octave, duty, tick. Updated in place at most 25 times a second.
class GridDisplay {
public:
    explicit GridDisplay(std::FILE* out);
    void SetLabel(ControlId label, std::string_view text);
    void Refresh();
    // Draws the last state and leaves the cursor below it.
    void Finish();

    // The grid's lines for a terminal `width` columns wide.
    std::vector<std::string> Rows(int width) const;
    // The grid as one line (for a terminal that cannot move its cursor).
    std::string OneLine(int width) const;

private:
    void Draw();
    std::FILE* out_;
    TerminalShape shape_;
    std::string cells_[3][5];
    bool drawn_ = false, dirty_ = true;
    std::size_t drawnColumns_ = 0;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace zirpa::cli
