// The end rules: where an edge strip ends with a cap and how its ends bend
// to meet the next surface (lmSceneTileEdgeRules holds the rules).
#include "scene/lmScene.h"

#include "scene/lmSceneTileEdgeRules.h"
#include "streaming/lmSceneSegment.h"

using namespace lmSceneTileEdgeRules;

void lmScene::UpdateTileEnds(int x, int y, unsigned layer, unsigned side)
{
    lmSceneSegment* s = TileSegment(x, y, layer);
    if (!s)
        return;
    Neighbourhood n;
    n.t = s->GetTileData(x, y, layer);
    if (!(n.t.GetEdge(side) & 9u))
        return;
    n.a = GetTileData(x, y - 1, layer);
    n.b = GetTileData(x, y + 1, layer);
    n.l = GetTileData(x - 1, y, layer);
    n.r = GetTileData(x + 1, y, layer);
    n.ul = GetTileData(x - 1, y - 1, layer);
    n.ur = GetTileData(x + 1, y - 1, layer);
    n.dl = GetTileData(x - 1, y + 1, layer);
    n.dr = GetTileData(x + 1, y + 1, layer);
    Ends ends;
    switch (side) {
    case lmSceneTileData::kTop: ends = TopEnds(n); break;
    case lmSceneTileData::kBottom: ends = BottomEnds(n); break;
    case lmSceneTileData::kLeft: ends = LeftEnds(n); break;
    default: ends = RightEnds(n); break;
    }
    s->SetTile(x, y, layer, ApplyEnds(n.t, side, ends));
}

void lmScene::UpdateTileEndsTop(int x, int y, unsigned layer)
{
    UpdateTileEnds(x, y, layer, lmSceneTileData::kTop);
}

void lmScene::UpdateTileEndsBottom(int x, int y, unsigned layer)
{
    UpdateTileEnds(x, y, layer, lmSceneTileData::kBottom);
}

void lmScene::UpdateTileEndsLeft(int x, int y, unsigned layer)
{
    UpdateTileEnds(x, y, layer, lmSceneTileData::kLeft);
}

void lmScene::UpdateTileEndsRight(int x, int y, unsigned layer)
{
    UpdateTileEnds(x, y, layer, lmSceneTileData::kRight);
}
