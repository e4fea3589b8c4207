/*
 * Pins down how loosely typed values are read, stored, converted and written as text. JSON text is
 * parsed into values held in lists and in maps that keep insertion order, and those values convert
 * to concrete types or to nothing when they don't fit. The number and date helpers follow the same
 * pattern: unreadable input gives an empty result and not a guess.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/utils/DateTimeExtensions.h"
#include "foundation/utils/InvariantText.h"
#include "foundation/utils/Value.h"

using namespace ZephyrUtils;

TEST(Json, ParsesIntoTypedValuesKeepingKeyOrder) {
    const auto v = Json::Parse(R"({"b":1,"a":1.5,"s":"x","t":true,"n":null,"l":[1,"2"],"m":{"k":-3},
                                  "big":18446744073709551615,"e":1e3})");
    ASSERT_TRUE(v && v->IsMap());
    const ValueMap& m = *v->AsMap();
    std::vector<std::string> keys;
    for (const auto& [k, _] : m) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "s", "t", "n", "l", "m", "big", "e"}));
    EXPECT_EQ(*m.Find("b")->AsInt(), 1);
    EXPECT_EQ(*m.Find("a")->AsDouble(), 1.5);
    EXPECT_TRUE(m.Find("n")->IsNull());
    EXPECT_EQ(m.Find("l")->AsList()->size(), 2u);
    EXPECT_EQ(*m.Find("m")->AsMap()->Find("k")->AsInt(), -3);
    // This number is 2^64 - 1, beyond a signed 64-bit integer, so it is kept as a double.
    EXPECT_TRUE(m.Find("big")->IsDouble());
    // An exponent makes a number a double even when its value, here 1000, is whole.
    EXPECT_TRUE(m.Find("e")->IsDouble());
    // The first 12 characters end just before the ".5" of 1.5, so the check covers key order and
    // the integer form without depending on how the fraction is written.
    EXPECT_EQ(Json::Serialize(*v).substr(0, 12), R"({"b":1,"a":1)");
}

TEST(Json, RefusesGarbageAndHostileNesting) {
    // Covers cut-off input, text after the end, number forms JSON forbids, a number too large for
    // a double, lone surrogate halves, bytes that are not valid UTF-8 and a raw tab inside a
    // string.
    for (const char* text : {"",
                             "not json",
                             "{\"a\":",
                             "{\"a\":1}}",
                             "[1,2",
                             "\xff\xfe",
                             "01",
                             "1.",
                             "-",
                             "+1",
                             ".5",
                             "1e",
                             "1e999",
                             "[1,]",
                             "{\"a\" 1}",
                             "\"\\ud800\"",
                             "\"\\udc00\"",
                             "\"\xc0\xaf\"" /* overlong */,
                             "\"\xed\xa0\x80\"" /* surrogate */,
                             "\"a\tb\"",
                             "tru",
                             "nul",
                             "[1] x"}) {
        // A fresh string for each text, so a message left by an earlier failure cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(Json::Parse(text, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    // What is accepted comes out as written: escapes decoded, numbers as the JSON says.
    const auto accepted =
        Json::Parse(R"(["\u00e9\ud83d\ude00\/", -0, 1e-400, -9223372036854775808, 9223372036854775808])");
    ASSERT_TRUE(accepted && accepted->IsList());
    const ValueList& l = *accepted->AsList();
    // The two escapes d83d and de00 form one character, U+1F600, which takes four bytes in UTF-8.
    EXPECT_EQ(*l[0].AsString(), "\xc3\xa9\xf0\x9f\x98\x80/");
    // A minus zero is read as an integer, where the sign has no meaning.
    EXPECT_EQ(*l[1].AsInt(), 0);
    EXPECT_EQ(*l[2].AsDouble(), 0.0) << "too small for a double reads as 0";
    // The lowest 64-bit integer has no positive counterpart, so it would be lost if the digits
    // were read first as a positive integer and then negated.
    EXPECT_EQ(*l[3].AsInt(), INT64_MIN);
    EXPECT_EQ(*l[4].AsDouble(), 9223372036854775808.0) << "past int64: a double";
    // Nesting this deep has to come back as an ordinary failure and must not exhaust the stack,
    // while a depth of 100 is accepted.
    std::string deep(100000, '[');
    EXPECT_FALSE(Json::Parse(deep));
    EXPECT_TRUE(Json::Parse(std::string(100, '[') + std::string(100, ']')));
}

TEST(ValueMap, LargeMapsKeepOrderReplaceInPlaceAndSurviveCopiesAndRemovals) {
    ValueMap m;
    for (int i = 0; i < 40; ++i) m.Set("k" + std::to_string(i), Value(i));
    m.Set("k3", Value("three"));  // replaced where it stands
    ASSERT_TRUE(m.Remove("k0"));
    EXPECT_FALSE(m.Remove("k0"));
    // The copy must not depend on its source: the lookups below run after the source has been
    // cleared.
    ValueMap copy = m;
    m.Clear();
    EXPECT_FALSE(m.Has("k1"));
    // Of 40 keys one was removed, and setting k3 again added none.
    ASSERT_EQ(copy.Size(), 39u);
    EXPECT_EQ(copy.begin()->first, "k1");
    EXPECT_EQ(*copy.Find("k3")->AsString(), "three");
    EXPECT_EQ(*copy.Find("k39")->AsInt(), 39);
    EXPECT_EQ(copy.Find("k0"), nullptr);
    // Removes k1 to k31, which leaves the eight keys k32 to k39 still findable and in order.
    for (int i = 1; i < 32; ++i) ASSERT_TRUE(copy.Remove("k" + std::to_string(i)));  // back below the index
    EXPECT_EQ(*copy.Find("k35")->AsInt(), 35);
    EXPECT_EQ(copy.begin()->first, "k32");
    // A parsed reply: a repeated key keeps its first place and takes its last value.
    std::string text = "{";
    // Writes a0 to a999, and the line after repeats a5. The size therefore stays 1000, and a5
    // stays at position 5.
    for (int i = 0; i < 1000; ++i) text += "\"a" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += R"("a5":"again"})";
    const auto parsed = Json::Parse(text);
    ASSERT_TRUE(parsed && parsed->IsMap());
    EXPECT_EQ(parsed->AsMap()->Size(), 1000u);
    EXPECT_EQ(*parsed->AsMap()->Find("a5")->AsString(), "again");
    EXPECT_EQ(std::next(parsed->AsMap()->begin(), 5)->first, "a5");
}

TEST(Value, TextFormsAndConversions) {
    EXPECT_EQ(Value("s").ToText(), "s");
    EXPECT_EQ(Value(int64_t{-12}).ToText(), "-12");
    EXPECT_EQ(Value(1.5).ToText(), "1.5");
    // A whole double is written without a fraction, so its text does not tell it from an integer.
    EXPECT_EQ(Value(1.0).ToText(), "1");
    EXPECT_EQ(Value(0.1).ToText(), "0.1");
    EXPECT_EQ(Value(1e20).ToText(), "1E+20");
    EXPECT_EQ(Value(true).ToText(), "True");
    // A list has no text form and gives an empty string.
    EXPECT_EQ(Value(ValueList{}).ToText(), "");

    EXPECT_EQ(ConvertValue<int32_t>(Value("2")), 2);
    EXPECT_EQ(ConvertValue<int32_t>(Value("x")), std::nullopt);
    // Exact halves go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4.
    EXPECT_EQ(ConvertValue<int32_t>(Value(2.5)), 2);  // halves to even
    EXPECT_EQ(ConvertValue<int32_t>(Value(3.5)), 4);
    // 2^40 does not fit in 32 bits, and the result is empty instead of cut down.
    EXPECT_EQ(ConvertValue<int32_t>(Value(int64_t{1} << 40)), std::nullopt);
    EXPECT_EQ(ConvertValue<int32_t>(Value(true)), 1);
    EXPECT_EQ(ConvertValue<float>(Value("1.25")), 1.25f);
    EXPECT_EQ(ConvertValue<float>(Value(1e300)), std::nullopt) << "out of a float's range";
    EXPECT_EQ(ConvertValue<bool>(Value(int64_t{0})), false);
    EXPECT_EQ(ConvertValue<bool>(Value(" TRUE ")), true);
    EXPECT_EQ(ConvertValue<std::string>(Value(int64_t{7})), "7");
    // Null converts to nothing even for a string, so it stays distinct from empty text.
    EXPECT_EQ(ConvertValue<std::string>(Value()), std::nullopt);
}

TEST(InvariantText, ParsesOnlyPlainInvariantNumbers) {
    EXPECT_EQ(InvariantText::ParseInt32(" 12 "), 12);
    EXPECT_EQ(InvariantText::ParseInt32("+7"), 7);
    // A fraction is refused here, although converting a double value above rounds it.
    EXPECT_EQ(InvariantText::ParseInt32("1.5"), std::nullopt);
    // One more than the largest 32-bit integer.
    EXPECT_EQ(InvariantText::ParseInt32("2147483648"), std::nullopt);
    // The comma is neither a decimal point nor a thousands separator, whatever the machine's
    // locale.
    EXPECT_EQ(InvariantText::ParseDouble("1,5"), std::nullopt);
    EXPECT_EQ(InvariantText::ParseDouble("1E+20"), 1e20);
    EXPECT_EQ(InvariantText::ParseFloat(" 1.4 "), 1.4f);
    EXPECT_EQ(InvariantText::ParseBool("fAlSe"), false);
    // Text must spell the word, although an integer value converts to a bool by being zero or not.
    EXPECT_EQ(InvariantText::ParseBool("1"), std::nullopt);
    EXPECT_EQ(InvariantText::FormatFloat(1.2f), "1.2");
    EXPECT_EQ(InvariantText::FormatFloat(10.0f), "10");
    EXPECT_EQ(InvariantText::FormatDouble(0.00001), "1E-05");
    EXPECT_EQ(InvariantText::FormatDouble(-0.25), "-0.25");
}

TEST(DateTimeExtensions, UnixTimestamps) {
    using Platform::DateTime;
    // Zero and negative timestamps stand for "no date" and give the minimum date, not 1970.
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int32_t{0}), DateTime::MinValue());
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int32_t{-5}), DateTime::MinValue());
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int64_t{0}), DateTime::MinValue());
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int32_t{1}), DateTime::FromParts(1970, 1, 1, 0, 0, 1));
    // The argument's type picks the unit: 32-bit values are seconds, 64-bit values milliseconds.
    // Passing seconds as int64_t would give a date a thousand times too close to 1970.
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int64_t{1000}),
              DateTimeExtensions::FromUnixTimestamp(int32_t{1}));
    // The last three digits, 123, are milliseconds, which the ISO text leaves out.
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int64_t{1797582600123}).ToIso8601(),
              "2026-12-18T08:30:00Z");
    // A timestamp beyond the range of dates is held at the maximum and does not overflow.
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(INT64_MAX), DateTime::MaxValue());
}

TEST(DateTime, LongDateEnGbAndRobustReading) {
    using Platform::DateTime;
    EXPECT_EQ(DateTime::FromParts(2026, 12, 18, 23, 59).ToLongDateEnGb(), "18 December 2026");
    // Writing pads the day to two digits, while the table below shows that reading takes "8" as
    // well.
    EXPECT_EQ(DateTime::FromParts(2026, 3, 8).ToLongDateEnGb(), "08 March 2026");
    const DateTime day = DateTime::FromParts(2026, 12, 18);
    // Reading ignores case, outer spaces and a leading weekday. Slashed dates put the month first,
    // an impossible day is refused and not carried into March, and text after the date spoils it.
    struct Case {
        const char* text;
        std::optional<DateTime> expected;
    } cases[] = {
        {"18 December 2026", day},
        {"8 March 2026", DateTime::FromParts(2026, 3, 8)},
        {" 18 december 2026 ", day},
        {"Friday, 18 December 2026", day},
        {"18 Dec 2026", day},
        {"2026-12-18", day},
        {"2026-12-18T09:30:00Z", DateTime::FromParts(2026, 12, 18, 9, 30)},
        {"12/18/2026 09:30:05", DateTime::FromParts(2026, 12, 18, 9, 30, 5)},
        {"31 February 2026", std::nullopt},
        {"18 Decembre 2026", std::nullopt},
        {"18.12.2026", std::nullopt},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"18 December 2026 trailing", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DateTime::Parse(c.text), c.expected) << c.text;
}
