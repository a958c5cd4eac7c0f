#include "streaming/lmSceneRegion.h"

#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneSegment.h"

lmSceneRegion::lmSceneRegion(lmScene* owner, uint32_t perSide)
    : scene(owner), segmentsPerSide(perSide ? perSide : 1), cellCount(segmentsPerSide * segmentsPerSide),
      backdrop(new lmSceneSegment(owner, 0, 0, 2, 1)), loaded(cellCount, nullptr)
{
}

lmSceneRegion::~lmSceneRegion()
{
    delete backdrop;
}

void lmSceneRegion::SetX(int16_t value)
{
    x = value;
    backdrop->x = value;
}

void lmSceneRegion::SetY(int16_t value)
{
    y = value;
    backdrop->y = value;
}

uint32_t lmSceneRegion::GetSegmentIndex(int sx, int sy) const
{
    const int n = int(segmentsPerSide);
    return uint32_t(lmWorldGrid::FloorMod(sx, n) + n * lmWorldGrid::FloorMod(sy, n));
}

void lmSceneRegion::UpdateBackdropProps(lmSceneRegionManager* manager)
{
    backdrop->UpdateBackdropProps(manager);
}
