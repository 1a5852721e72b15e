#include "terminal.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cmath>

namespace zirpa::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string MinutesSeconds(double s) {
    const long whole = static_cast<long>(std::max(0.0, s));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", whole / 60, whole % 60);
    return buf;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

std::string Duration(double seconds) {
    const long long whole = static_cast<long long>(std::max(0.0, seconds));
    const long long days = whole / 86400, h = whole / 3600 % 24, m = whole / 60 % 60, s = whole % 60;
    char buf[64];
    if (days > 0) std::snprintf(buf, sizeof buf, "%lld day%s %lld:%02lld:%02lld", days, days == 1 ? "" : "s", h, m, s);
    else if (h > 0) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    return buf;
}

PlanProgress::PlanProgress(std::FILE* out)
    : out_(out), terminal_(IsTerminal(out)), start_(Clock::now()), lastDraw_(start_) {}

void PlanProgress::Update(double followed_s) {
    if (!terminal_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    std::fprintf(out_, "\r\x1b[2Kworking out where the song ends: %s of sound followed", Duration(followed_s).c_str());
    std::fflush(out_);
    drawn_ = true;
}

void PlanProgress::Finish() {
    if (!drawn_) return;
    std::fputs("\r\x1b[2K", out_);
    std::fflush(out_);
}

ProgressBar::ProgressBar(std::FILE* out, double total_s)
    : out_(out), total_s_(total_s), start_(Clock::now()), lastDraw_(start_) {}

void ProgressBar::Update(double done_s) {
    const auto now = Clock::now();
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    Draw(done_s);
}

void ProgressBar::Finish(double done_s) {
    Draw(done_s);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ProgressBar::Draw(double done_s) {
    constexpr int kWidth = 30;
    const double fraction = total_s_ > 0 ? std::clamp(done_s / total_s_, 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(std::lround(fraction * kWidth));
    const double wall = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(out_, "\r%4d%% [%s] %s / %s", static_cast<int>(fraction * 100), bar.c_str(),
                 MinutesSeconds(done_s).c_str(), MinutesSeconds(total_s_).c_str());
    if (wall > 0.05) std::fprintf(out_, "  %6.0fx realtime", done_s / wall);
    std::fflush(out_);
    drawn_ = true;
}

GridDisplay::GridDisplay(std::FILE* out) : out_(out) {
    for (int c = 0; c < 3; ++c) {
        cells_[c][0] = std::to_string(c + 1);
        for (int k = 1; k < 5; ++k)
            cells_[c][k] = "0";
    }
}

void GridDisplay::SetLabel(ControlId label, std::string_view text) {
    // The grid's label arrays in the order of its columns.
    static constexpr ControlName kColumns[5] = {ControlName::k_key, ControlName::l_len, ControlName::o_oct,
                                                ControlName::d_dyu, ControlName::e_eve};
    const auto found = std::find(std::begin(kColumns), std::end(kColumns), label.name);
    if (found == std::end(kColumns)) return;
    const auto column = found - std::begin(kColumns);
    if (label.index < 0 || label.index > 2) return;
    cells_[label.index][column] = text;
    dirty_ = true;
}

void GridDisplay::Refresh() {
    const auto now = Clock::now();
    if (!dirty_ || (drawn_ && now - lastDraw_ < std::chrono::milliseconds(40))) return;
    lastDraw_ = now;
    Draw();
}

void GridDisplay::Finish() {
    if (dirty_ || !drawn_) Draw();
}

void GridDisplay::Draw() {
    if (drawn_) std::fputs("\x1b[4A", out_);  // back to the header line
    std::fputs("\r\x1b[2K     key  length  octave  duty  tick\n", out_);
    for (int c = 0; c < 3; ++c)
        std::fprintf(out_, "\r\x1b[2K  %d  %-4s %6s  %6s  %4s  %s\n", c, cells_[c][0].c_str(),
                     cells_[c][1].c_str(), cells_[c][2].c_str(), cells_[c][3].c_str(), cells_[c][4].c_str());
    std::fflush(out_);
    drawn_ = true;
    dirty_ = false;
}

}  // namespace zirpa::cli
