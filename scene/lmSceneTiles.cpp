// Writing and reading tiles, and the edge rules one side at a time: which
// tile draws a shared edge and which sides are solid surfaces. A write's
// upkeep is in lmSceneTileUpkeep.cpp, the end rules in lmSceneTileEnds.cpp.
#include "scene/lmScene.h"

#include "core/HackCout.h"
#include "scene/lmSceneTileEdgeRules.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

using namespace lmSceneTileEdgeRules;

// Names one sprite tile in each of sets 1 to 5. An updating SetTile passes draw as false for
// these, so the neighbours' facing sides are worked out with draw true instead.
bool lmScene::IsFilthBlock(unsigned spriteSet, unsigned spriteTile)
{
    switch (spriteSet) {
    case 1: return spriteTile == 21;
    case 2: return spriteTile == 13;
    case 3: return spriteTile == 6;
    case 4: return spriteTile == 9;
    case 5: return spriteTile == 2;
    default: return false;
    }
}

// Null stands for no streaming, a layer out of range or a segment that is not loaded. Callers test
// for it, so such reads give a default record and such writes do nothing.
lmSceneSegment* lmScene::TileSegment(int x, int y, unsigned layer)
{
    if (!streaming || layer >= layerCount)
        return nullptr;
    return streaming->GetSegmentAtTile(x, y, layer);
}

lmSceneTileData lmScene::GetTileData(int x, int y, unsigned layer)
{
    lmSceneSegment* s = TileSegment(x, y, layer);
    return s ? s->GetTileData(x, y, layer) : lmSceneTileData();
}

lmSceneTile lmScene::GetTile(int x, int y, unsigned layer)
{
    return lmSceneTile(GetTileData(x, y, layer));
}

// Only the first bad write is logged; the flag keeps a repeated one from flooding the log.
void lmScene::LogBadLayer(unsigned layer)
{
    if (badLayerLogged)
        return;
    badLayerLogged = true;
    lmDbg << "Tile write to layer " << layer << " dropped: the scene has " << layerCount << " layers\n";
}

// Stores the record as given: neither its own edges nor the neighbours' are worked out again.
void lmScene::SetTileData(int x, int y, unsigned layer, lmSceneTileData data)
{
    // Tested before TileSegment, whose null would not tell a bad layer, which is logged, from an
    // unloaded segment, which is passed over silently.
    if (layer >= layerCount) {
        LogBadLayer(layer);
        return;
    }
    if (lmSceneSegment* s = TileSegment(x, y, layer))
        s->SetTile(x, y, layer, data);
}

void lmScene::SetTile(int x, int y, unsigned layer, lmSceneTile tile, bool update)
{
    if (layer >= layerCount) {
        LogBadLayer(layer);
        return;
    }
    lmSceneSegment* s = TileSegment(x, y, layer);
    if (!s)
        return;
    if (!update) {
        s->SetTile(x, y, layer, tile.data);
        return;
    }
    lmSceneTileData before;
    // Must come before the write: the upkeep compares the old record with the new one to see which
    // settled neighbours need their edge ends worked out again.
    const unsigned settled = s->TileAndSettled(x, y, layer, &before);
    s->SetTile(x, y, layer, tile.data, true);
    // Sprite tile 0 and the filth blocks leave a shared edge to the neighbour; the upkeep gives
    // the other side the opposite flag.
    const bool draw =
        tile.data.GetSpriteTile() != 0 && !IsFilthBlock(tile.data.GetSpriteSet(), tile.data.GetSpriteTile());
    // Runs after the write because it reads the new record back from the segment.
    UpkeepTileEdges(x, y, layer, draw, &before, settled);
}

void lmScene::SetTile(int x, int y, unsigned layer, bool solid, short shape, unsigned char spriteSet,
                      unsigned char spriteTile, unsigned char spritePalette)
{
    SetTile(x, y, layer, solid, shape, spriteSet, spriteTile, spritePalette, 0, 0, 0, 0, true);
}

// The edge values last only when update is false; otherwise the upkeep replaces all four by the
// edge rules.
void lmScene::SetTile(int x, int y, unsigned layer, bool solid, short shape, unsigned char spriteSet,
                      unsigned char spriteTile, unsigned char spritePalette, unsigned char top,
                      unsigned char bottom, unsigned char left, unsigned char right, bool update)
{
    lmSceneTileData d;
    // Bit 7 is solidity and the low five bits the shape: solid with shape 17 gives 0x91.
    d.bytes[0] = uint8_t((solid ? 0x80 : 0) | (unsigned(shape) & 31u));
    // Set in the low four bits, palette in the high four: set 2 with palette 3 gives 0x32. Higher
    // bits of either are lost.
    d.bytes[11] = uint8_t((spriteSet & 15u) | spritePalette << 4);
    d.bytes[12] = spriteTile;
    d.SetEdgeTop(top);
    d.SetEdgeBottom(bottom);
    d.SetEdgeLeft(left);
    d.SetEdgeRight(right);
    SetTile(x, y, layer, lmSceneTile(d), update);
}

// The numbered names each forward to one SetTile overload, so a change there reaches them too.
void lmScene::_1_SetTile(int x, int y, unsigned layer, lmSceneTile tile)
{
    SetTile(x, y, layer, tile, true);
}

void lmScene::_2_SetTile(int x, int y, unsigned layer, bool solid, int16_t shape, uint8_t set, uint8_t tile,
                         uint8_t palette)
{
    SetTile(x, y, layer, solid, shape, set, tile, palette);
}

void lmScene::_3_SetTile(int x, int y, unsigned layer, lmSceneTile tile, bool update)
{
    SetTile(x, y, layer, tile, update);
}

void lmScene::_4_SetTile(int x, int y, unsigned layer, bool solid, int16_t shape, uint8_t set, uint8_t tile,
                         uint8_t palette, uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, bool update)
{
    SetTile(x, y, layer, solid, shape, set, tile, palette, top, bottom, left, right, update);
}

// Works out one side of one tile. The neighbour is only read, so its facing side needs a call of
// its own, and the end rules are not run here.
void lmScene::UpdateTileEdge(int x, int y, unsigned layer, bool draw, unsigned side)
{
    lmSceneSegment* s = TileSegment(x, y, layer);
    if (!s)
        return;
    // Indexed by side, in the order top, bottom, left, right, with y growing downwards; side must
    // therefore be 0 to 3.
    static const int offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    // Goes through the scene rather than s, since the neighbour may lie in another segment.
    const lmSceneTileData n = GetTileData(x + offsets[side][0], y + offsets[side][1], layer);
    lmSceneTileData t = s->GetTileData(x, y, layer);
    t.SetEdge(side, unsigned(EdgeValue(t, n, side, draw)));
    s->SetTile(x, y, layer, t);
}

void lmScene::UpdateTileEdgeTop(int x, int y, unsigned layer, bool draw)
{
    UpdateTileEdge(x, y, layer, draw, lmSceneTileData::kTop);
}

void lmScene::UpdateTileEdgeBottom(int x, int y, unsigned layer, bool draw)
{
    UpdateTileEdge(x, y, layer, draw, lmSceneTileData::kBottom);
}

void lmScene::UpdateTileEdgeLeft(int x, int y, unsigned layer, bool draw)
{
    UpdateTileEdge(x, y, layer, draw, lmSceneTileData::kLeft);
}

void lmScene::UpdateTileEdgeRight(int x, int y, unsigned layer, bool draw)
{
    UpdateTileEdge(x, y, layer, draw, lmSceneTileData::kRight);
}
