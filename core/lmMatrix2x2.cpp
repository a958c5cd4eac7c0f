/*
 * Builds the matrix from a negated angle: 90 degrees at unit scale sends the x axis to about (0,
 * 1).
 */
#include "core/lmMatrix2x2.h"

#include "core/LmMath.h"

lmMatrix2x2::lmMatrix2x2(float degrees, float sx, float sy) {
    const float a = -degrees / LM_DEGREES_PER_RADIAN;
    const float c = lmFastCos(a);
    const float s = lmFastSin(a);
    xx = sx * c;
    xy = -sx * s;
    yx = sy * s;
    yy = sy * c;
}
