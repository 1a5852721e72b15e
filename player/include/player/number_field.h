// Decimal number fields of the text files: blanks before and after allowed, an optional sign,
// and a fractional part rounded to a whole number, a half to the even neighbour. No other
// notation (no exponent, no hexadecimal) is a number. Independent of the C locale.
#pragma once

#include <cstdint>
#include <string_view>

namespace zirpa {

enum class FieldError {
    kNone,
    kEmpty,       // the field is empty or holds only blanks
    kNotANumber,  // anything but [sign] digits [. digits] between the blanks
    kOutOfRange,  // the rounded value lies outside [min, max]
};

struct FieldValue {
    std::int32_t value = 0;
    FieldError error = FieldError::kNone;
    bool ok() const { return error == FieldError::kNone; }
};

// Reads text as a decimal number rounded half to even and checks it against [min, max].
FieldValue ParseNumberField(std::string_view text, std::int32_t min, std::int32_t max);

}  // namespace zirpa
