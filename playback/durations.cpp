/*
 * Formats seconds as clock-like text, cutting off what is finer than the last digit shown and
 * taking negative lengths as 0.
 */
#include "playback/durations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zirpa::playback {

// 3725.9 gives whole = 3725, so h = 1, m = 2, s = 5: "1:02:05".
std::string Duration(double seconds) {
    const long long whole = static_cast<long long>(std::max(0.0, seconds));
    const long long days = whole / 86400, h = whole / 3600 % 24, m = whole / 60 % 60, s = whole % 60;
    char buf[64];
    if (days > 0)
        std::snprintf(buf, sizeof buf, "%lld day%s %lld:%02lld:%02lld", days, days == 1 ? "" : "s", h, m, s);
    else if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    return buf;
}

std::string PreciseDuration(double seconds) {
    // The 1e-6 lifts a product that rounding left just under a whole tenth: 47.9999999 counts as
    // 48, "0:04.8".
    const double tenths = std::floor(std::max(0.0, seconds) * 10.0 + 1e-6);
    if (tenths >= 6000) return Duration(seconds);
    char buf[32];
    const long t = static_cast<long>(tenths);
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%ld", t / 600, t / 10 % 60, t % 10);
    return buf;
}

}  // namespace zirpa::playback
