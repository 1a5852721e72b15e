// Whole numbers as they come from outside the program (the command line, the environment): the
// whole text in base 10, nothing before or after it, read with std::from_chars (no locale, no
// leading blanks or '+', no silent saturation).
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace zirpa::cli {

// The number that `text` spells, or nullopt when it is empty, holds anything but an optional
// '-' and digits, or lies outside T's range.
template <class T>
std::optional<T> WholeNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace zirpa::cli
