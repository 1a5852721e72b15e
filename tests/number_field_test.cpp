/*
 * Checks how ParseNumberField turns the text of a field into a whole number within given limits,
 * or into the reason it can't. One table holds the inputs with their expected outcomes, and
 * CheckAll runs the whole of it. The first test does so in the locale the process already has. The
 * second repeats it under another locale, so the same rows must give the same results both times.
 */
#include "player/number_field.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace zirpa {
namespace {

struct Case {
    const char* text;
    std::int32_t min, max;
    FieldError error;
    // Counts only in rows that expect kNone; the 0 in the other rows is never compared.
    std::int32_t value;
};

// Both limits are inclusive: 32767 is accepted and 32768 is out of range.
constexpr std::int32_t kS16Min = -32768, kS16Max = 32767;

// Two halves at the edges show the order of steps: "32767.5" goes to the even 32768 and is
// refused, while "-32768.5" goes to the even -32768 and still fits.
const Case kCases[] = {
    {"120", kS16Min, kS16Max, FieldError::kNone, 120},
    {"  120", kS16Min, kS16Max, FieldError::kNone, 120},
    {"20  ", kS16Min, kS16Max, FieldError::kNone, 20},
    {" +5 ", kS16Min, kS16Max, FieldError::kNone, 5},
    {"-7", kS16Min, kS16Max, FieldError::kNone, -7},
    {"007", 0, 255, FieldError::kNone, 7},
    // Fractions round to a whole number, a half to the even neighbour.
    {"2.5", kS16Min, kS16Max, FieldError::kNone, 2},
    {"3.5", kS16Min, kS16Max, FieldError::kNone, 4},
    {"-2.5", kS16Min, kS16Max, FieldError::kNone, -2},
    {"-3.5", kS16Min, kS16Max, FieldError::kNone, -4},
    {"0.5", 0, 255, FieldError::kNone, 0},
    {"2.50001", kS16Min, kS16Max, FieldError::kNone, 3},
    {"2.4", kS16Min, kS16Max, FieldError::kNone, 2},
    {"2.6", kS16Min, kS16Max, FieldError::kNone, 3},
    {".5", 0, 255, FieldError::kNone, 0},
    {".6", 0, 255, FieldError::kNone, 1},
    {"5.", 0, 255, FieldError::kNone, 5},
    {"-0", 0, 255, FieldError::kNone, 0},
    {"-0.4", 0, 255, FieldError::kNone, 0},
    // Range limits apply to the rounded value.
    {"32767", kS16Min, kS16Max, FieldError::kNone, 32767},
    {"-32768", kS16Min, kS16Max, FieldError::kNone, -32768},
    {"32768", kS16Min, kS16Max, FieldError::kOutOfRange, 0},
    {"-32769", kS16Min, kS16Max, FieldError::kOutOfRange, 0},
    {"32767.5", kS16Min, kS16Max, FieldError::kOutOfRange, 0},
    {"-32768.5", kS16Min, kS16Max, FieldError::kNone, -32768},
    {"255", 0, 255, FieldError::kNone, 255},
    {"256", 0, 255, FieldError::kOutOfRange, 0},
    {"-1", 0, 255, FieldError::kOutOfRange, 0},
    {"99999999999999999999", kS16Min, kS16Max, FieldError::kOutOfRange, 0},
    // Empty, blanks only, and everything that is not a plain decimal number.
    {"", 0, 255, FieldError::kEmpty, 0},
    {"   ", 0, 255, FieldError::kEmpty, 0},
    {"1 2", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {"- 5", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {"1e2", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {"&H10", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {"0x10", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {"1,5", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {".", 0, 255, FieldError::kNotANumber, 0},
    {"+", 0, 255, FieldError::kNotANumber, 0},
    {"--1", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {"1.2.3", kS16Min, kS16Max, FieldError::kNotANumber, 0},
    {"\t4", 0, 255, FieldError::kNotANumber, 0},
    {"PO", kS16Min, kS16Max, FieldError::kNotANumber, 0},
};

void CheckAll() {
    for (const Case& c : kCases) {
        const FieldValue got = ParseNumberField(c.text, c.min, c.max);
        // EXPECT rather than ASSERT, so one bad row doesn't hide those after it; the text is
        // printed because every row fails at this same line.
        EXPECT_EQ(got.error, c.error) << "text=\"" << c.text << "\"";
        if (c.error == FieldError::kNone) {
            EXPECT_EQ(got.value, c.value) << "text=\"" << c.text << "\"";
        }
    }
}

TEST(NumberField, ReadsDecimalFieldsRoundingHalfToEven) {
    CheckAll();
}

// A locale with a decimal comma must change nothing.
TEST(NumberField, IgnoresTheUsersLocale) {
    // Copied into a string, because later setlocale calls may overwrite the buffer that the
    // returned pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "");
    // setlocale returns null and changes nothing if the German locale isn't installed; the numeric
    // locale then comes from the environment.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "");
    CheckAll();
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace zirpa
