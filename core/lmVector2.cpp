/*
 * Polar operations on the vector, working from its length and its atan2(x, y) angle; degrees are
 * converted to radians before any turning is done.
 */
#include "core/lmVector2.h"

#include "core/LmMath.h"

float lmVector2::GetAngleDegrees() const {
    return std::atan2(x, y) * LM_DEGREES_PER_RADIAN;
}

void lmVector2::Normalise() {
    const float length = GetLength();
    if (length > 1e-7f) {
        x /= length;
        y /= length;
    }
}

void lmVector2::Rotate(float radians) {
    const float length = GetLength();
    const float a = std::atan2(x, y) + radians;
    x = length * lmFastSin(a);
    y = length * -lmFastCos(a);
}

void lmVector2::RotateDegrees(float degrees) {
    Rotate(degrees / LM_DEGREES_PER_RADIAN);
}
