// The end rules: where an edge strip ends with a cap and how its ends bend
// to meet the next surface (lmSceneTileEdgeRules holds the rules).
#include "scene/lmScene.h"

#include "scene/lmSceneTileEdgeRules.h"
#include "streaming/lmSceneSegment.h"

using namespace lmSceneTileEdgeRules;

// Refreshes the caps and end angles of one side from the stored edge value, so that value has to
// be up to date before the call. Does nothing where there is no segment or the side is neither
// drawn nor solid.
void lmScene::UpdateTileEnds(int x, int y, unsigned layer, unsigned side)
{
    lmSceneSegment* s = TileSegment(x, y, layer);
    if (!s)
        return;
    Neighbourhood n;
    n.t = s->GetTileData(x, y, layer);
    if (!(n.t.GetEdge(side) & 9u))
        return;
    // Neighbours are read through the scene and not through s, since at a segment's border they
    // can belong to another one. Rows count downwards, so y - 1 is above.
    n.n[kAbove] = GetTileData(x, y - 1, layer);
    n.n[kBelow] = GetTileData(x, y + 1, layer);
    n.n[kLeft] = GetTileData(x - 1, y, layer);
    n.n[kRight] = GetTileData(x + 1, y, layer);
    n.n[kUpLeft] = GetTileData(x - 1, y - 1, layer);
    n.n[kUpRight] = GetTileData(x + 1, y - 1, layer);
    n.n[kDownLeft] = GetTileData(x - 1, y + 1, layer);
    n.n[kDownRight] = GetTileData(x + 1, y + 1, layer);
    s->SetTile(x, y, layer, ApplyEnds(n.t, side, SideEnds(n, side)));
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
