#pragma once
// Float to int conversions for world coordinates that a script or a camera
// can push anywhere: truncation toward zero like int(), but NaN gives 0 and
// values beyond the int range stop at its ends instead of being undefined.
#include <climits>
#include <cmath>

inline int LmSaturatingInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

// Floor division, also for negative numerators.
inline int LmFloorDiv(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
