#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numbers/ScientificFloat.h"
#include "platform/core/Random.h"

using namespace ZephyrNumbers;

namespace {

constexpr int IntMax = std::numeric_limits<int>::max();
constexpr int IntMin = std::numeric_limits<int>::min();

/// Mantissa and exponent exactly (floats compared bit for bit, not approximately).
void ExpectParts(const ScientificFloat& v, float prefix, int power) {
    EXPECT_EQ(v.Prefix(), prefix) << v.ToString();
    EXPECT_EQ(v.Power(), power) << v.ToString();
}

/// A number stored exactly as given, past normalising.
ScientificFloat Raw(float prefix, int power) {
    ScientificFloat v(1.0f, 0);
    v.SetPrefix(prefix);
    v.SetPower(power);
    return v;
}

TEST(ScientificFloat, ConstructorNormalises) {
    struct Case {
        float prefix;
        int power;
        float expectedPrefix;
        int expectedPower;
    };
    const Case cases[] = {
        {150.0f, 0, 1.5f, 2},
        {0.05f, 3, 5.0f, 1},
        {-0.5f, 0, -5.0f, -1},
        {0.0f, 7, 0.0f, 0},
        {-0.0f, 7, 0.0f, 0},
        {9.999999f, 4, 9.999999f, 4},
        {-2500.0f, -3, -2.5f, 0},
        {1.0f, IntMax, 1.0f, IntMax},
        {10.0f, IntMax, 1.0f, IntMin},  // exponents wrap like 32-bit integers
        {71 * std::numeric_limits<float>::denorm_min(), 6, 1.0142858f, -37},  // subnormal: still below 10
    };
    for (const Case& c : cases)
        ExpectParts(ScientificFloat(c.prefix, c.power), c.expectedPrefix, c.expectedPower);
}

TEST(ScientificFloat, ConstructorRejectsMantissaScaledBelowOne) {
    // log10(99.99999) rounds up to 2 in single precision, so the mantissa becomes 0.9999999.
    for (float prefix : {99.99999f, -99.99999f, 999.99994f}) {
        try {
            ScientificFloat v(prefix, 0);
            ADD_FAILURE() << "no error for " << prefix;
        } catch (const ArgumentError& e) {
            EXPECT_STREQ(e.what(), "Prefix of a scientific expression should be higher than 1!");
        }
    }
}

TEST(ScientificFloat, AdditionAndSubtraction) {
    ExpectParts(ScientificFloat(9.5f) + ScientificFloat(0.5f), 1.0f, 1);
    ExpectParts(ScientificFloat(-3.0f, 5) + ScientificFloat(2.0f, 1), -2.9998f, 5);
    ExpectParts(ScientificFloat(2.0f, 3) - ScientificFloat(2.0f, 3), 0.0f, 0);
    ExpectParts(ScientificFloat(1.0f) - ScientificFloat(5.0f, 40), -5.0f, 40);
    // 25 decades apart the sum is still computed: the smaller exponent's scale 10^25 is one
    // ulp below 1e25 in single precision, which the double logarithm puts in decade 24.
    ExpectParts(ScientificFloat(1.0f, 5) + ScientificFloat(1.0f, -20), 9.999999f, 4);
}

TEST(ScientificFloat, ThirtyDecadeShortcutReturnsAnOperandItself) {
    const ScientificFloat big(5.0f, 40), one(1.0f, 0);
    EXPECT_TRUE((big + one).SameObject(big));
    EXPECT_TRUE((one + big).SameObject(big));
    EXPECT_TRUE((big - one).SameObject(big));
    const ScientificFloat negated = one - big;  // a < b: a new, negated b
    EXPECT_FALSE(negated.SameObject(big));

    // Exactly 30 decades apart still adds; 31 apart does not.
    const ScientificFloat thirty(1.0f, 30);
    const ScientificFloat sum30 = thirty + one;
    EXPECT_FALSE(sum30.SameObject(thirty));
    ExpectParts(sum30, 1.0f, 30);
    const ScientificFloat thirtyOne(1.0f, 31);
    EXPECT_TRUE((thirtyOne + one).SameObject(thirtyOne));

    // The exponent-first ordering decides which operand wins: zero beats a tiny value.
    const ScientificFloat zero = ScientificFloat::Zero();
    EXPECT_TRUE((zero + ScientificFloat(2.0f, -40)).SameObject(zero));
    // Distances are measured without 32-bit overflow.
    const ScientificFloat max = ScientificFloat::MaxValue(), min = ScientificFloat::MinValue();
    EXPECT_TRUE((max + min).SameObject(max));
}

TEST(ScientificFloat, MultiplicationDivisionRemainder) {
    ExpectParts(ScientificFloat(2.0f, 3) * ScientificFloat(5.0f, 4), 1.0f, 8);
    ExpectParts(ScientificFloat(7) * ScientificFloat(6), 4.2f, 1);
    ExpectParts(ScientificFloat::Zero() * ScientificFloat(5.0f, 4), 0.0f, 0);
    ExpectParts(ScientificFloat(1) / ScientificFloat(3), 3.3333333f, -1);
    ExpectParts(ScientificFloat(-6.0f, 10) / ScientificFloat(2.0f, 4), -3.0f, 6);
    ExpectParts(ScientificFloat::Zero() / ScientificFloat::Zero(), 0.0f, 0);
    // The largest dividend exponent over a negative divisor exponent stays at the top.
    ExpectParts(ScientificFloat::MaxValue() / ScientificFloat(2.0f, -5), 4.999995f, IntMax);

    // Only the quotient's mantissa is truncated: 100 / 7 = 1.43e1 -> 1e1, 100 - 70 = 30.
    ExpectParts(ScientificFloat(100) % ScientificFloat(7), 3.0f, 1);
    // A quotient below one counts as zero: the dividend is the remainder.
    ExpectParts(ScientificFloat(0.5f) % ScientificFloat(2), 5.0f, -1);

    EXPECT_THROW(ScientificFloat(1) / ScientificFloat::Zero(), DivideByZeroError);
    EXPECT_THROW(ScientificFloat(7) % ScientificFloat::Zero(), DivideByZeroError);
}

TEST(ScientificFloat, OrderingDecidesByExponentFirst) {
    const ScientificFloat zero = ScientificFloat::Zero();
    EXPECT_TRUE(zero > ScientificFloat(5.0f, -1));
    EXPECT_TRUE(ScientificFloat(-3.0f, 5) > ScientificFloat(2.0f, 1));
    EXPECT_TRUE(ScientificFloat(2.0f, 1) < ScientificFloat(-3.0f, 5));
    EXPECT_TRUE(ScientificFloat(2.0f, 3) > ScientificFloat(-2.0f, 3));
    EXPECT_TRUE(ScientificFloat::MinValue() < zero);
    EXPECT_TRUE(ScientificFloat(2.0f, 3) >= ScientificFloat(2.0f, 3));
    EXPECT_TRUE(ScientificFloat(2.0f, 3) <= ScientificFloat(2.0f, 3));
    EXPECT_FALSE(ScientificFloat(2.0f, 3) < ScientificFloat(2.0f, 3));

    EXPECT_EQ(zero, Raw(0.0f, 7));  // zero mantissas are equal whatever the exponents
    EXPECT_NE(ScientificFloat(2.0f, 3), ScientificFloat(2.0f, 4));
    const ScientificFloat nan = Raw(std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_EQ(nan, nan);          // the very same object
    EXPECT_NE(nan, nan.Clone());  // equal parts, but NaN differs from itself

    const ScientificFloat a(3.0f, 2), b(3.0f, 1);
    EXPECT_TRUE(ScientificFloat::Max(a, b).SameObject(a));
    EXPECT_TRUE(ScientificFloat::Min(a, b).SameObject(b));
    const ScientificFloat same = a.Clone();
    EXPECT_TRUE(ScientificFloat::Max(a, same).SameObject(same));  // not greater: b
    EXPECT_TRUE(ScientificFloat::Min(a, same).SameObject(a));
}

TEST(ScientificFloat, SharedNumberAndPropertyChanged) {
    ScientificFloat a(1.5f, 2);
    ScientificFloat alias = a;
    int changes = 0;
    a.PropertyChanged().Subscribe([&] { ++changes; });
    alias.SetPrefix(1.5f);  // same value: no event
    alias.SetPower(2);
    EXPECT_EQ(changes, 0);
    alias.SetPrefix(20.0f);  // stored as given
    alias.SetPower(-1);
    EXPECT_EQ(changes, 2);
    ExpectParts(a, 20.0f, -1);

    ScientificFloat copy = a.Clone();
    copy.SetPrefix(3.0f);
    EXPECT_EQ(a.Prefix(), 20.0f);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(ScientificFloat::Zero().SameObject(ScientificFloat::Zero()));  // new object each time
}

TEST(ScientificFloat, ConversionsFromBuiltInTypes) {
    struct Case {
        const char* name;
        ScientificFloat value;
        float prefix;
        int power;
    };
    const Case cases[] = {
        // Integers go through the exact decimal form: halves round away from zero.
        {"int 12345665", ScientificFloat(12345665), 1.234567f, 7},
        {"int -7", ScientificFloat(-7), -7.0f, 0},
        {"uint64 max", ScientificFloat(std::numeric_limits<uint64_t>::max()), 1.844674f, 19},
        {"decimal 123.45", ScientificFloat(Decimal::FromScaled(12345, 2)), 1.2345f, 2},
        {"decimal 99999995", ScientificFloat(Decimal(99999995)), 1.0f, 8},
        // Binary floating point: correctly rounded, halves to the even digit.
        {"float 1234568.5", ScientificFloat(1234568.5f), 1.234568f, 6},
        {"float 1234567.5", ScientificFloat(1234567.5f), 1.234568f, 6},
        {"float 0.02", ScientificFloat(0.02f), 2.0f, -2},
        {"double 1e-300", ScientificFloat(1e-300), 1.0f, -300},
        {"double -2.5e15", ScientificFloat(-2.5e15), -2.5f, 15},
        {"float smallest subnormal", ScientificFloat(std::numeric_limits<float>::denorm_min()), 0.0f, 0},
        {"double smallest subnormal", ScientificFloat(std::numeric_limits<double>::denorm_min()), 0.0f, 0},
        {"float two subnormals", ScientificFloat(2 * std::numeric_limits<float>::denorm_min()), 2.802597f,
         -45},
        {"decimal zero", ScientificFloat(Decimal()), 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectParts(c.value, c.prefix, c.power);
    }
    EXPECT_THROW(ScientificFloat{std::numeric_limits<float>::quiet_NaN()}, IndexError);
    EXPECT_THROW(Extensions::Scientify(std::numeric_limits<double>::infinity()), IndexError);
}

TEST(ScientificFloat, ConversionsToBuiltInTypes) {
    EXPECT_EQ(static_cast<double>(ScientificFloat(1.5f, 10)), 1.5e10);
    EXPECT_EQ(Extensions::ToDouble(ScientificFloat(1.0f, 400)), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Extensions::ToDouble(ScientificFloat(1.0f, -400)), 0.0);
    EXPECT_EQ(static_cast<uint64_t>(ScientificFloat(1.2345f, 4)), 12345u);
    EXPECT_EQ(static_cast<uint64_t>(ScientificFloat(-2.5f, 0)), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(static_cast<uint64_t>(ScientificFloat(1.0f, 30)), std::numeric_limits<uint64_t>::max());
}

TEST(ScientificFloat, RoundAndFloorChangeTheNumberItself) {
    ScientificFloat v(1.25f, 1);
    int changes = 0;
    v.PropertyChanged().Subscribe([&] { ++changes; });
    const ScientificFloat r = Extensions::Round(v, 5);  // m = min(5, 1): 12.5 -> 12 (even)
    EXPECT_TRUE(r.SameObject(v));
    ExpectParts(v, 1.2f, 1);
    EXPECT_EQ(changes, 1);

    struct Case {
        float prefix;
        int power, digits;
        bool floor;
        float expected;
    };
    const Case cases[] = {
        {1.25f, 8, 1, false, 1.2f},          {1.35f, 8, 1, false, 1.4f},
        {9.96f, 1, 1, false, 10.0f},  // not renormalised
        {1.7f, 0, 3, false, 2.0f},           {1.29f, -2, 1, true, 1.2f},
        {-1.25f, 1, 1, true, -13.0f * 0.1f},  // floor(-12.5) × 10^-1, in single precision
        {1.5f, 100, 50, false, 1.5f},         // scaled past the float range: already whole, unchanged
        {1.5f, IntMin, 2, false, 1.5f},
    };
    for (const Case& c : cases) {
        ScientificFloat x(c.prefix, c.power);
        c.floor ? Extensions::FloorToInt(x, c.digits) : Extensions::Round(x, c.digits);
        EXPECT_EQ(x.Prefix(), c.expected) << c.prefix << "e" << c.power << " to " << c.digits;
        EXPECT_EQ(x.Power(), c.power);
    }
}

TEST(ScientificFloat, RandomScalesWithinTheRange) {
    Platform::Random::InitState(7);
    const ScientificFloat base(1.0f, 6);
    for (int i = 0; i < 200; ++i) {
        const double v = Extensions::ToDouble(Extensions::Random(base, 0.1f, 0.2f));
        EXPECT_GE(v, 0.9e6 * (1 - 1e-6));
        EXPECT_LE(v, 1.2e6 * (1 + 1e-6));
    }
}

}  // namespace
