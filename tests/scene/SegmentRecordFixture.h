#pragma once
// The segment of the record fixtures: 20 layers, 16 tiles a side, a store
// with one tile on layer 19 (cell (5, 4)) and that tile's filth, one entry
// in the side-state map; and its record written out from the layout, field
// by field. The live tile and filth carry their reserved bytes (13 and 11),
// which the record leaves out.
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileFilth.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneSegment.h"
#include "tests/savestate/StateBytes.h"

#include <cstdint>
#include <vector>

namespace twscene {

struct SegmentFixture {
    static constexpr unsigned kLayers = 20;
    static constexpr unsigned kSide = 16;
    static constexpr unsigned kCell = 5 + 16 * 4;
    static constexpr uint32_t kSideKey = 0x0405;  // top side of (5, 4)
    static constexpr uint32_t kSideState = 0x00030001;

    static lmSceneTileData Tile()
    {
        lmSceneTileData t;
        const uint8_t bytes[14] = {0x80, 0x0F, 0xAA, 0xFB, 0x05, 0, 0, 0x7F, 0x80, 1, 2, 0x21, 3, 0x7E};
        for (int i = 0; i < 14; ++i)
            t.bytes[i] = bytes[i];
        return t;
    }
    static lmSceneTileFilth Filth()
    {
        lmSceneTileFilth f;
        const uint8_t bytes[12] = {0x03, 0x90, 0xFE, 2, 0, 0, 0, 0, 0x81, 4, 0x11, 0x55};
        for (int i = 0; i < 12; ++i)
            f.bytes[i] = bytes[i];
        return f;
    }

    // The live segment: owned by the caller.
    static lmSceneSegment* Make(lmScene* scene, int x, int y)
    {
        auto* s = new lmSceneSegment(scene, x, y, kSide, kLayers);
        lmImmutableSceneSegment* store = s->EditSegment();
        store->version = 7;
        store->tilesChanged = true;
        store->filthChanged = false;
        store->recentChanges[kSideKey] = kSideState;
        store->AllocateLayer(19)[kCell] = Tile();
        store->AllocateFilth();
        store->filth[kCell] = Filth();
        s->filthCount = 2;
        s->enemyCount = 0xFFFF;
        s->tileEdgeCount = 4;
        s->filthBlockCount = 1;
        s->windowCount = 1;
        return s;
    }

    // Its record after the kind: fields 1 to 18, the scene's id last. The
    // store may be given other sizes than its segment's, and the entity list
    // the ids of entities.
    static twsave::Bytes Record(int x, int y, uint32_t sceneId, unsigned storeLayers = kLayers,
                                unsigned storeSide = kSide, const std::vector<uint32_t>& entities = {})
    {
        twsave::Bytes b;
        b.i32(x).i32(y).u32(kLayers).u32(kSide);
        b.u16(2).u16(0xFFFF).u16(4).u16(1);  // filth, enemy (-1), tile edge, filth block counts
        b.u32(1);                            // window count
        b.u8(1);                             // has store
        b.u16(7).u8(1).u8(0);                // version, tiles changed, filth changed
        b.i32(1).u32(kSideKey).u32(kSideState);
        b.i32(0);                            // no uncommitted filth changes
        b.u32(storeLayers).u32(storeSide);
        for (unsigned l = 0; l < storeLayers; ++l) {
            b.u8(l == 19);
            if (l != 19)
                continue;
            for (unsigned cell = 0; cell < storeSide * storeSide; ++cell) {
                if (cell == kCell)
                    b.raw({0x80, 0x0F, 0xAA, 0x21, 3}).raw({0xFB, 0x05, 0, 0, 0x7F, 0x80, 1, 2});
                else
                    b.raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            }
        }
        b.u8(1);
        for (unsigned cell = 0; cell < storeSide * storeSide; ++cell) {
            if (cell == kCell)
                b.u16(0x9003).u8(0x11).raw({0xFE, 2, 0, 0, 0, 0, 0x81, 4});
            else
                b.raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        }
        b.u32(0);  // props
        b.u32(uint32_t(entities.size()));
        for (uint32_t id : entities)
            b.u32(id);
        b.u32(0);  // emitters
        b.u32(sceneId);
        return b;
    }
};

} // namespace twscene
