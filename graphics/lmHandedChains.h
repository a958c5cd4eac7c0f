#pragma once
// The chunk chains of one render scene that threads other than the frame's
// have handed over, one chain per draw index. What is handed over is shown
// once, by the first frame whose walk begins after the hand-over, and goes
// at that frame's reset, shown or not: a scene out of the renderer's table
// so keeps no more than what was handed over since the last walk. Two
// generations do it: the chains the coming walk shows, and those handed
// over after this frame's walk, which wait for the next one.
// Everything but HoldsGlass runs under the renderer's scene lock.
#include "graphics/lmRenderLayer.h"

#include <atomic>
#include <vector>

class lmHandedChains {
public:
    // Joins the chains first[i] .. last[i] (null where nothing was drawn)
    // behind those of draw index i that the coming walk shows or, when this
    // frame's walk has run, that the next one shows; leaves first and last
    // null. glass: a glass quad is among them.
    void Take(std::vector<lmRenderLayer*>& first, std::vector<lmRenderLayer*>& last, bool glass, bool afterWalk);
    // The chain of draw index i that the walk shows, or null.
    lmRenderLayer* ForWalk(unsigned i) const
    {
        const Generation& g = generations[due];
        return i < g.first.size() ? g.first[i] : nullptr;
    }
    // The walk has shown its chains: no later walk shows them again.
    void Shown() { generations[due].Clear(); }
    // The frame's reset: the walk's chains go, and those handed over after
    // the walk become the next walk's.
    void Reset()
    {
        generations[due].Clear();
        due ^= 1;
    }
    void Clear()
    {
        generations[0].Clear();
        generations[1].Clear();
    }
    bool Empty() const { return !generations[0].any && !generations[1].any; }
    // Whether a glass quad is among them; read on any thread.
    bool HoldsGlass() const
    {
        return generations[0].glass.load(std::memory_order_relaxed) ||
               generations[1].glass.load(std::memory_order_relaxed);
    }
    // visit(lmRenderLayer&) for every chunk of both generations.
    template <class Visit>
    void ForEachChunk(Visit&& visit) const
    {
        for (const Generation& g : generations)
            for (lmRenderLayer* first : g.first)
                for (lmRenderLayer* chunk = first; chunk; chunk = chunk->next)
                    visit(*chunk);
    }

private:
    struct Generation {
        std::vector<lmRenderLayer*> first;
        std::vector<lmRenderLayer*> last;
        bool any = false;
        std::atomic<bool> glass{false};
        void Clear();
    };
    Generation generations[2];
    // The generation the coming walk shows; the other is the next walk's.
    unsigned due = 0;
};
