// Writing and reading tiles, and the edge rules: which tile draws a shared
// edge and which sides are solid surfaces. The end rules are in
// lmSceneTileEnds.cpp.
#include "scene/lmScene.h"

#include "core/HackCout.h"
#include "scene/lmSceneTileEdgeRules.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

using namespace lmSceneTileEdgeRules;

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

void lmScene::LogBadLayer(unsigned layer)
{
    if (badLayerLogged)
        return;
    badLayerLogged = true;
    lmDbg << "Tile write to layer " << layer << " dropped: the scene has " << layerCount << " layers\n";
}

void lmScene::SetTileData(int x, int y, unsigned layer, lmSceneTileData data)
{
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
    s->SetTile(x, y, layer, tile.data);
    if (update) {
        const bool draw =
            tile.data.GetSpriteTile() != 0 && !IsFilthBlock(tile.data.GetSpriteSet(), tile.data.GetSpriteTile());
        UpdateTileEdges(x, y, layer, draw);
    }
}

void lmScene::SetTile(int x, int y, unsigned layer, bool solid, short shape, unsigned char spriteSet,
                      unsigned char spriteTile, unsigned char spritePalette)
{
    SetTile(x, y, layer, solid, shape, spriteSet, spriteTile, spritePalette, 0, 0, 0, 0, true);
}

void lmScene::SetTile(int x, int y, unsigned layer, bool solid, short shape, unsigned char spriteSet,
                      unsigned char spriteTile, unsigned char spritePalette, unsigned char top,
                      unsigned char bottom, unsigned char left, unsigned char right, bool update)
{
    lmSceneTileData d;
    d.bytes[0] = uint8_t((solid ? 0x80 : 0) | (unsigned(shape) & 31u));
    d.bytes[11] = uint8_t((spriteSet & 15u) | spritePalette << 4);
    d.bytes[12] = spriteTile;
    d.SetEdgeTop(top);
    d.SetEdgeBottom(bottom);
    d.SetEdgeLeft(left);
    d.SetEdgeRight(right);
    SetTile(x, y, layer, lmSceneTile(d), update);
}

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

namespace {

// The 5 x 5 cells around a written tile: every edge and end update of one
// write reads only these and writes only the 3 x 3 in the middle. They are
// read once, updated here in the order of the rules, and the cells that
// changed are stored once each, which leaves the same records (and, since
// the counts before and after a store add up, the same running totals) as
// storing after every single update.
class TileBlock {
public:
    TileBlock(lmScene* scene, int x, int y, unsigned layer) : x0(x - 2), y0(y - 2), layer(layer)
    {
        for (int i = 0; i < 25; ++i) {
            const int wx = x0 + i % 5, wy = y0 + i / 5;
            lmSceneSegment* s = scene->GetStreaming()->GetSegmentAtTile(wx, wy, layer);
            segment[i] = s;
            if (!s)
                continue;
            if (const lmSceneTileData* tiles = s->LayerTiles(layer)) {
                const int side = int(s->side);
                cell[i] = tiles[(wx - side * s->x) + side * (wy - side * s->y)];
            }
        }
    }

    void Edge(int dx, int dy, unsigned side, bool draw)
    {
        static const int offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        const int i = Index(dx, dy);
        if (!segment[i])
            return;
        lmSceneTileData t = cell[i];
        t.SetEdge(side, unsigned(EdgeValue(t, cell[Index(dx + offsets[side][0], dy + offsets[side][1])], side, draw)));
        Store(i, t);
    }

    void EndsAt(int dx, int dy)
    {
        const int i = Index(dx, dy);
        if (!segment[i])
            return;
        // Only the cell itself changes between its four sides.
        Neighbourhood n;
        n.a = cell[Index(dx, dy - 1)];
        n.b = cell[Index(dx, dy + 1)];
        n.l = cell[Index(dx - 1, dy)];
        n.r = cell[Index(dx + 1, dy)];
        n.ul = cell[Index(dx - 1, dy - 1)];
        n.ur = cell[Index(dx + 1, dy - 1)];
        n.dl = cell[Index(dx - 1, dy + 1)];
        n.dr = cell[Index(dx + 1, dy + 1)];
        for (unsigned side = 0; side < 4; ++side) {
            if (!(cell[i].GetEdge(side) & 9u))
                continue;
            n.t = cell[i];
            lmSceneTileEdgeRules::Ends ends;
            switch (side) {
            case lmSceneTileData::kTop: ends = TopEnds(n); break;
            case lmSceneTileData::kBottom: ends = BottomEnds(n); break;
            case lmSceneTileData::kLeft: ends = LeftEnds(n); break;
            default: ends = RightEnds(n); break;
            }
            Store(i, ApplyEnds(n.t, side, ends));
        }
    }

    void WriteBack()
    {
        for (int i = 0; i < 25; ++i) {
            if (changed[i])
                segment[i]->SetTile(x0 + i % 5, y0 + i / 5, layer, cell[i]);
        }
    }

private:
    static int Index(int dx, int dy) { return (dx + 2) + 5 * (dy + 2); }
    void Store(int i, const lmSceneTileData& t)
    {
        if (t != cell[i]) {
            cell[i] = t;
            changed[i] = true;
        }
    }

    int x0, y0;
    unsigned layer;
    lmSceneSegment* segment[25] = {};
    lmSceneTileData cell[25];
    bool changed[25] = {};
};

} // namespace

void lmScene::UpdateTileEdges(int x, int y, unsigned layer, bool draw)
{
    if (!streaming || layer >= layerCount)
        return;
    TileBlock block(this, x, y, layer);
    block.Edge(0, 0, lmSceneTileData::kTop, draw);
    block.Edge(0, 0, lmSceneTileData::kBottom, draw);
    block.Edge(0, 0, lmSceneTileData::kLeft, draw);
    block.Edge(0, 0, lmSceneTileData::kRight, draw);
    block.Edge(0, -1, lmSceneTileData::kBottom, !draw);
    block.Edge(0, 1, lmSceneTileData::kTop, !draw);
    block.Edge(-1, 0, lmSceneTileData::kRight, !draw);
    block.Edge(1, 0, lmSceneTileData::kLeft, !draw);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            block.EndsAt(dx, dy);
    block.WriteBack();
}

void lmScene::UpdateTileEdge(int x, int y, unsigned layer, bool draw, unsigned side)
{
    lmSceneSegment* s = TileSegment(x, y, layer);
    if (!s)
        return;
    static const int offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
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
