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
// read once, from the at most four segments that hold them, found once;
// what the end rules read of each cell (its angle, shape, solidity and
// sprite data, which edge updates never change) is worked out once; the
// rules run in their order on the records here, and the cells that changed
// are stored once each, which leaves the same records (and, since the
// counts before and after a store add up, the same running totals) as
// storing after every single update.
class TileBlock {
public:
    TileBlock(lmSceneStreaming* streaming, int x, int y, unsigned layer) : x0(x - 2), y0(y - 2), layer(layer)
    {
        // The block spans at most two segments across and two down: the
        // segments of its corners are all it touches.
        lmSceneSegment* corners[4] = {streaming->GetSegmentAtTile(x0, y0, layer),
                                      streaming->GetSegmentAtTile(x0 + 4, y0, layer),
                                      streaming->GetSegmentAtTile(x0, y0 + 4, layer),
                                      streaming->GetSegmentAtTile(x0 + 4, y0 + 4, layer)};
        const lmSceneTileData* tiles[4] = {};
        for (int c = 0; c < 4; ++c)
            if (corners[c])
                tiles[c] = corners[c]->LayerTiles(layer);
        // Each column in the left or the right segment column, each row in
        // the top or the bottom one: a corner's segment answers for its own.
        int column[5], row[5];
        const lmSceneSegment* left = corners[0] ? corners[0] : corners[2];
        const lmSceneSegment* right = corners[1] ? corners[1] : corners[3];
        const lmSceneSegment* top = corners[0] ? corners[0] : corners[1];
        const lmSceneSegment* bottom = corners[2] ? corners[2] : corners[3];
        for (int k = 0; k < 5; ++k) {
            column[k] = left ? (Holds(left->x, left->side, x0 + k) ? 0 : 1)
                             : (right && Holds(right->x, right->side, x0 + k) ? 1 : 0);
            row[k] = top ? (Holds(top->y, top->side, y0 + k) ? 0 : 2) : (bottom && Holds(bottom->y, bottom->side, y0 + k) ? 2 : 0);
        }
        for (int j = 0; j < 5; ++j) {
            for (int k = 0; k < 5; ++k) {
                const int i = k + 5 * j, c = row[j] + column[k];
                lmSceneSegment* s = corners[c];
                segment[i] = s;
                if (s && tiles[c]) {
                    const int side = int(s->side);
                    cell[i] = tiles[c][(x0 + k - side * s->x) + side * (y0 + j - side * s->y)];
                }
                const lmSceneTileData& t = cell[i];
                angle[i] = int16_t(AngleOf(t));
                // A neighbour joins a tile when it is solid with the same sprite data.
                joinKey[i] = t.IsSolid() ? 0x10000u | t.GetSpriteData() : 0u;
                spriteKey[i] = 0x10000u | t.GetSpriteData();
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
        // Byte 1 holds bits 0 and 3 of the four edge values: a cell with
        // none of them set has no edge whose ends would change.
        if (!segment[i] || cell[i].bytes[1] == 0)
            return;
        // Above, below, left, right, up-left, up-right, down-left, down-right.
        static const int near[8] = {-5, 5, -1, 1, -6, -4, 4, 6};
        Around n;
        n.ownAngle = angle[i];
        n.shape = cell[i].GetLookupIndex();
        const uint32_t own = spriteKey[i];
        for (unsigned k = 0; k < 8; ++k) {
            const int j = i + near[k];
            n.joins |= unsigned(joinKey[j] == own) << k;
            n.angles[k] = angle[j];
        }
        lmSceneTileData t = cell[i];
        for (unsigned side = 0; side < 4; ++side)
            if (t.GetEdge(side) & 9u)
                t = ApplyEnds(t, side, SideEnds(n, side));
        Store(i, t);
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
    // Whether the segment at segment coordinate s of the given side holds tile coordinate w.
    static bool Holds(int s, unsigned side, int w)
    {
        const int local = w - int(side) * s;
        return local >= 0 && local < int(side);
    }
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
    int16_t angle[25];
    uint32_t joinKey[25];
    uint32_t spriteKey[25];
    bool changed[25] = {};
};

} // namespace

void lmScene::UpdateTileEdges(int x, int y, unsigned layer, bool draw)
{
    if (!streaming || layer >= layerCount)
        return;
    TileBlock block(streaming, x, y, layer);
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
