// What a streaming state read from a save state must agree with before the
// game uses it, and how one that no scene took is let go.
//
// Records are read one by one and only store pointers, so a state could
// pair structures that the running code takes to belong together: a segment
// in a window cell that is not its own (its cell would never be cleared when
// it goes), a region cell naming a segment no window holds. Each would leave
// a pointer behind when its target is destroyed. They are refused, each
// with its line, once the whole state is read. Which segment lists which
// entity is the entities' own check (lmEntitySaveState.cpp); here, only that
// a backdrop segment lists none, as the level's backdrops hold props alone.
#include "streaming/lmSceneStreaming.h"

#include "core/lmCheckpoint.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"

#include <string>
#include <unordered_set>

bool lmSceneStreaming::CheckLoaded(lmCheckpoint& c)
{
    // Run on a state given up half-read too: nothing is taken as read
    // before it is checked.
    if (!scene || scene->GetStreaming() != this)
        return c.Refuse("Save state refused: a streaming state that no scene owns");
    if (!regionManager || regionManager->scene != scene)
        return c.Refuse("Save state refused: a streaming state whose region manager is of another scene");
    if (regionManager->segmentsPerSide != segmentsPerRegion)
        return c.Refuse("Save state refused: a region manager of " + std::to_string(regionManager->segmentsPerSide) +
                        " segments a side; the level's regions are " + std::to_string(segmentsPerRegion));
    auto levelSegment = [&](const lmSceneSegment* s) {
        return s->scene == scene && s->side == tilesPerSegment && s->GetLayerCount() == layerCount;
    };
    const char* kOtherLevel = "Save state refused: a streaming state holds a segment of another scene, side or "
                              "layer count than its level's";

    // Window cells hold segments of their own coordinates.
    for (unsigned w = 0; w < map.GetWindowCount(); ++w) {
        for (unsigned i = 0, n = map.CellCount(w); i < n; ++i) {
            const lmSceneSegment* s = map.Cell(w, i);
            if (!s)
                continue;
            if (!levelSegment(s))
                return c.Refuse(kOtherLevel);
            if (map.CellIndex(s->x, s->y) != i)
                return c.Refuse("Save state refused: a segment in a window cell that is not its own");
        }
    }
    for (const lmSceneSegment* s : pendingUnload) {
        if (!levelSegment(s))
            return c.Refuse(kOtherLevel);
    }

    // Regions sit at their keys with a backdrop of their own place, which
    // lists no entity; a region cell names the window segment of that cell
    // or nothing.
    auto region = [&](uint32_t key, const lmSceneRegion* r, bool base) {
        int16_t rx, ry;
        lmSceneRegionManager::GetRegionCoordinates(key, &rx, &ry);
        const lmSceneSegment* b = r->GetBackdropSegment();
        if (r->scene != scene || r->x != rx || r->y != ry || r->segmentsPerSide != segmentsPerRegion)
            return c.Refuse("Save state refused: a region of another scene, place or size than its key gives");
        if (!b || b->scene != scene || b->side != lmSceneSegment::kBackdropSide || b->GetLayerCount() != 1 || b->x != rx || b->y != ry)
            return c.Refuse("Save state refused: a region whose backdrop segment is not one of its place");
        if (!b->Entities().empty())
            return c.Refuse("Save state refused: a backdrop segment lists an entity");
        const auto& cells = r->LoadedSegments();
        for (uint32_t i = 0; i < cells.size(); ++i) {
            const lmSceneSegment* s = cells[i];
            if (s && !base)
                return c.Refuse("Save state refused: a diff region lists loaded segments");
            if (s && (map.GetSegment(s->x, s->y) != s || regionManager->GetRegionAtSegment(s->x, s->y, false) != r ||
                      r->GetSegmentIndex(s->x, s->y) != i))
                return c.Refuse("Save state refused: a region cell names a segment that is not the loaded "
                                "segment of that cell");
        }
        return true;
    };
    for (const auto& entry : regionManager->Regions())
        if (!region(entry.first, entry.second, true))
            return false;
    for (const auto& entry : regionManager->Diffs())
        if (entry.second.expanded && !region(entry.first, entry.second.expanded, false))
            return false;

    scene->RestoreLayerCount(layerCount);
    return true;
}

void lmSceneStreaming::Tidemod_Discard()
{
    scene = nullptr;
    std::unordered_set<lmSceneSegment*> seen;
    for (unsigned w = 0; w < map.GetWindowCount(); ++w) {
        for (unsigned i = 0, n = map.CellCount(w); i < n; ++i) {
            lmSceneSegment* s = map.Cell(w, i);
            if (s && seen.insert(s).second)
                s->Tidemod_Discard();
        }
    }
    for (lmSceneSegment* s : pendingUnload)
        s->Tidemod_Discard();
    if (regionManager)
        regionManager->Tidemod_Discard();
}
