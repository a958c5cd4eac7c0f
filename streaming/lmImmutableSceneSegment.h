#pragma once
// The tiles and filth of one segment, shared copy-on-write: a store whose
// reference count is 1 belongs to one segment and may change in place; a
// shared one (a fork points at it too) never changes: the segment clones it
// before its first write (lmSceneSegment::EditSegment). Readers never copy.
//
// Per layer an array of side x side tile records (null while the layer holds
// nothing here), one filth array for the tiles of layer 19, two changed flags
// that together tell whether the segment differs from its stored blob, and
// the filth bookkeeping maps keyed by side << 16 | row << 8 | col.
#include "core/lmRefCounted.h"
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileFilth.h"
#include "streaming/lmSceneTileFilthChange.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class lmSceneSegment;

class lmImmutableSceneSegment : public lmRefCounted {
public:
    lmImmutableSceneSegment(unsigned layerCount, unsigned side);
    // A deep copy of the tiles, filth and both change maps. A segment clones
    // its shared store just before it commits the pending changes (Update),
    // so a clone without them would lose those commits on whichever side
    // clones, and the two sides would place different emitters.
    explicit lmImmutableSceneSegment(const lmImmutableSceneSegment* other);
    lmImmutableSceneSegment(const lmImmutableSceneSegment&) = delete;
    lmImmutableSceneSegment& operator=(const lmImmutableSceneSegment&) = delete;

    void AllocateFilth();
    bool HasUpdate() const { return !recentChanges.empty() || !filthChanges.empty(); }
    // Ages the recent-change map: entries without the fresh bit go, the
    // others lose it and go at the next update unless refreshed. Then the
    // pending filth changes are committed and forgotten.
    void Update(lmSceneSegment* segment);

    // The layer's array, or null (also for a layer beyond the count).
    const lmSceneTileData* Layer(unsigned layer) const
    {
        return layer < layerCount ? layers[layer].get() : nullptr;
    }
    // The layer's array for writing any of its cells, made when missing: no
    // cell of the layer counts as settled any more.
    lmSceneTileData* AllocateLayer(unsigned layer);

    // Settled cells: for every side of the tile with an edge, the caps and
    // end angles are what the end rules give from the tile and its eight
    // neighbours as they stand. Only a tile write's edge upkeep settles
    // cells, and only cells whose neighbours all lie in this segment (the
    // others can change unseen); whatever else writes a cell unsettles the
    // cells it can change. The marks belong to the layer array they were
    // made on: an array put in place since has none. Segments wider than
    // 32 cells keep none.
    // The 3 x 3 cells around local cell (x, y), bit (dx + 1) + 3 (dy + 1);
    // cells outside the segment are not settled.
    unsigned SettledAround(unsigned layer, int x, int y) const
    {
        const uint32_t* rows = Marks(layer);
        if (!rows || x < 0 || y < 0 || x >= int(side) || y >= int(side))
            return 0;
        const uint32_t above = y >= 1 ? rows[y - 1] : 0u, below = y + 1 < int(side) ? rows[y + 1] : 0u;
        auto three = [&](uint32_t row) { return (x >= 1 ? row >> (x - 1) : row << 1) & 7u; };
        return three(above) | three(rows[y]) << 3 | three(below) << 6;
    }
    // Settles those of the 3 x 3 cells around local cell (x, y) that can be.
    void SettleAround(unsigned layer, int x, int y)
    {
        uint32_t* rows = MarksToSet(layer);
        if (!rows)
            return;
        // Only cells whose neighbours all lie in the segment: columns and
        // rows 1 to side - 2.
        const uint32_t three = (x >= 1 ? 7u << (x - 1) : 3u) & inner;
        for (int r = y - 1; r <= y + 1; ++r)
            if (r >= 1 && r <= int(side) - 2)
                rows[r] |= three;
    }
    // Unsettles the 3 x 3 cells around local cell (x, y), those in the segment.
    void UnsettleAround(unsigned layer, int x, int y)
    {
        if (layer >= settled.size() || !settled[layer].tiles)
            return;
        uint32_t* rows = settled[layer].rows.data();
        const uint32_t three = x >= 1 ? 7u << (x - 1) : 3u;
        for (int r = y - 1; r <= y + 1; ++r)
            if (r >= 0 && r < int(side))
                rows[r] &= ~three;
    }
    // The layer's array (made when missing) for the two writers that keep
    // the marks themselves: a tile write, which unsettles the cells around
    // it, and an edge upkeep, which settles what it worked out.
    lmSceneTileData* WriteLayer(unsigned layer)
    {
        return layer < layerCount && layers[layer] ? layers[layer].get() : MakeLayer(layer);
    }

    uint16_t version = 0;
    bool tilesChanged = false;
    bool filthChanged = false;
    std::vector<std::unique_ptr<lmSceneTileData[]>> layers;
    std::unique_ptr<lmSceneTileFilth[]> filth;
    std::map<uint32_t, uint32_t> recentChanges;
    std::map<uint32_t, lmSceneTileFilthChange> filthChanges;
    unsigned layerCount;
    unsigned side;

private:
    lmSceneTileData* MakeLayer(unsigned layer);
    // The marks of a layer, row by row (bit x of row y), or null.
    const uint32_t* Marks(unsigned layer) const
    {
        if (layer >= settled.size() || !settled[layer].tiles || settled[layer].tiles != layers[layer].get())
            return nullptr;
        return settled[layer].rows.data();
    }

    uint32_t* MarksToSet(unsigned layer)
    {
        if (layer < settled.size() && settled[layer].tiles && settled[layer].tiles == layers[layer].get())
            return settled[layer].rows.data();
        return NewMarks(layer);
    }
    uint32_t* NewMarks(unsigned layer);
    // Columns 1 to side - 2: the cells that can be settled in a row.
    uint32_t inner = 0;

    struct Settled {
        const lmSceneTileData* tiles = nullptr;  // the array the marks were made on
        std::vector<uint32_t> rows;
    };
    std::vector<Settled> settled;  // per layer, as far as any was settled
};
