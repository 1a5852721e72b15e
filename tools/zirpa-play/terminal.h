// What the command-line player shows on a terminal while it works: a progress bar for a
// render, the window's grid for live playback. On a pipe both stay silent.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "player/toolkit.h"

namespace zirpa::cli {

bool IsTerminal(std::FILE* stream);

// A length of sound as "1:05" (minutes and seconds), "2:03:04" or "3 days 4:05:06".
std::string Duration(double seconds);

// "working out where the song ends: 1:23:45 of sound followed", shown on a terminal once that
// takes longer than a second, redrawn at most ten times a second, and cleared when done.
class PlanProgress {
public:
    explicit PlanProgress(std::FILE* out);
    void Update(double followed_s);
    void Finish();

private:
    std::FILE* out_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool drawn_ = false;
};

// "  42% [########............]  1:15 / 3:00   612x realtime", redrawn in place at most ten
// times a second.
class ProgressBar {
public:
    ProgressBar(std::FILE* out, double total_s);
    void Update(double done_s);
    // Draws the final state and ends the line.
    void Finish(double done_s);

private:
    void Draw(double done_s);
    std::FILE* out_;
    double total_s_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool drawn_ = false;
};

// The grid of the window, one row per channel: key, length, octave, duty, tick. Updated in
// place at most 25 times a second.
class GridDisplay {
public:
    explicit GridDisplay(std::FILE* out);
    void SetLabel(ControlId label, std::string_view text);
    void Refresh();
    // Draws the last state and leaves the cursor below it.
    void Finish();

private:
    void Draw();
    std::FILE* out_;
    std::string cells_[3][5];
    bool drawn_ = false, dirty_ = true;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace zirpa::cli
