/*
 * Turns the text of a number field into a 32-bit integer within inclusive bounds, or into value 0
 * with an error kind. Surrounding blanks go first, then one optional sign; the rest is split at
 * the first point, and both parts are checked before any arithmetic, so the later loops meet
 * digits only.
 */
#include "player/number_field.h"

namespace zirpa {
namespace {

bool IsBlank(char c) {
    return c == ' ';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

FieldValue ParseNumberField(std::string_view text, std::int32_t min, std::int32_t max) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (text.empty()) return {0, FieldError::kEmpty};

    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // One side of the point may be missing: "5." and ".5" pass, while "." or a lone sign fails
    // here.
    if (whole.empty() && fraction.empty()) return {0, FieldError::kNotANumber};
    for (char c : whole)
        if (!IsDigit(c)) return {0, FieldError::kNotANumber};
    for (char c : fraction)
        if (!IsDigit(c)) return {0, FieldError::kNotANumber};

    // Magnitude, saturated well above every range a field can have.
    constexpr std::int64_t kSaturate = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    for (char c : whole) {
        magnitude = magnitude * 10 + (c - '0');
        // Clamping at each digit keeps the next multiplication by ten inside 64 bits, however long
        // the text is.
        if (magnitude > kSaturate) magnitude = kSaturate;
    }
    // Round half to even, decided on the exact decimal digits.
    if (!fraction.empty()) {
        const char first = fraction.front();
        bool beyondHalf = false;
        for (char c : fraction.substr(1))
            if (c != '0') beyondHalf = true;
        // Thus 2.5 gives 2, 3.5 gives 4 and 2.501 gives 3.
        if (first > '5' || (first == '5' && (beyondHalf || magnitude % 2 == 1))) ++magnitude;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The rounded value is tested: with a maximum of 10, 10.5 passes as 10 and 10.6 fails as 11.
    if (value < min || value > max) return {0, FieldError::kOutOfRange};
    return {static_cast<std::int32_t>(value), FieldError::kNone};
}

}  // namespace zirpa
