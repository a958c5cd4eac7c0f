/*
 * Builds and clones the store, makes layer arrays on demand, starts settled marks and commits
 * pending filth changes. Marks are tied to a layer by its array's address, so changing the address
 * noted with them is enough to void them.
 */
#include "streaming/lmImmutableSceneSegment.h"

#include "streaming/lmSceneSegment.h"

#include <algorithm>

lmImmutableSceneSegment::lmImmutableSceneSegment(unsigned layers_, unsigned side_)
    : layers(layers_), layerCount(layers_), side(side_)
{
    // Side 16 gives 0x7FFF without bit 0, that is 0x7FFE: columns 1 to 14. Any side outside 3 to
    // 32 leaves inner at 0.
    if (side >= 3 && side <= 32)
        inner = ((uint32_t(1) << (side - 1)) - 1) & ~1u;
}

lmImmutableSceneSegment::lmImmutableSceneSegment(const lmImmutableSceneSegment* other)
    : version(other->version), tilesChanged(other->tilesChanged), filthChanged(other->filthChanged),
      layers(other->layerCount), recentChanges(other->recentChanges), filthChanges(other->filthChanges),
      layerCount(other->layerCount), side(other->side), inner(other->inner)
{
    // Layers the source lacks stay null here too. The settled marks are not copied, as they refer
    // to the source's arrays, so a clone starts with none.
    const size_t cells = size_t(side) * side;
    for (unsigned l = 0; l < layerCount; ++l) {
        if (const lmSceneTileData* source = other->layers[l].get()) {
            layers[l].reset(new lmSceneTileData[cells]);
            std::copy(source, source + cells, layers[l].get());
        }
    }
    if (other->filth) {
        filth.reset(new lmSceneTileFilth[cells]);
        std::copy(other->filth.get(), other->filth.get() + cells, filth.get());
    }
}

void lmImmutableSceneSegment::AllocateFilth()
{
    filth.reset(new lmSceneTileFilth[size_t(side) * side]());
}

lmSceneTileData* lmImmutableSceneSegment::AllocateLayer(unsigned layer)
{
    // Clearing the address voids the marks but keeps the row storage for reuse.
    if (layer < settled.size())
        settled[layer].tiles = nullptr;
    return WriteLayer(layer);
}

lmSceneTileData* lmImmutableSceneSegment::MakeLayer(unsigned layer)
{
    if (layer >= layerCount)
        return nullptr;
    if (!layers[layer])
        layers[layer].reset(new lmSceneTileData[size_t(side) * side]());
    return layers[layer].get();
}

uint32_t* lmImmutableSceneSegment::NewMarks(unsigned layer)
{
    // Layer gives null beyond the layer count, so settled never outgrows layers, which Marks
    // relies on when it indexes both.
    const lmSceneTileData* tiles = Layer(layer);
    if (!tiles || side > 32 || side < 3)
        return nullptr;
    if (layer >= settled.size())
        settled.resize(layer + 1);
    Settled& s = settled[layer];
    s.tiles = tiles;
    s.rows.assign(side, 0);
    return s.rows.data();
}

void lmImmutableSceneSegment::Update(lmSceneSegment* segment)
{
    for (auto it = recentChanges.begin(); it != recentChanges.end();) {
        // Bit 0 is the fresh bit: 0x00010001 becomes 0x00010000 now and is erased at the next
        // update.
        if (it->second & 1u) {
            it->second &= ~0xFFFFu;
            ++it;
        } else {
            it = recentChanges.erase(it);
        }
    }
    // The map is taken first: a commit never records, but the walk must not
    // see a map that changes under it.
    std::map<uint32_t, lmSceneTileFilthChange> committing;
    committing.swap(filthChanges);
    // Without a segment the pending changes are dropped, since the swap has already emptied the
    // member map.
    if (!segment)
        return;
    for (const auto& entry : committing) {
        const lmSceneTileFilthChange& c = entry.second;
        segment->UpdateTileFilthCommit(c.col, c.row, c.side, c.angle, c.half, c.oldKind, c.newKind, c.burst);
    }
}
