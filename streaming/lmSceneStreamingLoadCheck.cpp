// What a streaming state read from a save state must agree with before the
// game uses it, and how one that no scene took is let go.
//
// Records are read one by one and only store pointers, so a state could
// pair structures that the running code takes to belong together: a segment
// in a window cell that is not its own (its cell would never be cleared when
// it goes), a region cell naming a segment no window holds, a segment listing
// an entity filed elsewhere. Each would leave a pointer behind when its
// target is destroyed. They are refused once the whole state is read. (An
// entity naming a segment that does not list it is refused by the entities'
// own check, lmEntitySaveState.cpp.)
#include "streaming/lmSceneStreaming.h"

#include "core/lmCheckpoint.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"

#include <unordered_set>

bool lmSceneStreaming::CheckLoaded(lmCheckpoint&)
{
    // Run on a state given up half-read too: nothing is taken as read
    // before it is checked.
    if (!scene || scene->GetStreaming() != this || !regionManager || regionManager->scene != scene ||
        regionManager->segmentsPerSide != segmentsPerRegion)
        return false;
    std::unordered_set<const lmSceneSegment*> owned;
    auto levelSegment = [&](const lmSceneSegment* s) {
        return s->scene == scene && s->side == tilesPerSegment && s->GetLayerCount() == layerCount;
    };

    // Window cells hold segments of their own coordinates.
    for (unsigned w = 0; w < map.GetWindowCount(); ++w) {
        for (unsigned i = 0, n = map.CellCount(w); i < n; ++i) {
            const lmSceneSegment* s = map.Cell(w, i);
            if (!s)
                continue;
            if (!levelSegment(s) || map.CellIndex(s->x, s->y) != i)
                return false;
            owned.insert(s);
        }
    }
    for (const lmSceneSegment* s : pendingUnload) {
        if (!levelSegment(s))
            return false;
        owned.insert(s);
    }

    // Regions sit at their keys with a backdrop of their own place; a region
    // cell names the window segment of that cell or nothing.
    auto region = [&](uint32_t key, const lmSceneRegion* r, bool base) {
        int16_t rx, ry;
        lmSceneRegionManager::GetRegionCoordinates(key, &rx, &ry);
        const lmSceneSegment* b = r->GetBackdropSegment();
        if (r->scene != scene || r->x != rx || r->y != ry || r->segmentsPerSide != segmentsPerRegion || !b ||
            b->scene != scene || b->side != 2 || b->GetLayerCount() != 1 || b->x != rx || b->y != ry)
            return false;
        owned.insert(b);
        const auto& cells = r->LoadedSegments();
        for (uint32_t i = 0; i < cells.size(); ++i) {
            const lmSceneSegment* s = cells[i];
            if (s && (!base || map.GetSegment(s->x, s->y) != s ||
                      regionManager->GetRegionAtSegment(s->x, s->y, false) != r || r->GetSegmentIndex(s->x, s->y) != i))
                return false;
        }
        return true;
    };
    for (const auto& entry : regionManager->Regions())
        if (!region(entry.first, entry.second, true))
            return false;
    for (const auto& entry : regionManager->Diffs())
        if (entry.second.expanded && !region(entry.first, entry.second.expanded, false))
            return false;

    // A segment lists only entities filed in it.
    for (const lmSceneSegment* s : owned) {
        for (const lmEntity* e : s->Entities())
            if (e->segment != s)
                return false;
    }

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
