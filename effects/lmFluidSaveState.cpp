#include "core/lmCheckpoint.h"
#include "effects/lmFluid.h"

lmFluid::lmFluid(lmCheckpoint&) {}

void lmFluid::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(int32_t(width));
    c.write(int32_t(height));
}

bool lmFluid::Tidemod_LoadState(lmCheckpoint& c)
{
    int32_t w, h;
    if (!c.read(w) || !c.read(h))
        return false;
    // The grid's own bounds: every array is sized by the cells.
    if (w < 1 || h < 1 || uint32_t(w) > kMaxSide || uint32_t(h) > kMaxSide)
        return false;
    Init(uint32_t(w), uint32_t(h));
    return true;
}
