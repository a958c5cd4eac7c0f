/*
 * Carries the segments around a set of centres through their life: built from a region's stored
 * blob with its diff on top, held in the cells of a window map, queued when retired, and at last
 * streamed out, written to the diff and destroyed. A queued segment can still be taken back until
 * ProcessPending empties the queue. The region manager supplies the regions and their diffs, while
 * entities and props are filed through the map by their position. The prepare passes go over the
 * map's segments, a smaller step window of them, or the unload queue.
 */
#include "streaming/lmSceneStreaming.h"

#include "core/HackCout.h"
#include "core/lmImmutableRefBuffer.h"
#include "graphics/lmCamera.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"

#include <algorithm>
#include <vector>

using namespace lmWorldGrid;

lmSceneStreaming::lmSceneStreaming(lmScene* owner, unsigned tiles, unsigned layers)
    : scene(owner), tilesPerSegment(tiles ? tiles : 1), layerCount(layers),
      regionManager(new lmSceneRegionManager(owner, segmentsPerRegion))
{
    map.owner = this;
}

lmSceneStreaming::~lmSceneStreaming()
{
    // Each segment once, however many cells hold it (a save state that was
    // refused may have put one in a cell not its own), and none while the
    // walk still reads the cells.
    std::vector<lmSceneSegment*> loaded;
    for (lmSceneSegment* s : map.Order(false, true))
        loaded.push_back(s);
    map.Clear();
    for (lmSceneSegment* s : loaded)
        delete s;
    for (lmSceneSegment* s : pendingUnload)
        delete s;
    pendingUnload.clear();
    delete regionManager;
    map.Clear();
}

// ---- per frame ---------------------------------------------------------------------

void lmSceneStreaming::Update(const std::vector<std::pair<int, int>>& centres)
{
    map.Update(centres);
    for (lmSceneSegment* s : map.Order(true, false))
        s->Update(this);
}

void lmSceneStreaming::ProcessPending()
{
    std::vector<lmSceneSegment*> leaving;
    // UnloadSegment searches and erases from pendingUnload, so the loop runs over a swapped-out
    // list. A segment retired during the loop lands in the emptied queue and waits for the next
    // call.
    leaving.swap(pendingUnload);
    for (lmSceneSegment* s : leaving)
        UnloadSegment(s);
    // GetSegmentAtTile hands out its remembered segment without asking the map, so that memory
    // must go once segments have been destroyed.
    InvalidateLookups();
}

void lmSceneStreaming::SetStreamSizes(int width, int step)
{
    map.SetStreamWidth(unsigned(std::clamp(width, 1, kMaxWindow)));
    stepWindow = unsigned(std::clamp(step, 0, kMaxWindow));
}

// ---- segments ---------------------------------------------------------------------

lmSceneSegment* lmSceneStreaming::LoadSegment(int x, int y, bool create, bool* created)
{
    if (created)
        *created = false;
    // The create argument decides whether a missing region is made. When the region is there, a
    // missing segment is built whatever create says.
    lmSceneRegion* region = regionManager->GetRegionAtSegment(x, y, false);
    if (!region) {
        if (!create)
            return nullptr;
        region = regionManager->GetRegionAtSegment(x, y, true);
        // Backdrop props the diffs gave a region that the level lacked.
        if (lmSceneRegion* diff = regionManager->GetRegionDiff(region->x, region->y, false)) {
            if (const lmImmutableRefBuffer* blob = diff->GetBackdropBlob())
                region->GetBackdropSegment()->LoadFromBinary(blob->GetData(), blob->GetSize());
        }
    }
    lmSceneSegment*& cell = region->LoadedSegment(region->GetSegmentIndex(x, y));
    if (cell) {
        ++cell->windowCount;
        return cell;
    }
    // Queued for unloading but wanted again: it comes back as it stands.
    for (auto it = pendingUnload.begin(); it != pendingUnload.end(); ++it) {
        lmSceneSegment* s = *it;
        if (s->x == x && s->y == y) {
            pendingUnload.erase(it);
            // The queued object can hold changes that have not reached the diff, because
            // UnloadSegment writes that, so building a new one from the blobs here would lose
            // them. It does not count as created.
            s->windowCount = 1;
            cell = s;
            return s;
        }
    }
    auto* s = new lmSceneSegment(scene, x, y, tilesPerSegment, layerCount);
    cell = s;
    // The stored blob, then the diff on top of it: the changed flags, clear
    // after the first, tell whether the segment differs from its blob.
    region->LoadSegment(x, y, s);
    lmImmutableSceneSegment* store = s->EditSegment();
    store->tilesChanged = false;
    store->filthChanged = false;
    if (lmSceneRegion* diff = regionManager->GetRegionDiff(region->x, region->y, false))
        diff->LoadSegment(x, y, s);
    if (created)
        *created = true;
    return s;
}

void lmSceneStreaming::Retire(lmSceneSegment* s)
{
    if (lmSceneRegion* region = regionManager->GetRegionAtSegment(s->x, s->y, false)) {
        // The cell is emptied if it still holds this segment, and left alone if another has taken
        // its place. Emptying it makes LoadSegment go on to search the queue.
        lmSceneSegment*& cell = region->LoadedSegment(region->GetSegmentIndex(s->x, s->y));
        if (cell == s)
            cell = nullptr;
    }
    pendingUnload.push_back(s);
}

void lmSceneStreaming::UnloadSegment(lmSceneSegment* s)
{
    if (!s)
        return;
    // Taken off the queue first, so that a direct call does not leave a destroyed segment behind
    // for ProcessPending.
    const auto it = std::find(pendingUnload.begin(), pendingUnload.end(), s);
    if (it != pendingUnload.end())
        pendingUnload.erase(it);
    s->StreamOut();
    UpdateSegmentDiff(s);
    DestroySegment(s);
}

lmSceneSegment* lmSceneStreaming::GetSegmentAtTile(int x, int y, unsigned)
{
    // Floor division keeps negative tiles in their own segment: with 16 tiles a segment, tile -1
    // gives -1, where plain division would give 0.
    const int sx = FloorDiv(x, int(tilesPerSegment));
    const int sy = FloorDiv(y, int(tilesPerSegment));
    if (lastSegment && lastX == sx && lastY == sy)
        return lastSegment;
    lmSceneSegment* s = map.GetSegment(sx, sy);
    if (s) {
        lastSegment = s;
        lastX = sx;
        lastY = sy;
    }
    return s;
}

// The bounds are in segments and include both ends. With nothing loaded the result is false and
// the four outputs are left untouched.
bool lmSceneStreaming::GetLoadedBounds(int* x0, int* y0, int* x1, int* y1) const
{
    bool any = false;
    for (unsigned w = 0; w < map.GetWindowCount(); ++w) {
        for (unsigned i = 0, cells = map.CellCount(w); i < cells; ++i) {
            const lmSceneSegment* s = map.Cell(w, i);
            if (!s)
                continue;
            if (!any) {
                *x0 = *x1 = s->x;
                *y0 = *y1 = s->y;
                any = true;
            } else {
                *x0 = std::min(*x0, s->x);
                *x1 = std::max(*x1, s->x);
                *y0 = std::min(*y0, s->y);
                *y1 = std::max(*y1, s->y);
            }
        }
    }
    return any;
}

lmSceneRegion* lmSceneStreaming::GetRegion(short x, short y, bool create)
{
    return regionManager->GetRegion(x, y, create);
}

lmSceneSegment* lmSceneStreaming::GetBackdropSegmentAt(float x, float y)
{
    lmSceneRegion* region = GetRegion(short(RegionOf(x)), short(RegionOf(y)), false);
    return region ? region->GetBackdropSegment() : nullptr;
}

void lmSceneStreaming::EnumRefs(lmScene* s, lmEnumContext* ctx)
{
    for (lmSceneSegment* segment : map.Order(true, false))
        segment->EnumRefs(s, ctx);
    // Queued segments have left their cells but still hold their references, so they need a walk
    // of their own.
    for (lmSceneSegment* segment : pendingUnload)
        segment->EnumRefs(s, ctx);
    // A state a load or a fork gave up before it had its manager has none.
    if (regionManager)
        regionManager->EnumRefs(s, ctx);
}

// ---- entities and props ---------------------------------------------------------

namespace {
// Where a queued entity is filed: its own segment, else the first loaded
// neighbour in this order.
const int kFilingOffsets[9][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
} // namespace

void lmSceneStreaming::AddEntityToSegment(lmEntity* e)
{
    int misses = 0;
    lmSceneSegment* s = FilingSegment(e, &misses);
    for (int i = 0; i < misses; ++i)
        lmDbg << "Failed to find segment for entity " << e->uid << "\n";
    if (s)
        s->AddEntity(e);
}

// A segment missing at the entity's own place but found at the next x gives misses = 1; with none
// of the nine loaded it is 9 and the result is null.
lmSceneSegment* lmSceneStreaming::FilingSegment(lmEntity* e, int* misses)
{
    const lmVector2 p = e->GetPosition();
    const int sx = SegmentOf(p.x), sy = SegmentOf(p.y);
    int missed = 0;
    lmSceneSegment* found = nullptr;
    for (const auto& o : kFilingOffsets) {
        if ((found = map.GetSegment(sx + o[0], sy + o[1])))
            break;
        ++missed;
    }
    if (misses)
        *misses = missed;
    return found;
}

// Uses the same search as AddEntityToSegment, so a queued entity is listed under the segment it
// would be filed in now. Those with no loaded segment nearby are left out.
lmSceneStreaming::Arrivals lmSceneStreaming::QueuedArrivals()
{
    Arrivals arrivals;
    for (lmEntity* e : scene->GetPendingEntities()) {
        if (e->streamState != lmEntity::kQueuedAdd)
            continue;
        if (lmSceneSegment* s = FilingSegment(e))
            arrivals[s].push_back(e);
    }
    return arrivals;
}

void lmSceneStreaming::RemoveEntity(lmEntity* e)
{
    // Goes by the recorded segment rather than the position, since filing may have picked a
    // neighbour.
    if (e->segment)
        e->segment->RemoveEntity(e);
    else
        e->streamState = lmEntity::kNotFiled;  // its segment went first: it is unlinked all the same
}

void lmSceneStreaming::AddPropToSegment(lmSceneProp* p)
{
    if (lmSceneSegment* s = map.GetSegment(SegmentOf(p->x), SegmentOf(p->y)))
        s->AddProp(p);
}

void lmSceneStreaming::RemoveProp(lmSceneProp* p)
{
    // The recorded coordinates are used instead of p->x and p->y, so a prop that has moved is
    // looked up where it was filed.
    if (lmSceneSegment* s = map.GetSegment(p->segmentX, p->segmentY))
        s->RemoveProp(p);
}

void lmSceneStreaming::AddBackdropProp(lmSceneProp* p)
{
    if (lmSceneSegment* backdrop = GetBackdropSegmentAt(p->x, p->y))
        backdrop->AddProp(p);
}

void lmSceneStreaming::RemoveBackdropProp(lmSceneProp* p)
{
    if (lmSceneRegion* region = GetRegion(short(p->segmentX), short(p->segmentY), false))
        region->GetBackdropSegment()->RemoveProp(p);
}

lmSceneProp* lmSceneStreaming::GetPropByUid(unsigned uid)
{
    for (lmSceneSegment* s : map.Order(true, false)) {
        if (lmSceneProp* p = s->GetPropByUid(uid)) {
            // The reference is added for the caller, who has to release it.
            p->AddRef();
            return p;
        }
    }
    return nullptr;
}

// ---- prepared lists ----------------------------------------------------------------

int lmSceneStreaming::PrepareAll()
{
    int n = 0;
    for (lmSceneSegment* s : map.Order(false, true))
        n += s->PrepareStep();
    return n;
}

int lmSceneStreaming::PrepareStep()
{
    const unsigned stamp = NewPassStamp();
    const int size = int(stepWindow);
    const int half = size / 2;
    int n = 0;
    const auto& centres = map.GetCentres();
    for (unsigned i = 0; i < centres.size(); ++i) {
        // With a step of 4 around centre 10, half is 2 and the window runs from 9 to 12, so an
        // even size reaches one segment further up than down.
        const int x0 = centres[i].first - half + 1, y0 = centres[i].second - half + 1;
        for (int x = x0; x < x0 + size; ++x) {
            for (int y = y0; y < y0 + size; ++y) {
                lmSceneSegment* s = map.GetSegmentWindow(i, x, y);
                // Windows of centres close together overlap; the stamp, new in each pass, keeps a
                // shared segment from being prepared twice.
                if (!s || s->visitStamp == stamp)
                    continue;
                s->visitStamp = stamp;
                n += s->PrepareStep();
            }
        }
    }
    return n;
}

int lmSceneStreaming::PrepareDraw(const lmCamera& camera)
{
    const int size = int(stepWindow);
    const int half = size / 2;
    const int x0 = SegmentOf(camera.x) - half + 1, y0 = SegmentOf(camera.y) - half + 1;
    int n = 0;
    for (int x = x0; x < x0 + size; ++x) {
        for (int y = y0; y < y0 + size; ++y) {
            if (lmSceneSegment* s = map.GetSegment(x, y))
                n += s->PrepareDraw();
        }
    }
    return n;
}

int lmSceneStreaming::PrepareStreamOut()
{
    int n = 0;
    for (lmSceneSegment* s : pendingUnload)
        n += s->PrepareAll();
    return n;
}
