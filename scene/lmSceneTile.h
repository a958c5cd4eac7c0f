#pragma once
// A tile as scripts see it (value type "tile_info"): the record and its shape
// entry. Changing a copy changes only the copy; set_tile writes it back.
//
// The two shape pointers keep the value's layout; the shape is always taken
// from the record's own index, so a tile_info that a script declared itself
// (whose pointers nobody set) answers like one read from the level.
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileType.h"

#include <type_traits>

class lmSceneTile {
public:
    const lmSceneTileType* shape = nullptr;
    lmSceneTileData data;
    const lmSceneTileType* shapeAgain = nullptr;

    lmSceneTile() = default;
    explicit lmSceneTile(const lmSceneTileData& d)
        : shape(lmSceneTileType::GetTileLookup(d.GetLookupIndex())), data(d), shapeAgain(shape) {}

    const lmSceneTileType* GetShape() const { return lmSceneTileType::GetTileLookup(data.GetLookupIndex()); }

    uint8_t GetLookupIndex() const { return uint8_t(data.GetLookupIndex()); }
    bool IsSolid() const { return data.IsSolid(); }
    int32_t GetAngle() const { return GetShape()->angle; }
    int32_t GetOffset() const { return GetShape()->half; }
    uint8_t GetSpriteSet() const { return uint8_t(data.GetSpriteSet()); }
    uint8_t GetSpriteTile() const { return uint8_t(data.GetSpriteTile()); }
    uint8_t GetSpritePalette() const { return uint8_t(data.GetSpritePalette()); }
    uint16_t GetSpriteData() const { return data.GetSpriteData(); }
    bool GetEdgePriority() const { return data.GetEdgePriorityAll(); }
    void SetSpriteSet(uint8_t set) { data.SetSpriteSet(set); }
    void SetSpriteTile(uint8_t tile) { data.SetSpriteTile(tile); }
    void SetSpritePalette(uint8_t palette) { data.SetSpritePalette(palette); }
    uint8_t GetEdgeTop() const { return uint8_t(data.GetEdgeTop()); }
    uint8_t GetEdgeBottom() const { return uint8_t(data.GetEdgeBottom()); }
    uint8_t GetEdgeLeft() const { return uint8_t(data.GetEdgeLeft()); }
    uint8_t GetEdgeRight() const { return uint8_t(data.GetEdgeRight()); }
};

static_assert(sizeof(lmSceneTile) == 32, "tile_info is two pointers around the 14-byte record");
static_assert(std::is_trivially_copyable<lmSceneTile>::value, "tile_info is plain data");
