#include "streaming/lmSceneRegionManager.h"

#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneSegment.h"

lmSceneRegionManager::lmSceneRegionManager(lmScene* owner, uint32_t perSide)
    : scene(owner), segmentsPerSide(perSide ? perSide : 1)
{
}

lmSceneRegionManager::~lmSceneRegionManager()
{
    UnloadAll();
}

lmSceneRegion* lmSceneRegionManager::GetRegion(int16_t x, int16_t y, bool create)
{
    const uint32_t key = GetRegionIndex(x, y);
    const auto it = regions.find(key);
    if (it != regions.end())
        return it->second;
    if (!create)
        return nullptr;
    auto* region = new lmSceneRegion(scene, segmentsPerSide);
    region->SetX(x);
    region->SetY(y);
    regions.emplace(key, region);
    return region;
}

lmSceneRegion* lmSceneRegionManager::GetRegionAtSegment(int sx, int sy, bool create)
{
    const int n = int(segmentsPerSide);
    return GetRegion(int16_t(lmWorldGrid::FloorDiv(sx, n)), int16_t(lmWorldGrid::FloorDiv(sy, n)), create);
}

void lmSceneRegionManager::UnloadAll()
{
    for (auto& entry : regions)
        delete entry.second;
    regions.clear();
}

void lmSceneRegionManager::Update(int16_t x, int16_t y)
{
    const int w = backdropWindow;
    const int h = w / 2;
    for (int r = y - h; r < y - h + w; ++r) {
        for (int c = x - h; c < x - h + w; ++c) {
            if (lmSceneRegion* region = GetRegion(int16_t(c), int16_t(r), false))
                region->UpdateBackdropProps(this);
        }
    }
}

void lmSceneRegionManager::EnumRefs(lmScene* s, lmEnumContext* ctx)
{
    for (auto& entry : regions)
        entry.second->GetBackdropSegment()->EnumRefs(s, ctx);
}
