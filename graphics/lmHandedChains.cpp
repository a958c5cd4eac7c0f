#include "graphics/lmHandedChains.h"

#include <algorithm>

void lmHandedChains::Take(std::vector<lmRenderLayer*>& first, std::vector<lmRenderLayer*>& last, bool glass,
                          bool afterWalk)
{
    Generation& g = generations[afterWalk ? due ^ 1 : due];
    // Sized at the first hand-over; a scene whose grid a load made smaller
    // keeps the longer lists, whose extra chains no walk reads.
    if (g.first.size() < first.size()) {
        g.first.resize(first.size(), nullptr);
        g.last.resize(first.size(), nullptr);
    }
    for (size_t i = 0; i < first.size(); ++i) {
        if (!first[i])
            continue;
        if (g.last[i])
            g.last[i]->next = first[i];
        else
            g.first[i] = first[i];
        g.last[i] = last[i];
        first[i] = last[i] = nullptr;
        g.any = true;
    }
    if (glass)
        g.glass.store(true, std::memory_order_relaxed);
}

void lmHandedChains::Generation::Clear()
{
    if (any) {
        std::fill(first.begin(), first.end(), nullptr);
        std::fill(last.begin(), last.end(), nullptr);
        any = false;
    }
    glass.store(false, std::memory_order_relaxed);
}
