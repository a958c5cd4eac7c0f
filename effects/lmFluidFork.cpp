/*
 * Forks a grid by running Init with this grid's size when Fill asks, copying no fields.
 */
#include "core/lmClassFork.h"
#include "effects/lmFluid.h"

lmFluid* lmFluid::Tidemod_Fork(lmForkState& state, lmFluid* target)
{
    lmClassFork<lmFluid> fork(state, this, target, [&] { return new lmFluid(state); });
    if (fork.Fill())
        fork.Copy()->Init(uint32_t(width), uint32_t(height));
    return fork.Copy();
}
