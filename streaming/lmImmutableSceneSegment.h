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
    lmSceneTileData* Layer(unsigned layer) const { return layer < layerCount ? layers[layer].get() : nullptr; }
    lmSceneTileData* AllocateLayer(unsigned layer);

    uint16_t version = 0;
    bool tilesChanged = false;
    bool filthChanged = false;
    std::vector<std::unique_ptr<lmSceneTileData[]>> layers;
    std::unique_ptr<lmSceneTileFilth[]> filth;
    std::map<uint32_t, uint32_t> recentChanges;
    std::map<uint32_t, lmSceneTileFilthChange> filthChanges;
    unsigned layerCount;
    unsigned side;
};
