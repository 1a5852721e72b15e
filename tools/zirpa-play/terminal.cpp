/*
 * Shows work in progress as text: how far a dry run has got, how much of a render is done, and
 * what each channel is playing. A display either redraws in place with cursor codes or, in plain
 * mode, writes separate lines at longer intervals; the terminal's shape, found once, decides
 * which. New values are held back until enough time has passed since the last drawing, then
 * formatted and written in one go. The grid splits this up: setting a label only marks a change, a
 * refresh draws it when due, and the caller can ask when that will be. Finishing ignores the
 * intervals.
 */
#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "whole_number.h"

namespace zirpa::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string MinutesSeconds(double s) {
    const long whole = static_cast<long>(std::max(0.0, s));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", whole / 60, whole % 60);
    return buf;
}

// A width of 80 leaves 79 characters, and at least one is kept however small the width. The cut
// counts bytes, which suits the ASCII text drawn here.
std::string Fit(std::string line, int width) {
    const auto most = static_cast<std::size_t>(std::max(1, width - 1));  // the last column would wrap
    if (line.size() > most) line.resize(most);
    return line;
}

// Draws `line` over the one drawn before, on a terminal that moves its cursor.
void Redraw(std::FILE* out, const std::string& line) {
    // The carriage return and the erase code clear the old line first, so a shorter text leaves no
    // tail behind. With no newline to push the text out, the flush is what makes it appear.
    std::fputs(("\r\x1b[2K" + line).c_str(), out);
    std::fflush(out);
}

// Writes `line` on a line of its own, for plain mode.
void WriteLine(std::FILE* out, const std::string& line) {
    std::fputs((line + "\n").c_str(), out);
    std::fflush(out);
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

TerminalShape ShapeOf(std::FILE* stream, bool plain) {
    TerminalShape shape;
    winsize size{};
    // The call can succeed and still report 0 columns, so that case also falls back to COLUMNS. If
    // neither gives a width, the default of the shape stands.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        shape.width = size.ws_col;
    } else if (const char* columns = std::getenv("COLUMNS")) {
        // A width the environment gives that is not a whole number of columns is ignored.
        if (const std::optional<int> n = WholeNumber<int>(columns); n && *n > 0) shape.width = *n;
    }
    // Redrawing needs cursor codes, so a terminal type that is unset, empty or "dumb" forces plain
    // mode even if the caller did not ask for it.
    const char* term = std::getenv("TERM");
    shape.plain = plain || term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
    return shape;
}

// `lastDraw_` is set from `start_`, and members are initialised in the order of their declaration,
// so `start_` must stay declared before it.
PlanProgress::PlanProgress(std::FILE* out, bool shown, bool plain)
    : out_(out),
      terminal_(shown && IsTerminal(out)),
      shape_(ShapeOf(out, plain)),
      start_(Clock::now()),
      lastDraw_(start_) {}

void PlanProgress::Update(double followed_s) {
    if (!terminal_) return;
    const auto now = Clock::now();
    // A dry run that is over within a second shows nothing, which avoids a line that flashes up
    // and vanishes.
    if (now - start_ < std::chrono::seconds(1)) return;
    // The first line after that second is drawn at once; the interval applies only from the second
    // drawing on.
    if (drawn_ && now - lastDraw_ < (shape_.plain ? std::chrono::milliseconds(kPlainProgressEvery)
                                                  : std::chrono::milliseconds(100)))
        return;
    lastDraw_ = now;
    drawn_ = true;
    const std::string line =
        "working out where the song ends: " + Duration(followed_s) + " of sound followed";
    if (shape_.plain)
        WriteLine(out_, line);
    else
        Redraw(out_, Fit(line, shape_.width));
}

// Plain lines stay as they were written. Only a line drawn in place is erased, leaving the cursor
// at its start for whatever is printed next.
void PlanProgress::Finish() {
    if (!drawn_ || shape_.plain) return;
    Redraw(out_, "");
    std::fputc('\r', out_);
    std::fflush(out_);
}

ProgressBar::ProgressBar(std::FILE* out, double total_s, const TerminalShape& shape)
    : out_(out), total_s_(total_s), shape_(shape), start_(Clock::now()), lastDraw_(start_) {}

void ProgressBar::Update(double done_s) {
    const auto now = Clock::now();
    // Plain mode says nothing of a render that is over within kPlainProgressEvery but its end.
    if (shape_.plain ? now - lastDraw_ < kPlainProgressEvery
                     : drawn_ && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    // A total of 0 counts as done, which also avoids a division by zero. Sound beyond the total
    // stays at 100%.
    Draw(done_s, total_s_ > 0 ? std::clamp(done_s / total_s_, 0.0, 1.0) : 1.0);
}

// The last state is drawn whatever the interval says. An unfinished render is capped at 0.999,
// which rounds down to 99%, so 100% is kept for a complete one. The newline then leaves the bar on
// the screen.
void ProgressBar::Finish(double done_s, bool complete) {
    Draw(complete ? total_s_ : done_s, complete       ? 1.0
                                       : total_s_ > 0 ? std::clamp(done_s / total_s_, 0.0, 0.999)
                                                      : 0.0);
    if (!shape_.plain) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
}

std::string ProgressBar::Line(double done_s, double total_s, double speed, int width) {
    const double fraction = total_s > 0 ? std::clamp(done_s / total_s, 0.0, 1.0) : 1.0;
    char percent[8];
    // Whole per cent, rounded down: 100% only at the very end.
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(std::floor(fraction * 100.0 + 1e-9)));
    const std::string times = " " + MinutesSeconds(done_s) + " / " + MinutesSeconds(total_s);
    char realtime[32] = "";
    if (speed > 0) std::snprintf(realtime, sizeof realtime, "  %.0fx realtime", speed);
    const int room = std::max(1, width - 1);
    // The 3 stands for the space and the two brackets around the bar.
    const auto with = [&](bool showTimes, bool showSpeed) {
        return static_cast<int>(std::strlen(percent) + 3 + (showTimes ? times.size() : 0) +
                                (showSpeed ? std::strlen(realtime) : 0));
    };
    bool showTimes = true, showSpeed = speed > 0;
    constexpr int kMinBar = 10, kMaxBar = 30;
    // The speed goes first and the times second, until the bar has its 10 columns. At width 40
    // there is room for 39: with " 1:30 / 3:05" and "  12x realtime" the text takes 33, too much
    // beside a bar, so the speed is dropped; the remaining 19 leave a bar of 20.
    if (with(showTimes, showSpeed) + kMinBar > room) showSpeed = false;
    if (with(showTimes, showSpeed) + kMinBar > room) showTimes = false;
    const int bar = std::min(kMaxBar, room - with(showTimes, showSpeed));
    std::string line = percent;
    // On a very narrow terminal `bar` can be small or negative. Below 3 the brackets are left out
    // too, so the string sizes underneath never come from a negative number.
    if (bar >= 3) {
        // The bar rounds to the nearest cell while the percentage rounds down, so 0.99 of 30 cells
        // looks full beside "99%". The fraction is at most 1, so `filled` cannot exceed `bar`.
        const int filled = static_cast<int>(std::lround(fraction * bar));
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(bar - filled), '.') + "]";
    }
    if (showTimes) line += times;
    if (showSpeed) line += realtime;
    return Fit(line, width);
}

std::string ProgressBar::PlainLine(double done_s, double total_s, double speed) {
    const double fraction = total_s > 0 ? std::clamp(done_s / total_s, 0.0, 1.0) : 1.0;
    // The 1e-9 makes up for binary rounding: 0.29 times 100 comes out just under 29 and would
    // otherwise show as 28%.
    std::string line = std::to_string(static_cast<int>(std::floor(fraction * 100.0 + 1e-9))) + "%, " +
                       MinutesSeconds(done_s) + " of " + MinutesSeconds(total_s);
    if (speed > 0) {
        char realtime[32];
        std::snprintf(realtime, sizeof realtime, ", %.0fx realtime", speed);
        line += realtime;
    }
    return line;
}

void ProgressBar::Draw(double done_s, double fraction) {
    const double wall = std::chrono::duration<double>(Clock::now() - start_).count();
    // The speed is sound per second of real time: 30 seconds made in 2 gives 15x. In the first
    // 0.05 seconds the ratio would be wild, so it is 0, which both line formats take as "leave it
    // out".
    const double speed = wall > 0.05 ? done_s / wall : 0.0;
    if (shape_.plain)
        WriteLine(out_, PlainLine(fraction * total_s_, total_s_, speed));
    else
        Redraw(out_, Line(fraction * total_s_, total_s_, speed, shape_.width));
    drawn_ = true;
}

GridDisplay::GridDisplay(std::FILE* out, const TerminalShape& shape) : out_(out), shape_(shape) {
    // Until labels arrive, each channel has an empty key and "0" in its other four columns.
    for (auto& row : cells_) {
        row[0] = "";
        for (int k = 1; k < 5; ++k)
            row[k] = "0";
    }
}

void GridDisplay::SetLabel(ControlId label, std::string_view text) {
    // The grid's label arrays in the order of its columns.
    static constexpr ControlName kColumns[5] = {ControlName::k_key, ControlName::l_len, ControlName::o_oct,
                                                ControlName::d_dyu, ControlName::e_eve};
    // The position found here is the column in `cells_`, so the order of `kColumns` must match the
    // headings in Rows and the indexes in PlainLine. Labels outside the grid are ignored.
    const auto found = std::find(std::begin(kColumns), std::end(kColumns), label.name);
    if (found == std::end(kColumns)) return;
    const auto column = found - std::begin(kColumns);
    if (label.index < 0 || label.index > 2) return;
    cells_[label.index][column] = text;
    dirty_ = true;
}

// At most a hundred drawings a second, for songs of ticks shorter than that: a change is drawn
// within 10 ms of its tick being heard, well inside the 20 ms in which the grid must follow the
// sound (a change held back is drawn when RedrawDue says).
constexpr auto kDrawEvery = std::chrono::milliseconds(10);

void GridDisplay::Refresh() {
    const auto now = Clock::now();
    const auto every = shape_.plain ? kPlainGridEvery : kDrawEvery;
    // A change that comes too soon stays marked, so several quick ones end up in one drawing of
    // the latest values.
    if (!dirty_ || (drawn_ && now - lastDraw_ < every)) return;
    lastDraw_ = now;
    Draw();
}

// The furthest time point means that nothing waits to be drawn. The intervals must be those of
// Refresh, or a caller would wake too early and draw nothing, or too late.
Clock::time_point GridDisplay::RedrawDue() const {
    if (!dirty_) return Clock::time_point::max();
    if (!drawn_) return Clock::now();
    return lastDraw_ + (shape_.plain ? kPlainGridEvery : kDrawEvery);
}

// This draws a change still held back, and also a grid that was never drawn, so the final state is
// on the screen.
void GridDisplay::Finish() {
    if (dirty_ || !drawn_) Draw();
}

void GridDisplay::Interrupted() {
    if (shape_.plain) return;  // every line is written once anyway
    // With `drawn_` cleared, the next drawing starts on a fresh line instead of going up four
    // lines over other output, and it does not wait for the interval.
    drawn_ = false;
    dirty_ = true;
}

// The header and three channels make four rows, the number that Draw moves the cursor up by. Each
// is cut to the width because a wrapped row would take two lines and upset that count.
std::vector<std::string> GridDisplay::Rows(int width) const {
    std::vector<std::string> rows;
    char buf[160];
    const bool wide = width >= 40;
    rows.push_back(Fit(wide ? "  ch  key  length  octave  duty  tick" : "ch key   len oct duty tick", width));
    for (int c = 0; c < 3; ++c) {
        const auto& k = cells_[c];
        if (wide)
            std::snprintf(buf, sizeof buf, "  %2d  %-4s %6s  %6s  %4s  %s", c + 1, k[0].c_str(), k[1].c_str(),
                          k[2].c_str(), k[3].c_str(), k[4].c_str());
        else
            std::snprintf(buf, sizeof buf, "%2d %-4s %4s %3s %4s %s", c + 1, k[0].c_str(), k[1].c_str(),
                          k[2].c_str(), k[3].c_str(), k[4].c_str());
        rows.push_back(Fit(buf, width));
    }
    return rows;
}

std::string GridDisplay::PlainLine() const {
    std::string line;
    for (int c = 0; c < 3; ++c) {
        const auto& k = cells_[c];
        if (c > 0) line += "; ";
        line += std::to_string(c + 1) + ":";
        if (std::all_of(std::begin(k), std::end(k), [](const std::string& cell) { return cell.empty(); }))
            continue;  // no event to show
        // The order is key, octave, length and tick, with "-" for an empty key; the duty is left
        // out. A channel as first set up reads "1: - 0 0 tick 0".
        line += " " + (k[0].empty() ? "-" : k[0]) + " " + k[2] + " " + k[1] + " tick " + k[4];
    }
    return line;
}

void GridDisplay::Draw() {
    if (shape_.plain) {
        // One line for each change: a grid drawn again as it was says nothing new.
        if (std::string line = PlainLine(); line != plainWritten_) {
            WriteLine(out_, line);
            plainWritten_ = std::move(line);
        }
    } else {
        // Each row ends with a newline, so after a drawing the cursor stands just below the grid
        // and four lines up is the header. The first drawing has nothing to go back over.
        std::string text = drawn_ ? "\x1b[4A" : "";  // back to the header line
        for (const std::string& row : Rows(shape_.width))
            text += "\r\x1b[2K" + row + "\n";
        std::fputs(text.c_str(), out_);
        std::fflush(out_);
    }
    drawn_ = true;
    dirty_ = false;
}

}  // namespace zirpa::cli
