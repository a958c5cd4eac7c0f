// The 14-byte tile record as a storage format, and the shape table row for
// row with its exact float angles.
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileType.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

lmSceneTileData FromBytes(std::initializer_list<int> bytes)
{
    lmSceneTileData d;
    int i = 0;
    for (int b : bytes)
        d.bytes[i++] = uint8_t(b);
    return d;
}

TEST(TileRecord, EdgeValuesAreScatteredOverThreePlaces)
{
    // Byte 1 holds bit 0 (low nibble) and bit 3 (high nibble) of each side,
    // byte 2 bits 1-2 in pairs; sides in the order top, bottom, left, right.
    EXPECT_EQ(15u, FromBytes({0, 0x11, 0x03}).GetEdgeTop());
    EXPECT_EQ(0u, FromBytes({0, 0x11, 0x03}).GetEdgeBottom());
    struct Row {
        unsigned side;
        unsigned value;
        int byte1;
        int byte2;
    };
    const Row rows[] = {
        {lmSceneTileData::kLeft, 9, 0x44, 0x00},   {lmSceneTileData::kTop, 1, 0x01, 0x00},
        {lmSceneTileData::kBottom, 6, 0x00, 0x0C}, {lmSceneTileData::kRight, 15, 0x88, 0xC0},
        {lmSceneTileData::kRight, 2, 0x00, 0x40},  {lmSceneTileData::kTop, 8, 0x10, 0x00},
    };
    for (const Row& r : rows) {
        lmSceneTileData d;
        d.SetEdge(r.side, r.value);
        EXPECT_EQ(r.byte1, d.bytes[1]) << r.side << " " << r.value;
        EXPECT_EQ(r.byte2, d.bytes[2]) << r.side << " " << r.value;
        EXPECT_EQ(r.value, d.GetEdge(r.side));
    }
    // Every value on every side, with the other sides full, leaves them alone.
    for (unsigned side = 0; side < 4; ++side) {
        for (unsigned v = 0; v < 16; ++v) {
            lmSceneTileData d;
            for (unsigned o = 0; o < 4; ++o)
                d.SetEdge(o, 15);
            d.SetEdge(side, v);
            for (unsigned o = 0; o < 4; ++o)
                EXPECT_EQ(o == side ? v : 15u, d.GetEdge(o)) << side << " " << v;
        }
    }
}

TEST(TileRecord, FieldsKeepTheirNeighbours)
{
    lmSceneTileData d;
    d.SetSpriteData(0x0A35);
    EXPECT_EQ(5u, d.GetSpriteSet());
    EXPECT_EQ(3u, d.GetSpritePalette());
    EXPECT_EQ(10u, d.GetSpriteTile());
    d.SetSpriteSet(0x1C);  // low nibble only, palette kept
    EXPECT_EQ(12u, d.GetSpriteSet());
    EXPECT_EQ(3u, d.GetSpritePalette());

    d.bytes[0] = 0x60;  // bits 5 and 6 are kept by the setters
    d.SetLookupIndex(37);
    d.SetSolid(true);
    EXPECT_EQ(0xE5, d.bytes[0]);
    EXPECT_EQ(5u, d.GetLookupIndex());
    d.SetEndAngle(7, -22);
    EXPECT_EQ(-22, d.GetEndAngle(7));
    EXPECT_EQ(0xEA, d.bytes[10]);
    EXPECT_EQ(0, d.bytes[13]);

    lmSceneTile info;
    info.data = lmSceneTileData();
    info.SetSpritePalette(0x1F);
    info.SetSpriteSet(0x12);
    info.SetSpriteTile(5);
    EXPECT_EQ(15, info.GetSpritePalette());
    EXPECT_EQ(2, info.GetSpriteSet());
    info.SetSpritePalette(3);
    EXPECT_EQ(0x0532, info.GetSpriteData());
}

TEST(TileRecord, ClearInvisibleEmptiesOnlySolidTilesWithoutSprite)
{
    struct Row {
        bool solid;
        int spriteTile;
        bool cleared;
    };
    for (const Row& r : {Row{true, 0, true}, Row{false, 0, false}, Row{true, 4, false}}) {
        lmSceneTileData d;
        d.SetSolid(r.solid);
        d.SetLookupIndex(3);
        d.SetSpriteSet(2);
        d.SetSpriteTile(uint8_t(r.spriteTile));
        d.SetEdge(0, 9);
        const lmSceneTileData before = d;
        d.ClearInvisible();
        EXPECT_EQ(r.cleared, d == lmSceneTileData()) << r.solid << " " << r.spriteTile;
        if (!r.cleared) {
            EXPECT_TRUE(d == before);
        }
    }
}

TEST(TileShapes, TheTableRowForRow)
{
    struct Row {
        int angle;
        int half;
        float exact;
        float c[8];
    };
    const Row rows[21] = {
        {0, 0, 0.0f, {0, 0, 1, 0, 1, 1, 0, 1}},
        {26, 0, 26.4773617f, {0, 0, 1, 0.5f, 1, 1, 0, 1}},
        {26, 1, 26.4773617f, {0, 0.5f, 1, 1, 1, 1, 0, 1}},
        {116, 0, 116.477364f, {0, 0, 1, 0, 0.5f, 1, 0, 1}},
        {116, 1, 116.477364f, {0, 0, 0.5f, 0, 0, 1, 0, 1}},
        {-154, 0, -153.522644f, {0, 0, 1, 0, 1, 1, 0, 0.5f}},
        {-154, 1, -153.522644f, {0, 0, 1, 0, 1, 0.5f, 0, 0}},
        {-64, 0, -63.5226364f, {0.5f, 0, 1, 0, 1, 1, 0, 1}},
        {-64, 1, -63.5226364f, {1, 0, 1, 0, 1, 1, 0.5f, 1}},
        {-26, 0, -26.4773617f, {0, 0.5f, 1, 0, 1, 1, 0, 1}},
        {-26, 1, -26.4773617f, {0, 1, 1, 0.5f, 1, 1, 0, 1}},
        {-116, 0, -116.477364f, {0, 0, 1, 0, 1, 1, 0.5f, 1}},
        {-116, 1, -116.477364f, {0.5f, 0, 1, 0, 1, 1, 1, 1}},
        {154, 0, 153.522644f, {0, 0, 1, 0, 1, 0.5f, 0, 1}},
        {154, 1, 153.522644f, {0, 0, 1, 0, 1, 0, 0, 0.5f}},
        {64, 0, 63.5226364f, {0, 0, 0.5f, 0, 1, 1, 0, 1}},
        {64, 1, 63.5226364f, {0, 0, 0, 0, 0.5f, 1, 0, 1}},
        {45, 0, 45.0f, {0, 0, 1, 1, 1, 1, 0, 1}},
        {135, 0, 135.0f, {0, 0, 1, 0, 1, 0, 0, 1}},
        {-135, 0, -135.0f, {0, 0, 1, 0, 1, 1, 0, 0}},
        {-45, 0, -45.0f, {0, 1, 1, 0, 1, 1, 0, 1}},
    };
    for (unsigned i = 0; i < 21; ++i) {
        const lmSceneTileType* t = lmSceneTileType::GetTileLookup(i);
        EXPECT_EQ(rows[i].angle, t->angle) << i;
        EXPECT_EQ(rows[i].half, t->half) << i;
        // Exact to the bit: drawing and the filth ends use these values.
        EXPECT_EQ(0, std::memcmp(&rows[i].exact, &t->exactAngle, sizeof(float))) << i;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(rows[i].c[2 * k], t->corners[k].x) << i << " corner " << k;
            EXPECT_EQ(rows[i].c[2 * k + 1], t->corners[k].y) << i << " corner " << k;
        }
    }
    EXPECT_EQ(90.0f, lmSceneTileType::GetTileLookup(1)->exactAngle + lmSceneTileType::GetTileLookup(15)->exactAngle);
}

TEST(TileShapes, IndicesPastTheTableReadAsTheSquare)
{
    for (unsigned i = 21; i < 32; ++i)
        EXPECT_EQ(lmSceneTileType::GetTileLookup(0), lmSceneTileType::GetTileLookup(i)) << i;
    lmSceneTileData d;
    d.SetLookupIndex(25);
    const lmSceneTile tile(d);
    EXPECT_EQ(25, tile.GetLookupIndex());
    EXPECT_EQ(0, tile.GetAngle());
    EXPECT_EQ(0, tile.GetOffset());
}

TEST(TileShapes, ATileInfoTakesItsShapeFromItsIndex)
{
    // A value a script declared itself has no shape pointers.
    lmSceneTile tile;
    std::memset(static_cast<void*>(&tile), 0xEE, sizeof tile);
    tile.data = lmSceneTileData();
    tile.data.SetLookupIndex(5);
    EXPECT_EQ(-154, tile.GetAngle());
    tile.data.SetLookupIndex(6);
    EXPECT_EQ(1, tile.GetOffset());
}

} // namespace
