// Math value types and helpers: exact results where the engine depends on the
// bits (rounding, colour packing, timers, the fast sine's fixed points) and
// tolerances where only the approximation quality matters.
#include "core/LmMath.h"
#include "core/lmColour.h"
#include "core/lmMatrix2x2.h"
#include "core/lmRectangle.h"
#include "core/lmTime.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"
#include "core/lmVector4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The nearest float to pi lies slightly above it, so a sine taken here is not exactly zero and is
// checked with a tolerance.
constexpr float kPi = 3.14159265f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The do/while wrapper makes the two checks act as one statement, for example under an if without
// braces. The vector argument is evaluated twice, so it must have no side effects.
#define EXPECT_VEC2_NEAR(v, ex, ey, tol) \
    do {                                 \
        EXPECT_NEAR((v).x, (ex), (tol)); \
        EXPECT_NEAR((v).y, (ey), (tol)); \
    } while (0)

// ---------------------------------------------------------------- rounding

TEST(MathRounding, HalvesGoAwayFromZero) {
    struct Case { float in; float out; };
    // The 2.5 and 0.5 rows tell this rule apart from rounding halves to even, which would give 2
    // and 0. The negative rows tell it apart from floor(x + 0.5), which would turn -2.5 into -2.
    const Case cases[] = {
        {2.5f, 3.0f}, {-2.5f, -3.0f}, {0.5f, 1.0f}, {-0.5f, -1.0f}, {1.4f, 1.0f}, {-1.6f, -2.0f},
        {0.0f, 0.0f}, {7.0f, 7.0f}, {-7.0f, -7.0f},
        // x + 0.5 rounds up to 1 in single precision, so this rounds to 1.
        {0.49999997f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LmRoundf(c.in), c.out) << "in " << c.in;
    }
}

TEST(MathRounding, SmallNegativeGivesNegativeZero) {
    const float r = LmRoundf(-0.4f);
    // Negative zero compares equal to positive zero, so this line accepts either one; only the
    // sign bit check below tells them apart.
    EXPECT_EQ(r, 0.0f);
    EXPECT_TRUE(std::signbit(r));
    EXPECT_FALSE(std::signbit(LmRoundf(0.4f)));
}

TEST(MathRounding, MinMax) {
    EXPECT_EQ(minf(1.0f, -2.0f), -2.0f);
    EXPECT_EQ(maxf(1.0f, -2.0f), 1.0f);
    EXPECT_EQ(minf(3.0f, 3.0f), 3.0f);
    EXPECT_EQ(maxf(-0.5f, 4.0f), 4.0f);
}

// ---------------------------------------------------------------- fast sine

TEST(MathFastSine, FixedPoints) {
    EXPECT_EQ(lmFastSin(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(lmFastSin(kPi / 2), 1.0f);
    EXPECT_FLOAT_EQ(lmFastSin(-kPi / 2), -1.0f);
    EXPECT_NEAR(lmFastSin(kPi), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(lmFastCos(0.0f), 1.0f);
    EXPECT_NEAR(lmFastCos(kPi / 2), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(lmFastCos(kPi), -1.0f);
}

TEST(MathFastSine, TracksTheLibrarySineOverManyTurns) {
    float worst = 0.0f;
    // The step is not a simple fraction of a turn, so successive turns are sampled at different
    // phases. The range covers a little over six turns on each side of zero, about 5,800 samples,
    // which also exercises the reduction of large angles.
    for (float x = -40.0f; x <= 40.0f; x += 0.0137f) {
        worst = std::fmax(worst, std::fabs(lmFastSin(x) - std::sin(x)));
        worst = std::fmax(worst, std::fabs(lmFastCos(x) - std::cos(x)));
    }
    EXPECT_LT(worst, 0.0015f);
    EXPECT_GT(worst, 0.0f);  // it is an approximation, not the library call
}

TEST(MathFastSine, OddAndPeriodic) {
    for (float x : {0.3f, 1.0f, 2.2f, 3.0f}) {
        // Symmetry about zero must hold to the last bit, while the period check below needs a
        // tolerance because adding 2 * kPi already rounds x.
        EXPECT_EQ(lmFastSin(-x), -lmFastSin(x)) << x;
        EXPECT_NEAR(lmFastSin(x + 2 * kPi), lmFastSin(x), 1e-5f) << x;
    }
}

TEST(MathFastSine, HugeAndNonFiniteInputsDoNotTrap) {
    // 1e20 is beyond even a 64-bit integer, and 3e12 is beyond a 32-bit one, so a range reduction
    // that goes through an integer has to cope with both. The results need not be accurate, just
    // finite or within [-1, 1]; NaN must pass through as NaN.
    EXPECT_TRUE(std::isfinite(lmFastSin(1e20f)));
    EXPECT_LE(std::fabs(lmFastSin(-3e12f)), 1.0f);
    EXPECT_TRUE(std::isnan(lmFastSin(kNaN)));
}

// ---------------------------------------------------------------- lmVector2

TEST(MathVector2, OperatorsAreComponentWise) {
    // Small whole numbers and halves are exact in a float, so the results can be compared exactly.
    // The dot product is 3 * 2 - 4 * 8 = -26, and the squared distance is 1 + 144 = 145.
    const lmVector2 a(3.0f, -4.0f);
    const lmVector2 b(2.0f, 8.0f);
    EXPECT_EQ(a + b, lmVector2(5.0f, 4.0f));
    EXPECT_EQ(a - b, lmVector2(1.0f, -12.0f));
    EXPECT_EQ(a * b, lmVector2(6.0f, -32.0f));
    EXPECT_EQ(a / b, lmVector2(1.5f, -0.5f));
    EXPECT_EQ(a * 2.0f, lmVector2(6.0f, -8.0f));
    EXPECT_EQ(2.0f * a, lmVector2(6.0f, -8.0f));
    EXPECT_EQ(a / 2.0f, lmVector2(1.5f, -2.0f));
    EXPECT_EQ(LmDot(a, b), -26.0f);
    EXPECT_EQ(a.DistanceToSquared(b), 145.0f);
    EXPECT_EQ(a.GetLengthSquared(), 25.0f);
    EXPECT_EQ(a.GetLength(), 5.0f);
}

TEST(MathVector2, CompoundOperatorsReturnTheLeftOperand) {
    // The operators act on one vector in sequence: (1, 2) becomes (2, 3), (2, 2), (6, 4), (3, 1),
    // (12, 4) and finally (6, 2). Reordering the lines changes the final value checked at the end.
    lmVector2 v(1.0f, 2.0f);
    EXPECT_EQ(&(v += lmVector2(1.0f, 1.0f)), &v);
    EXPECT_EQ(&(v -= lmVector2(0.0f, 1.0f)), &v);
    EXPECT_EQ(&(v *= lmVector2(3.0f, 2.0f)), &v);
    EXPECT_EQ(&(v /= lmVector2(2.0f, 4.0f)), &v);
    EXPECT_EQ(&(v *= 4.0f), &v);
    EXPECT_EQ(&(v /= 2.0f), &v);
    EXPECT_EQ(v, lmVector2(6.0f, 2.0f));
}

TEST(MathVector2, DivisionByFloatIsTrueDivision) {
    // 3 / 7 and 3 * (1 / 7) differ in the last bit.
    lmVector2 v(3.0f, 3.0f);
    v /= 7.0f;
    // Being volatile, the divisor must be loaded at run time, so the expected quotient comes from
    // a real division and not from a constant folded by the compiler.
    volatile float seven = 7.0f;
    EXPECT_EQ(v.x, 3.0f / seven);
    EXPECT_EQ((lmVector2(3.0f, 0.0f) / 7.0f).x, 3.0f / seven);
}

TEST(MathVector2, EqualityIsExactAndNaNNeverEqual) {
    EXPECT_TRUE(lmVector2(1.0f, 2.0f) == lmVector2(1.0f, 2.0f));
    // 2.0000002f is the next float above 2, so even the smallest possible difference must make the
    // vectors unequal.
    EXPECT_FALSE(lmVector2(1.0f, 2.0f) == lmVector2(1.0f, 2.0000002f));
    const lmVector2 n(kNaN, 0.0f);
    // Comparing an object with itself rules out a shortcut by address or by raw bytes, either of
    // which would report equality despite the NaN.
    EXPECT_FALSE(n == n);
    EXPECT_EQ(lmVector2::ZERO, lmVector2(0.0f, 0.0f));
    EXPECT_EQ(lmVector2(), lmVector2::ZERO);
}

TEST(MathVector2, AnglesAreMeasuredFromPlusYTowardPlusX) {
    // The angle is atan2(x, y), with the arguments swapped from the usual order. Straight up the y
    // axis is 0, +x is 90 degrees, and (-1, 1) gives -45 because the sign follows x.
    EXPECT_EQ(lmVector2(0.0f, 1.0f).GetAngle(), 0.0f);
    EXPECT_FLOAT_EQ(lmVector2(1.0f, 0.0f).GetAngle(), kPi / 2);
    EXPECT_FLOAT_EQ(lmVector2(1.0f, 0.0f).GetAngleDegrees(), 90.0f);
    EXPECT_FLOAT_EQ(lmVector2(0.0f, -1.0f).GetAngleDegrees(), 180.0f);
    EXPECT_FLOAT_EQ(lmVector2(-1.0f, 1.0f).GetAngleDegrees(), -45.0f);
}

TEST(MathVector2, Normalise) {
    struct Case { lmVector2 in; lmVector2 out; };
    // The zero vector must come back as zero, since dividing by its length would produce NaN. The
    // last two rows bracket the length below which a vector is not scaled.
    const Case cases[] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
        {{3.0f, 4.0f}, {0.6f, 0.8f}},
        {{-5.0f, 0.0f}, {-1.0f, 0.0f}},
        {{1e-8f, 0.0f}, {1e-8f, 0.0f}},   // below the threshold: left alone
        {{0.0f, 2e-7f}, {0.0f, 1.0f}},    // just above it: normalised
    };
    for (const Case& c : cases) {
        lmVector2 v = c.in;
        v.Normalise();
        EXPECT_FLOAT_EQ(v.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_FLOAT_EQ(v.y, c.out.y) << c.in.x << "," << c.in.y;
    }
}

TEST(MathVector2, RotateFollowsSinAndMinusCos) {
    // A zero turn of a downward vector flips it upward: the result is always
    // length * (sin a, -cos a) with a = atan2(x, y) + turn.
    lmVector2 v(0.0f, 1.0f);
    v.RotateDegrees(0.0f);
    // This one is compared exactly, unlike the table below: at a zero angle the sine and cosine
    // must be exactly 0 and 1.
    EXPECT_EQ(v, lmVector2(0.0f, -1.0f));

    struct Case { lmVector2 in; float degrees; lmVector2 out; };
    // For the last row, (3, 4) has length 5 and angle 36.87 degrees. Turning by -90 gives -53.13,
    // whose sine is -0.8 and cosine 0.6, so the result is 5 * (-0.8, -0.6) = (-4, -3).
    const Case cases[] = {
        {{0.0f, 1.0f}, 90.0f, {1.0f, 0.0f}},
        {{0.0f, 2.0f}, 180.0f, {0.0f, 2.0f}},
        {{1.0f, 0.0f}, 0.0f, {1.0f, 0.0f}},    // a = 90 degrees: (sin, -cos) = (1, 0)
        {{1.0f, 0.0f}, 90.0f, {0.0f, 1.0f}},
        {{3.0f, 4.0f}, -90.0f, {-4.0f, -3.0f}},  // a turn plus the y flip above
    };
    for (const Case& c : cases) {
        lmVector2 r = c.in;
        r.RotateDegrees(c.degrees);
        SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << " by " << c.degrees);
        // The fast sine may be off by up to 0.0015, which at length 5 amounts to 0.0075 and still
        // fits this tolerance.
        EXPECT_VEC2_NEAR(r, c.out.x, c.out.y, 0.01f);
        lmVector2 rr = c.in;
        // Rotate takes radians. The exact comparison expects both forms to end up with the same
        // angle, so the degree conversion has to agree with this division bit for bit.
        rr.Rotate(c.degrees / LM_DEGREES_PER_RADIAN);
        EXPECT_EQ(rr, r);
    }
}

TEST(MathVector2, PointsAlongLines) {
    // The line falls by 2 for each step in x. At x = -2 it gives 14, beyond the segment's end, so
    // the points define an infinite line and are not limits. The last check starts from b to show
    // that the direction does not matter.
    const lmVector2 a(0.0f, 10.0f);
    const lmVector2 b(4.0f, 2.0f);
    EXPECT_EQ(a.GetYAtXAlongLine(b, 1.0f), 8.0f);
    EXPECT_EQ(a.GetYAtXAlongLine(b, -2.0f), 14.0f);
    EXPECT_EQ(a.GetXAtYAlongLine(b, 6.0f), 2.0f);
    EXPECT_EQ(b.GetXAtYAlongLine(a, 0.0f), 5.0f);
}

// ---------------------------------------------------------------- lmVector3 / lmVector4

TEST(MathVector34, OperatorsAndLength) {
    // 1 + 4 + 4 = 9 makes the length exactly 3, so no tolerance is needed.
    const lmVector3 a(1.0f, 2.0f, 2.0f);
    EXPECT_EQ(a.Length(), 3.0f);
    EXPECT_EQ(a.LengthSquared(), 9.0f);
    EXPECT_EQ(a + lmVector3(1.0f, 1.0f, 1.0f), lmVector3(2.0f, 3.0f, 3.0f));
    EXPECT_EQ(a - lmVector3(1.0f, 1.0f, 1.0f), lmVector3(0.0f, 1.0f, 1.0f));
    EXPECT_EQ(2.0f * a, lmVector3(2.0f, 4.0f, 4.0f));
    EXPECT_EQ(a / 2.0f, lmVector3(0.5f, 1.0f, 1.0f));
    EXPECT_EQ(LmDot(a, lmVector3(3.0f, -1.0f, 2.0f)), 5.0f);
    lmVector3 c = a;
    EXPECT_EQ(&(c *= lmVector3(2.0f, 3.0f, 4.0f)), &c);
    EXPECT_EQ(c, lmVector3(2.0f, 6.0f, 8.0f));
    c /= 2.0f;
    EXPECT_EQ(c, lmVector3(1.0f, 3.0f, 4.0f));
    EXPECT_FALSE(lmVector3(kNaN, 0.0f, 0.0f) == lmVector3(kNaN, 0.0f, 0.0f));

    const lmVector4 v(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(v.Length(), 2.0f);
    EXPECT_EQ(v * 0.5f + v, lmVector4(1.5f, 1.5f, 1.5f, 1.5f));
}

TEST(MathVector34, ToColourTruncatesAndClamps) {
    struct Case { lmVector4 in; uint32_t out; };
    // x, y, z and w become red, green, blue and alpha, each scaled by 255, clamped and truncated.
    // In the third row 0.999 gives 254.7 and so FE, 0.004 gives 1.02 and so 01, and -1 clamps to
    // 00. NaN must come out as 0.
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f, 2.0f}, 0xFFFF7F00u},   // green 127.5 truncates, alpha 510 clamps
        {{0.0f, 0.0f, 1.0f, 1.0f}, 0xFF0000FFu},
        {{-1.0f, 0.999f, 0.004f, 0.5f}, 0x7F00FE01u},
        {{kNaN, 3.0f, -0.0f, 0.0f}, 0x0000FF00u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.in.ToColour(), c.out) << std::hex << c.out;
    }
}

// ---------------------------------------------------------------- lmColour

TEST(MathColour, BytesSitInMemoryAsTheLittleEndianWord) {
    // The word reads alpha, red, green, blue from the top byte down, so blue is first in memory on
    // a little-endian machine. The four-argument constructor takes the channels in the order of
    // the word, alpha first.
    const lmColour c(0x80FF2010u);
    unsigned char bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0x80);
    EXPECT_EQ(c.ToUint(), 0x80FF2010u);
    EXPECT_EQ(lmColour(0x80, 0xFF, 0x20, 0x10).ToUint(), 0x80FF2010u);

    // The vector starts with red instead, so x comes from the third byte in memory. Dividing by
    // 255 maps a full byte to exactly 1.
    const lmVector4 v = c.ToVector4();
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 32 / 255.0f);
    EXPECT_EQ(v.z, 16 / 255.0f);
    EXPECT_EQ(v.w, 128 / 255.0f);
}

TEST(MathColour, RoundTripThroughVector4) {
    for (uint32_t argb : {0x00000000u, 0xFFFFFFFFu, 0x80FF2010u, 0x01020304u, 0xFEDCBA98u}) {
        // Truncation after / 255 * 255 can lose a step; it must never gain one.
        const uint32_t back = lmColour(argb).ToVector4().ToColour();
        for (int shift = 0; shift < 32; shift += 8) {
            // Each byte is compared alone so that a lost step in one channel is not mistaken for a
            // change in another. For a zero byte the lower alternative is -1, which a masked byte
            // cannot equal, so zero must survive unchanged.
            const int want = (argb >> shift) & 0xFF;
            const int got = (back >> shift) & 0xFF;
            EXPECT_TRUE(got == want || got == want - 1) << std::hex << argb << " -> " << back;
        }
    }
}

TEST(MathColour, BlendPerChannel) {
    struct Case { uint32_t a; uint32_t b; float t; uint32_t out; };
    // Each channel is a + (b - a) * t, truncated. In the fourth row alpha is 255 * 0.75 = 191.25,
    // giving BF, and red is 255 * 0.25 = 63.75, giving 3F. Alpha is blended like the colour
    // channels.
    const Case cases[] = {
        {0xFF102030u, 0x00405060u, 0.0f, 0xFF102030u},
        {0xFF102030u, 0x00405060u, 1.0f, 0x00405060u},
        {0x000000FFu, 0x00000000u, 0.5f, 0x0000007Fu},  // 127.5 truncates
        {0xFF000000u, 0x00FF0000u, 0.25f, 0xBF3F0000u},
        // Extrapolation keeps the low 8 bits: 400 -> 0x90, -200 -> 0x38.
        {0x000000C8u, 0x0000C800u, 2.0f, 0x00009038u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LmBlendColours(c.a, c.b, c.t), c.out) << std::hex << c.a << " " << c.b << " " << c.t;
    }
    EXPECT_EQ(LmBlendColours(0xFFFFFFFFu, 0u, 1e30f), 0u);  // out of int range: no undefined conversion
}

// ---------------------------------------------------------------- matrices and transforms

TEST(MathMatrix, RotationScaleConstructor) {
    const lmMatrix2x2 none(0.0f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(none.xx, 2.0f);
    EXPECT_NEAR(none.xy, 0.0f, 1e-6f);
    EXPECT_NEAR(none.yx, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(none.yy, 3.0f);

    // 90 degrees turns the x axis onto +y: clockwise on a y-down screen.
    const lmMatrix2x2 quarter(90.0f, 1.0f, 1.0f);
    EXPECT_VEC2_NEAR(quarter * lmVector2(1.0f, 0.0f), 0.0f, 1.0f, 1e-5f);
    EXPECT_VEC2_NEAR(quarter * lmVector2(0.0f, 1.0f), -1.0f, 0.0f, 1e-5f);

    // Scale applies before the turn.
    const lmMatrix2x2 scaled(90.0f, 2.0f, 5.0f);
    // (1, 1) is first scaled to (2, 5), and the quarter turn maps (x, y) to (-y, x), giving (-5,
    // 2). Turning first would give (-2, 5) instead.
    EXPECT_VEC2_NEAR(scaled * lmVector2(1.0f, 1.0f), -5.0f, 2.0f, 1e-4f);

    const lmMatrix2x2 thirty(30.0f, 1.0f, 1.0f);
    // The tolerance leaves room for the fast sine's error. The sine sits in xy with a positive
    // sign because xx and xy together are the image of the x axis.
    EXPECT_NEAR(thirty.xx, std::cos(30.0f / LM_DEGREES_PER_RADIAN), 0.002f);
    EXPECT_NEAR(thirty.xy, std::sin(30.0f / LM_DEGREES_PER_RADIAN), 0.002f);
}

TEST(MathMatrix, ProductsComposeRightToLeft) {
    // Arguments fill the matrix column by column. Here b * p is 7 * (0, -1) - 3 * (5, 2) = (-15,
    // -13), and a maps that to (-54, -82). Multiplying the other way round gives (10, 6), so a
    // swapped product cannot pass. Whole numbers keep it all exact.
    const lmMatrix2x2 a(1.0f, 2.0f, 3.0f, 4.0f);
    const lmMatrix2x2 b(0.0f, -1.0f, 5.0f, 2.0f);
    const lmVector2 p(7.0f, -3.0f);
    EXPECT_EQ(a * lmVector2(1.0f, 0.0f), lmVector2(1.0f, 2.0f));  // column x
    EXPECT_EQ(a * lmVector2(0.0f, 1.0f), lmVector2(3.0f, 4.0f));  // column y
    EXPECT_EQ((a * b) * p, a * (b * p));
    EXPECT_NE((b * a) * p, (a * b) * p);
    EXPECT_EQ(lmMatrix2x2::IDENTITY * a, a);
    EXPECT_EQ(lmMatrix2x2(), lmMatrix2x2::IDENTITY);
    EXPECT_EQ(a.ToVector4(), lmVector4(1.0f, 2.0f, 3.0f, 4.0f));
}

TEST(MathTransform, AppliesMatrixThenPosition) {
    const lmTransform a(lmMatrix2x2(0.0f, 2.0f, -1.0f, 0.0f), lmVector2(10.0f, 20.0f));
    const lmTransform b(lmMatrix2x2(3.0f, 0.0f, 1.0f, 1.0f), lmVector2(-4.0f, 5.0f));
    const lmVector2 p(2.0f, -6.0f);
    // The matrix part gives 2 * (0, 2) - 6 * (-1, 0) = (6, 4), and adding the position (10, 20)
    // gives (16, 24). Adding the position before the matrix would give a different point.
    EXPECT_EQ(a * p, lmVector2(16.0f, 24.0f));
    EXPECT_EQ((a * b) * p, a * (b * p));
    EXPECT_EQ(lmTransform::IDENTITY * p, p);
    EXPECT_EQ(lmTransform::IDENTITY * a, a);
    EXPECT_EQ(lmTransform(), lmTransform::IDENTITY);
    EXPECT_EQ(lmTransform::IDENTITY.position, lmVector2::ZERO);

    // The arguments are x, y, the angle in degrees, then the x and y scale.
    const lmTransform t(5.0f, 6.0f, 45.0f, 2.0f, 3.0f);
    EXPECT_EQ(t.position, lmVector2(5.0f, 6.0f));
    EXPECT_EQ(t.matrix, lmMatrix2x2(45.0f, 2.0f, 3.0f));
}

// ---------------------------------------------------------------- lmTime

TEST(MathTime, SplitsSecondsByTruncation) {
    struct Case { float s; uint32_t m; uint32_t sec; uint32_t ms; };
    // The fractions are sums of powers of two, so the float holds them exactly and truncation is
    // predictable. 125.5 is two minutes, 5 seconds and half a second. Minutes are not split into
    // hours, so 3600 seconds give 60.
    const Case cases[] = {
        {125.5f, 2, 5, 500},
        {0.0f, 0, 0, 0},
        {59.75f, 0, 59, 750},
        {3600.0f, 60, 0, 0},
        {60.001953125f, 1, 0, 1},   // 1.953 ms truncates to 1
        // Garbage never wraps: negative and NaN count as zero.
        {-5.0f, 0, 0, 0},
        {kNaN, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const lmTime t(c.s);
        EXPECT_EQ(t.minutes, c.m) << c.s;
        EXPECT_EQ(t.seconds, c.sec) << c.s;
        EXPECT_EQ(t.milliseconds, c.ms) << c.s;
    }
}

TEST(MathTime, SetTimeSecondsOverwritesAndSaturates) {
    lmTime t(125.5f);
    t.SetTimeSeconds(61.25f);
    EXPECT_EQ(t.minutes, 1u);
    EXPECT_EQ(t.seconds, 1u);
    EXPECT_EQ(t.milliseconds, 250u);
    // 1e30 seconds is far more minutes than 32 bits can hold. Converting such a float directly to
    // an unsigned integer is undefined in C++, so the value has to be capped before the
    // conversion.
    t.SetTimeSeconds(1e30f);
    EXPECT_EQ(t.minutes, UINT32_MAX);
}

// ---------------------------------------------------------------- lmRectangle

TEST(MathRectangle, SizeAndEdgesInside) {
    const lmRectangle<float> r(10.0f, 20.0f, 50.0f, 100.0f);  // top, left, bottom, right
    EXPECT_EQ(r.GetWidth(), 80.0f);
    EXPECT_EQ(r.GetHeight(), 40.0f);

    struct Case { lmVector2 p; bool inside; };
    // Points are given as x, y while the rectangle is built top first, so (20, 10) is its top-left
    // corner. All four edges belong to the rectangle, and a NaN coordinate counts as outside.
    const Case cases[] = {
        {{50.0f, 30.0f}, true},
        {{20.0f, 10.0f}, true},    // top-left corner
        {{100.0f, 50.0f}, true},   // bottom-right corner
        {{20.0f, 30.0f}, true},    // left edge
        {{19.99f, 30.0f}, false},
        {{50.0f, 50.01f}, false},
        {{50.0f, 9.0f}, false},
        {{kNaN, 30.0f}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.IsPointInside(c.p), c.inside) << c.p.x << "," << c.p.y;
    }

    const lmRectangle<short> s(-2, -3, 4, 5);
    EXPECT_EQ(s.GetWidth(), 8);
    EXPECT_EQ(s.GetHeight(), 6);
    EXPECT_TRUE(s.IsPointInside(lmVector2(5.0f, -2.0f)));
    // The point must be compared as a float. Cutting 5.5 down to a short would give 5, which lies
    // on the right edge and would count as inside.
    EXPECT_FALSE(s.IsPointInside(lmVector2(5.5f, 0.0f)));
}

// ---------------------------------------------------------------- interpolation

TEST(MathLerp, LinearPerComponent) {
    EXPECT_EQ(lmLerp(2.0f, 6.0f, 0.25f), 3.0f);
    EXPECT_EQ(lmLerp(2.0f, 6.0f, 0.0f), 2.0f);
    EXPECT_EQ(lmLerp(2.0f, 6.0f, 1.0f), 6.0f);
    // t is not clamped: 2 + 4 * 1.5 = 8 lies beyond the second value.
    EXPECT_EQ(lmLerp(2.0f, 6.0f, 1.5f), 8.0f);
    EXPECT_EQ(lmLerp(lmVector2(0.0f, 10.0f), lmVector2(4.0f, -10.0f), 0.5f), lmVector2(2.0f, 0.0f));
    EXPECT_EQ(lmLerp(lmVector3(0.0f, 1.0f, 2.0f), lmVector3(4.0f, 1.0f, -2.0f), 0.75f), lmVector3(3.0f, 1.0f, -1.0f));
    EXPECT_EQ(lmLerp(lmRectangle<float>(0.0f, 0.0f, 10.0f, 20.0f), lmRectangle<float>(10.0f, 20.0f, 30.0f, 40.0f), 0.5f),
              lmRectangle<float>(5.0f, 10.0f, 20.0f, 30.0f));
}

TEST(MathLerp, AnglesTurnTheShortWay) {
    struct Case { float a; float b; float t; float out; };
    // For 350 to 10 the smaller angle is raised to 370, so a quarter of the way is 355 and three
    // quarters is 365, which wraps to 5. For 0 to 180 the 0 becomes 360 and the midpoint is 270.
    // Angles that are already close are not wrapped, so -20 to 20 can return -10.
    const Case cases[] = {
        {350.0f, 10.0f, 0.5f, 0.0f},      // through 360, not through 180
        {10.0f, 350.0f, 0.5f, 0.0f},
        {350.0f, 10.0f, 0.25f, 355.0f},
        {350.0f, 10.0f, 0.75f, 5.0f},
        {10.0f, 40.0f, 0.5f, 25.0f},      // close angles: plain lerp, no wrapping
        {-20.0f, 20.0f, 0.25f, -10.0f},
        {-170.0f, 170.0f, 0.5f, 180.0f},  // wrapped to 190 and 170
        {720.0f, 10.0f, 0.5f, 5.0f},      // whole turns wrap away
        {0.0f, 180.0f, 0.5f, 270.0f},     // exactly opposite: the smaller gains a turn
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(LmLerpAngleDegrees(c.a, c.b, c.t), c.out) << c.a << " -> " << c.b << " at " << c.t;
    }
}

// ---------------------------------------------------------------- segment intersection

TEST(MathLineIntersection, Crossings) {
    struct Case { lmVector2 a0, a1, b0, b1; lmVector3 out; };
    // The result holds the crossing point in x and y, and in z the fraction of the way from a0 to
    // a1. In the last row a drops from y = 4 to -6 and meets y = 0 after 4 of 10 units, giving
    // 0.4.
    const Case cases[] = {
        {{0, 0}, {10, 0}, {5, -5}, {5, 5}, {5, 0, 0.5f}},
        {{0, 0}, {10, 0}, {5, 5}, {5, -5}, {5, 0, 0.5f}},
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, {5, 5, 0.5f}},
        {{0, 0}, {10, 0}, {5, 0}, {5, 5}, {5, 0, 0.5f}},     // b touching a: counts
        {{0, 0}, {10, 0}, {10, -1}, {10, 1}, {10, 0, 1.0f}}, // at a's far end
        {{2, 4}, {2, -6}, {-1, 0}, {9, 0}, {2, 0, 0.4f}},
    };
    for (const Case& c : cases) {
        const lmVector3 r = LmLineIntersection(c.a0, c.a1, c.b0, c.b1);
        EXPECT_NEAR(r.x, c.out.x, 1e-5f);
        EXPECT_NEAR(r.y, c.out.y, 1e-5f);
        EXPECT_NEAR(r.z, c.out.z, 1e-6f);
    }
}

TEST(MathLineIntersection, Misses) {
    // A negative z marks a miss, since a hit has a fraction from 0 to 1. Testing x and y alone
    // would not do, because a real crossing may lie at the origin.
    const lmVector3 miss(0.0f, 0.0f, -1.0f);
    struct Case { lmVector2 a0, a1, b0, b1; };
    // An end of b touching the inside of a counts as a hit, but an endpoint common to both
    // segments does not. Zero-length and overlapping segments have no single crossing and must
    // give the miss value, not a division by zero.
    const Case cases[] = {
        {{0, 0}, {10, 0}, {5, 1}, {5, 5}},       // b wholly on one side
        {{0, 0}, {10, 0}, {5, -1}, {5, -5}},
        {{0, 0}, {10, 0}, {15, -5}, {15, 5}},    // crosses the line beyond a1
        {{0, 0}, {10, 0}, {-1, -5}, {-1, 5}},    // before a0
        {{3, 3}, {3, 3}, {0, 0}, {9, 9}},        // a is a point
        {{0, 0}, {10, 0}, {4, 4}, {4, 4}},       // b is a point
        {{0, 0}, {10, 0}, {0, 0}, {5, 5}},       // shared endpoints never count
        {{0, 0}, {10, 0}, {10, 0}, {5, 5}},
        {{0, 0}, {10, 0}, {5, 5}, {0, 0}},
        {{0, 0}, {10, 0}, {5, 5}, {10, 0}},
        {{0, 0}, {10, 0}, {2, 0}, {6, 0}},       // overlapping on one line
    };
    for (const Case& c : cases) {
        const lmVector3 r = LmLineIntersection(c.a0, c.a1, c.b0, c.b1);
        EXPECT_EQ(r, miss) << c.b0.x << "," << c.b0.y << " - " << c.b1.x << "," << c.b1.y;
    }
}

}  // namespace
