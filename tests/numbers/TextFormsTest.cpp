/*
 * Checks how numbers become text and how text becomes numbers: short display forms with suffixes,
 * the exponent form and its parser, a parser for plain digit strings, and a formatter for
 * integers. Most tests walk a table of inputs and expected results, and many add the input to the
 * failure message. Mantissas are compared exactly, so a change in rounding by a single bit shows
 * up. The round trip ties both directions together by parsing what ToString has written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "numbers/KiloFormatter.h"
#include "numbers/ScientificFloat.h"
#include "platform/core/Random.h"

using namespace ZephyrNumbers;

namespace {

constexpr int IntMax = std::numeric_limits<int>::max();
constexpr int IntMin = std::numeric_limits<int>::min();

// Builds a number the constructor would not leave alone: it would turn 1234567 with exponent 0
// into 1.234567 with exponent 6, while the setters store both parts as given.
ScientificFloat Raw(float prefix, int power) {
    ScientificFloat v(1.0f, 0);
    v.SetPrefix(prefix);
    v.SetPower(power);
    return v;
}

// Stricter than ==, which takes -0 and +0 as equal, and it also lets a NaN match another with the
// same bits.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Beautify, DisplayTexts) {
    struct Case {
        float prefix;
        int power, decimals;
        const char* expected;
    };
    // The suffix follows from the exponent before rounding, which is why 9.99999e5 becomes 1000k
    // and not 1m. Rounding happens twice: 1.23456 first becomes 1.235 and then 1.24, where a
    // single rounding to two decimals would give 1.23.
    const Case cases[] = {
        // Below 10^3: whole numbers, halves to even, ',' groups.
        {9.99f, 2, 2, "999"},
        {2.5f, 0, 2, "2"},
        {3.5f, 0, 2, "4"},
        {1.25f, 1, 2, "12"},
        {4.0f, -1, 2, "0"},
        {5.0f, -1, 2, "0"},  // one half is a tie: even 0
        {6.0f, -1, 2, "1"},
        {-3.0f, -1, 2, "-0"},  // negative values that round to zero keep their sign
        {-2.5f, 2, 2, "-250"},
        {0.0f, 0, 2, "0"},
        // From 10^3: suffixed mantissa, at most n decimals, trailing zeros dropped.
        {1.25f, 4, 1, "12.5k"},
        {1.5f, 15, 2, "1.5aa"},
        {1.0f, 93, 2, "1ba"},
        {1.0f, 3, 2, "1k"},
        {1.5f, 3, 2, "1.5k"},
        {-1.5f, 3, 2, "-1.5k"},
        {1.2345f, 4, 0, "12k"},
        {1.2345f, 4, -3, "12k"},
        {1.2345f, 4, 5, "12.345k"},  // three decimals at most survive the first rounding
        {1.23456f, 9, 2, "1.24b"},   // 1.235 shown with two decimals rounds half away from zero
        {1.125f, 3, 2, "1.13k"},
        {1.0625f, 3, 3, "1.062k"},  // exact tie at the third decimal: to even
        {1.1875f, 3, 3, "1.188k"},
        {1.0625f, 3, 2, "1.06k"},
        {9.99999f, 5, 2, "1000k"},  // 999.999 shown with two decimals carries over
        {9.99999f, 5, 3, "999.999k"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Extensions::Beautify(ScientificFloat(c.prefix, c.power), c.decimals), c.expected)
            << c.prefix << "e" << c.power << " with " << c.decimals;
    }
    // Mantissas stored without normalising: groups below 10^3, raw digits above.
    EXPECT_EQ(Extensions::Beautify(Raw(1234567.0f, 0), 2), "1,234,567");
    // The exponent 2 is still below 3, so the value is written out whole: -1234.5 × 100 =
    // -123,450.
    EXPECT_EQ(Extensions::Beautify(Raw(-1234.5f, 2), 2), "-123,450");
    // Fifteen significant digits are kept and the rest of the 22 places are filled with zeros.
    EXPECT_EQ(Extensions::Beautify(Raw(1180591620717411303424.0f, 3), 2), "1180591620717410000000k");  // 2^70
    // The suffix depends on the exponent alone, so even NaN gets its k, while the infinity with
    // exponent 0 gets none.
    EXPECT_EQ(Extensions::Beautify(Raw(std::numeric_limits<float>::quiet_NaN(), 3), 2), "NaNk");
    EXPECT_EQ(Extensions::Beautify(Raw(-std::numeric_limits<float>::infinity(), 0), 2), "-Infinity");
}

TEST(Beautify, SuffixesByGroupOfThreeDecades) {
    struct Case {
        int power;
        const char* expected;
    };
    // From 10^15 on, the index is power / 3 - 5; its quotient by 26 gives the first letter and its
    // remainder the second. For 93 that is 31 - 5 = 26, so quotient 1 and remainder 0 make "ba".
    // For 2043 the index is 676, so the quotient 26 lands on the character after z.
    const Case cases[] = {
        {-5, ""},
        {0, ""},
        {2, ""},
        {3, "k"},
        {5, "k"},
        {6, "m"},
        {9, "b"},
        {12, "t"},
        {14, "t"},
        {15, "aa"},
        {18, "ab"},
        {90, "az"},
        {92, "az"},
        {93, "ba"},
        {2040, "zz"},
        {2042, "zz"},
        {2043, "{a"},  // no wrapping past z
        {4305537,
         "\xEF\xBF\xBD"
         "a"},                      // a lone surrogate code comes out as U+FFFD
        {IntMax, "\xE1\xAA\xA2l"},  // 97 + quotient kept to 16 bits: U+1AA2
    };
    for (const Case& c : cases) EXPECT_EQ(Extensions::PresentationPostFix(c.power), c.expected) << c.power;
    // Decades left over within a group go to the mantissa: 10^5 is 100 × 10^3.
    EXPECT_EQ(Extensions::Beautify(ScientificFloat(1.0f, 5), 2), "100k");
    EXPECT_EQ(Extensions::Beautify(ScientificFloat(1.0f, 14), 2), "100t");
    EXPECT_EQ(Extensions::Beautify(ScientificFloat(1.0f, 2043), 2), "1{a");
}

TEST(RoundTripText, ToStringForms) {
    struct Case {
        ScientificFloat value;
        const char* expected;
    };
    // The exponent is written with its sign even when it is zero, and a negative zero mantissa
    // keeps its minus.
    const Case cases[] = {
        {ScientificFloat(1.5f, 10), "1.5E+10"},
        {ScientificFloat(2.0f, -3), "2E-3"},
        {ScientificFloat::Zero(), "0E+0"},
        {ScientificFloat(1) / ScientificFloat(3), "3.3333333E-1"},
        {ScientificFloat(-9.999999f, IntMax), "-9.999999E+2147483647"},
        {ScientificFloat(1.0f, IntMin), "1E-2147483648"},
        {Raw(1.0e9f, 2), "1E+09E+2"},  // an unnormalised mantissa uses its own exponent form
        {Raw(0.0001f, 0), "0.0001E+0"},
        {Raw(-0.0f, 4), "-0E+4"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.ToString(), c.expected);
}

TEST(RoundTripText, ParseReadsWhatToStringWrites) {
    // The fixed seed makes a failure repeatable.
    Platform::Random::InitState(42);
    for (int i = 0; i < 20000; ++i) {
        const float mantissa = (Platform::Random::Value() * 9.0f + 1.0f) * (i % 2 ? -1.0f : 1.0f);
        // Keeping the low 32 bits of the random value lets exponents be negative as well as
        // positive, over the whole int range.
        const int power = static_cast<int>(static_cast<uint32_t>(Platform::Random::NextU64()));
        const ScientificFloat v(mantissa, power);
        const ScientificFloat back = Extensions::ParseScientificFloatString(v.ToString());
        // The comparison uses v's own parts, not the raw mantissa, because the constructor may
        // have normalised it. ASSERT stops at the first mismatch instead of reporting thousands.
        ASSERT_TRUE(SameBits(back.Prefix(), v.Prefix()) && back.Power() == v.Power()) << v.ToString();
    }
}

TEST(RoundTripText, ParseScientificFloatString) {
    struct Case {
        const char* text;
        float prefix;
        int power;
    };
    // The parsed parts go through normalising: "150e-2" gives 1.5 with exponent -2 + 2 = 0, and
    // "1,5e3" is read as 15e3, hence 1.5 with exponent 4. Text from a second e on is ignored.
    const Case cases[] = {
        {"1.5E+10", 1.5f, 10},     {"2E-3", 2.0f, -3},
        {"0E+0", 0.0f, 0},         {"0e17", 0.0f, 0},
        {"-0.5e1", -5.0f, -1 + 1}, {" 1.5 E +10 ", 1.5f, 10},
        {"1,5e3", 1.5f, 4},  // group separators are read (and ignored) before the point
        {"1.5E+10e7", 1.5f, 10},   {"150e-2", 1.5f, 0},
        {".5e0", 5.0f, -1},        {"1e-2147483648", 1.0f, IntMin},
    };
    for (const Case& c : cases) {
        const ScientificFloat v = Extensions::ParseScientificFloatString(c.text);
        EXPECT_EQ(v.Prefix(), c.prefix) << c.text;
        EXPECT_EQ(v.Power(), c.power) << c.text;
    }
    // A text without any exponent mark fails with a different error type than one whose mantissa
    // or exponent cannot be read.
    EXPECT_THROW(Extensions::ParseScientificFloatString("150"), IndexError);
    EXPECT_THROW(Extensions::ParseScientificFloatString(""), IndexError);
    for (const char* text :
         {"1.5e", "e5", "x1e5", "1.5e+", "1e5x", "1e 5 5", "- 1e5", "1.2.3e4", ",5e1", "1e5.0"})
        EXPECT_THROW(Extensions::ParseScientificFloatString(text), FormatError) << text;
    // One above the largest int; the smallest int, in the table above, is still accepted.
    EXPECT_THROW(Extensions::ParseScientificFloatString("1e2147483648"), OverflowError);
    // The text itself is well formed; the error comes from the constructor, whose scaling leaves a
    // mantissa of 0.9999999.
    EXPECT_THROW(Extensions::ParseScientificFloatString("99.99999e0"), ArgumentError);  // not caught
    const ScientificFloat nan = Extensions::ParseScientificFloatString("NaNE+1");
    EXPECT_TRUE(std::isnan(nan.Prefix()));
}

TEST(RoundTripText, MillionDigitAndGarbledTexts) {
    const std::string zeros(1000000, '0');
    const ScientificFloat one = Extensions::ParseScientificFloatString("1." + zeros + "1e5");
    EXPECT_EQ(one.Prefix(), 1.0f);
    EXPECT_EQ(one.Power(), 5);
    const ScientificFloat tiny = Extensions::ParseScientificFloatString("0." + zeros + "1e1000000");
    EXPECT_EQ(tiny.Prefix(), 0.0f);  // the exponent saturates, so the digits win
    EXPECT_NO_THROW(Extensions::ParseScientificFloatString("1" + zeros + "e0"));  // infinite mantissa
    // The value decides about overflow, not the length: a million zeros after the 1 overflow, but
    // in front of it they change nothing.
    EXPECT_THROW(Extensions::ParseScientificFloatString("1e1" + zeros), OverflowError);
    EXPECT_EQ(Extensions::ParseScientificFloatString("1e" + zeros + "1").Power(), 1);  // leading zeros
    EXPECT_THROW(Extensions::ParseScientificFloatString("1" + zeros + "x1e0"), FormatError);
    // The length 5 is passed because a plain C string would end at the NUL. The literal is split
    // so that the 2 is not read as part of the octal escape.
    EXPECT_THROW(Extensions::ParseScientificFloatString(std::string("1\0"
                                                                    "2e5",
                                                                    5)),
                 FormatError);
    // NULs at the end of the mantissa and of the exponent are skipped, so this reads as 25e1,
    // which is 2.5 with exponent 2.
    EXPECT_EQ(Extensions::ParseScientificFloatString(std::string("25\0\0e1\0", 7)).Power(),
              2);  // trailing NULs
}

TEST(DigitStringParser, KeepsSixDigitsAndTheLength) {
    struct Case {
        std::string text;
        float prefix;
        int power;
    };
    // The exponent is the length without the sign, minus one: ten digits give 9. The mantissa is
    // cut after six characters, not rounded, so a 1 followed by nines stays 1.99999. Characters
    // past the sixth still count towards the length, as "123456xyz" shows with 8.
    const Case cases[] = {
        {"1234567890", 123456.0f / 100000.0f, 9},
        {"12345", 1.2345f, 4},
        {"7", 7.0f, 0},
        {"0", 0.0f, 0},
        {"00", 0.0f, 0},
        {"-12345", -1.2345f, 4},
        {"123456xyz", 1.23456f, 8},  // only the first six characters are read
        {"1" + std::string(999999, '9'), 1.99999f, 999999},
        {"12a456", 0.0f, 0},  // unreadable: zero
        {"abc", 0.0f, 0},
        {"", 0.0f, 0},
        {"\xC3\xA9"
         "12345",
         0.0f, 0},
        {"1e5000", 0.0f, 0},  // reads as infinity: no mantissa
        {"NaN", 0.0f, 0},
    };
    for (const Case& c : cases) {
        const ScientificFloat v = Extensions::ParseScientificFloat(c.text);
        // Only the first 20 characters go into the message, as one case is a million characters
        // long.
        EXPECT_EQ(v.Prefix(), c.prefix) << c.text.substr(0, 20);
        EXPECT_EQ(v.Power(), c.power) << c.text.substr(0, 20);
    }
    // The length counts characters, not bytes.
    EXPECT_EQ(Extensions::ParseScientificFloat("123456\xC3\xA9\xF0\x9F\x98\x80").Power(), 8);
}

TEST(KiloFormatter, ShortTexts) {
    struct Case {
        int64_t value;
        const char* expected32;  // null: outside the 32-bit range
        const char* expected64;
    };
    // Below 10000 the number is written in full with a dot between groups; from there on it gets a
    // suffix and at most one decimal. T is the largest suffix, so bigger values just grow in front
    // of it. The smallest int64 matters because its magnitude does not fit into a positive int64.
    const Case cases[] = {
        {0, "0", "0"},
        {1000, "1.000", "1.000"},
        {9999, "9.999", "9.999"},
        {-9999, "-9.999", "-9.999"},
        {-500, "-500", "-500"},
        {10000, "10K", "10K"},
        {12345, "12.3K", "12.3K"},
        {999999, "999.9K", "999.9K"},
        {-25000, "-25K", "-25K"},
        {1000000, "1M", "1M"},
        {1050000, "1M", "1M"},  // the decimal is cut, not rounded
        {1099999, "1M", "1M"},
        {1100000, "1.1M", "1.1M"},
        {999999999, "999.9M", "999.9M"},
        {1000000000, "1B", "1B"},
        {2147483647, "2.1B", "2.1B"},
        {-2147483647 - 1, "-2.1B", "-2.1B"},
        {999999999999, nullptr, "999.9B"},
        {1000000000000, nullptr, "1T"},
        {5000000000000, nullptr, "5T"},
        {std::numeric_limits<int64_t>::max(), nullptr, "9223372T"},
        {std::numeric_limits<int64_t>::min(), nullptr, "-9223372T"},
    };
    for (const Case& c : cases) {
        // The cast selects the 32-bit overload, and the null check keeps values that would not fit
        // away from it.
        if (c.expected32) {
            EXPECT_EQ(KiloFormatter::KiloFormat(static_cast<int32_t>(c.value)), c.expected32) << c.value;
        }
        EXPECT_EQ(KiloFormatter::KiloFormat(c.value), c.expected64) << c.value;
    }
}

// The two edges may come in descending order, and with equal edges the result is that edge.
TEST(NumberExtensions, ClampTakesEdgesInEitherOrder) {
    EXPECT_EQ(NumberExtensions::Clamp(5.0f, 10.0f, 0.0f), 5.0f);
    EXPECT_EQ(NumberExtensions::Clamp(12.0f, 10.0f, 0.0f), 10.0f);
    EXPECT_EQ(NumberExtensions::Clamp(-1.0f, 10.0f, 0.0f), 0.0f);
    EXPECT_EQ(NumberExtensions::Clamp(-1.0f, 0.0f, 10.0f), 0.0f);
    EXPECT_EQ(NumberExtensions::Clamp(3.0f, 2.0f, 2.0f), 2.0f);
}

}  // namespace
