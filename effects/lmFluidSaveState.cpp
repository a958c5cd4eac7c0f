#include "core/HackCout.h"
#include "core/lmCheckpoint.h"
#include "effects/lmFluid.h"

#include <string>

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
    // The engine makes grids of one size (a scene's); a state may not ask
    // for much more, and pays for the cells it asks for.
    if (w < 1 || h < 1 || uint32_t(w) > kMaxStateSide || uint32_t(h) > kMaxStateSide) {
        return c.Refuse("Save state refused: a wind grid of " + std::to_string(w) + " x " + std::to_string(h) +
                        " cells; each side takes 1 to " + std::to_string(kMaxStateSide));
    }
    if (!c.Spend(uint64_t(w) * uint64_t(h) * kBytesPerCell, "wind grids"))
        return false;
    Init(uint32_t(w), uint32_t(h));
    return true;
}
