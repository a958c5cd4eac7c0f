/*
 * Keeps one square of the level: its tiles and filth, and the props and entities filed in it. Tile
 * and filth data sit in a reference-counted store that may be shared. Reads go through GetSegment
 * and writes through EditSegment, which may swap in a private clone, so a store pointer fetched
 * before an edit can be stale after it. Tile writes count the cell's filth before and after and
 * pass the difference to the scene's running total. Each list entry owns one reference to its prop
 * or entity, and that reference moves along when the object changes segment.
 */
#include "streaming/lmSceneSegment.h"

#include "core/lmRefCounted.h"
#include "effects/lmParticleEmitter.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneStreaming.h"

#include <algorithm>

namespace {

// Pulls a coordinate to the nearest cell: with side 16, -3 becomes 0 and 20 becomes 15.
int ClampCell(int v, unsigned side)
{
    return v < 0 ? 0 : (v > int(side) - 1 ? int(side) - 1 : v);
}

} // namespace

// A side of 0 is raised to 1, because the clamps work with side - 1, which for an unsigned 0 would
// wrap to a huge index. The store stays null until it is first asked for.
lmSceneSegment::lmSceneSegment(lmScene* owner, int x_, int y_, unsigned side_, unsigned layers)
    : scene(owner), x(x_), y(y_), layerCount(layers), side(side_ ? side_ : 1)
{
}

lmSceneSegment::~lmSceneSegment()
{
    if (store)
        store->Release();
    store = nullptr;
    for (auto& entry : filthEmitters)
        entry.second->Release();
    filthEmitters.clear();
    for (lmSceneProp* p : props)
        p->Release();
    props.clear();
    // The list is emptied before the scene is called, so a call back into RemoveEntity would find
    // nothing and could not release an entity twice.
    std::vector<lmEntity*> leaving;
    leaving.swap(entities);
    for (lmEntity* e : leaving) {
        e->streamState = lmEntity::kNotFiled;
        e->segment = nullptr;
        if (scene)
            scene->RemoveEntity(e);
        // The list's reference is dropped last, so the entity stays alive through the scene call
        // above.
        e->Release();
    }
}

// ---- the store ---------------------------------------------------------------

lmImmutableSceneSegment* lmSceneSegment::GetSegment()
{
    if (!store)
        store = new lmImmutableSceneSegment(layerCount, side);
    return store;
}

lmImmutableSceneSegment* lmSceneSegment::EditSegment()
{
    // A store with a reference count of 1 belongs to this segment alone and is edited in place.
    // With a higher count the clone is made first and only this segment's reference to the old
    // store is given up, so the other holders keep their data unchanged.
    if (!store) {
        store = new lmImmutableSceneSegment(layerCount, side);
    } else if (store->GetRefCount() != 1) {
        auto* copy = new lmImmutableSceneSegment(store);
        store->Release();
        store = copy;
    }
    return store;
}

void lmSceneSegment::AllocateFilth()
{
    EditSegment()->AllocateFilth();
}

bool lmSceneSegment::HasLayer(unsigned layer)
{
    return GetSegment()->Layer(layer) != nullptr;
}

bool lmSceneSegment::IsEmpty()
{
    lmImmutableSceneSegment* s = GetSegment();
    for (unsigned l = 0; l < s->layerCount; ++l) {
        // An allocated layer counts as content whatever its tiles hold.
        if (s->layers[l])
            return false;
    }
    return props.empty() && entities.empty();
}

int lmSceneSegment::CountTileFilth(int col, int row)
{
    // This goes through EditSegment although it only reads, so counting on a shared store replaces
    // it with a clone. Pointers into the store taken before the call must not be used after it,
    // unless the store was already unshared.
    lmImmutableSceneSegment* s = EditSegment();
    const lmSceneTileData* tiles = s->Layer(lmScene::kFilthLayer);
    if (!tiles || !s->filth || col < 0 || row < 0 || col >= int(side) || row >= int(side))
        return 0;
    const size_t cell = size_t(col) + size_t(side) * size_t(row);
    const lmSceneTileData& tile = tiles[cell];
    if (!tile.IsSolid())
        return 0;
    const lmSceneTileFilth& filth = s->filth[cell];
    int count = 0;
    for (unsigned sideIndex = 0; sideIndex < 4; ++sideIndex) {
        const unsigned kind = filth.GetSide(sideIndex);
        // A side counts when its kind is 1 to 8 and bit 8 of its edge value is set. With kinds 3,
        // 0, 9, 2 and edges 8, 8, 8, 0 the result is 1: the second and third sides fail on kind,
        // the fourth on its edge.
        if (kind >= 1 && kind <= 8 && (tile.GetEdge(sideIndex) & 8u))
            ++count;
    }
    return count;
}

lmSceneTileFilth lmSceneSegment::GetTileFilthLocal(int col, int row)
{
    const lmImmutableSceneSegment* s = GetSegment();
    if (!s->filth)
        return lmSceneTileFilth();
    col = ClampCell(col, side);
    row = ClampCell(row, side);
    return s->filth[size_t(col) + size_t(side) * size_t(row)];
}

void lmSceneSegment::SetTileFilthDataLocal(int col, int row, const lmSceneTileFilth& record)
{
    col = ClampCell(col, side);
    row = ClampCell(row, side);
    // Counted before the record is overwritten, since the old number cannot be recovered later.
    // Going from 3 counted sides to 1 sends -2 to the scene.
    const int before = CountTileFilth(col, row);
    lmImmutableSceneSegment* s = EditSegment();
    if (!s->filth)
        s->AllocateFilth();
    s->filth[size_t(col) + size_t(side) * size_t(row)] = record;
    s->filthChanged = true;
    s->tilesChanged = true;
    const int after = CountTileFilth(col, row);
    if (after != before && scene)
        scene->UpdateRunningFilthTotal(after - before);
}

int lmSceneSegment::SetTileLocal(int lx, int ly, unsigned layer, const lmSceneTileData& tile, bool upkeep)
{
    if (layer >= layerCount)
        return 0;
    lx = ClampCell(lx, side);
    ly = ClampCell(ly, side);
    // This count also leaves the store unshared, so the pointers taken below stay good through the
    // second count.
    const int before = CountTileFilth(lx, ly);
    lmImmutableSceneSegment* s = EditSegment();
    lmSceneTileData* tiles = s->WriteLayer(layer);
    // A plain write can make the worked-out ends of neighbouring cells wrong, so their settled
    // marks are dropped. With upkeep the caller settles them itself.
    if (!upkeep)
        s->UnsettleAround(layer, lx, ly);
    lmSceneTileData& cell = tiles[size_t(lx) + size_t(side) * size_t(ly)];
    // New minus old, read while the cell still holds the old tile: +1 when a filth block replaces
    // an ordinary tile, -1 the other way round, and 0 when both are of the same sort, which skips
    // the scene call.
    const int blocks = int(lmScene::IsFilthBlock(tile.GetSpriteSet(), tile.GetSpriteTile())) -
                       int(lmScene::IsFilthBlock(cell.GetSpriteSet(), cell.GetSpriteTile()));
    if (blocks && scene)
        scene->UpdateRunningFilthBlockTotal(blocks);
    cell = tile;
    s->filthChanged = true;
    s->tilesChanged = true;
    const int after = CountTileFilth(lx, ly);
    if (after != before && scene)
        scene->UpdateRunningFilthTotal(after - before);
    return 1;
}

int lmSceneSegment::SetTile(int wx, int wy, unsigned layer, const lmSceneTileData& tile, bool upkeep)
{
    // Also works left of the origin: with side 16 and segment x -1, world column -3 becomes -3 +
    // 16 = 13.
    const int lx = wx - int(side) * x;
    const int ly = wy - int(side) * y;
    // A filth-block tile carries filth of its own: its sides are committed
    // before the tile lands.
    if (layer == lmScene::kFilthLayer)
        UpdateFilthBlockLocal(lx, ly, tile);
    return SetTileLocal(lx, ly, layer, tile, upkeep);
}

// Unlike SetTileLocal, this does not clamp: the caller must pass a cell inside the segment.
void lmSceneSegment::SetTileEdgesLocal(int lx, int ly, unsigned layer, const lmSceneTileData& tile)
{
    // The sprite data stays, so the count of filth blocks does; counted
    // filth can move only on layer 19 and only where there is a filth array,
    // and a filth block's sides need committing only where there are
    // emitters, a filth array or a solid filth-block tile.
    const bool filthLayer = layer == lmScene::kFilthLayer;
    // The test for a null store comes before store->filth is read, so the order of these
    // conditions matters. The store pointer is taken only after this call, which may itself edit
    // the store.
    if (filthLayer && (!filthEmitters.empty() || !store || store->filth ||
                       (tile.IsSolid() && lmScene::IsFilthBlock(tile.GetSpriteSet(), tile.GetSpriteTile()))))
        UpdateFilthBlockLocal(lx, ly, tile);
    lmImmutableSceneSegment* s = store && store->GetRefCount() == 1 ? store : EditSegment();
    lmSceneTileData* tiles = s->WriteLayer(layer);
    if (!tiles)
        return;
    lmSceneTileData& cell = tiles[size_t(lx) + size_t(side) * size_t(ly)];
    const bool counted = filthLayer && s->filth;
    // The store is already unshared here, so CountTileFilth gets the same one back and the cell
    // reference stays valid.
    const int before = counted ? CountTileFilth(lx, ly) : 0;
    cell = tile;
    s->filthChanged = true;
    s->tilesChanged = true;
    const int after = counted ? CountTileFilth(lx, ly) : 0;
    if (after != before && scene)
        scene->UpdateRunningFilthTotal(after - before);
}

unsigned lmSceneSegment::SettledAround(int wx, int wy, unsigned layer)
{
    // Without a store nothing is settled, and none is created just to find that out.
    return store ? store->SettledAround(layer, wx - int(side) * x, wy - int(side) * y) : 0u;
}

unsigned lmSceneSegment::TileAndSettled(int wx, int wy, unsigned layer, lmSceneTileData* tile)
{
    const int lx = wx - int(side) * x, ly = wy - int(side) * y;
    const lmSceneTileData* tiles = store ? store->Layer(layer) : nullptr;
    // A cell outside the segment, or a layer without tiles, reports no settled neighbours, so the
    // caller does the full work instead of relying on marks.
    if (!tiles || lx < 0 || ly < 0 || lx >= int(side) || ly >= int(side)) {
        *tile = tiles ? GetTileDataLocal(unsigned(lx), unsigned(ly), layer) : lmSceneTileData();
        return 0;
    }
    // The upkeep that follows reads the 5 x 5 cells around this one: their
    // rows are fetched while this record and the marks are read, rather
    // than one after another once the upkeep asks for them.
    const int s = int(side);
    // The span is cut at the segment border: with side 16, column 1 gives 0 to 3 and column 15
    // gives 13 to 15.
    const int left = lx >= 2 ? lx - 2 : 0, right = lx + 2 < s ? lx + 2 : s - 1;
    for (int r = ly >= 2 ? ly - 2 : 0; r <= ly + 2 && r < s; ++r) {
        // Both ends of the row's span are requested because the span may cross a cache line. These
        // are hints only and change no result.
        __builtin_prefetch(&tiles[size_t(left) + size_t(s) * size_t(r)]);
        __builtin_prefetch(&tiles[size_t(right) + size_t(s) * size_t(r)]);
    }
    *tile = tiles[size_t(lx) + size_t(side) * size_t(ly)];
    return store->SettledAround(layer, lx, ly);
}

void lmSceneSegment::SettleAround(int wx, int wy, unsigned layer)
{
    // Marks only save work: a shared store is not copied for them.
    if (store && store->GetRefCount() == 1)
        store->SettleAround(layer, wx - int(side) * x, wy - int(side) * y);
}

lmSceneTileData lmSceneSegment::GetTileDataLocal(unsigned lx, unsigned ly, unsigned layer)
{
    const lmSceneTileData* tiles = GetSegment()->Layer(layer);
    if (!tiles)
        return lmSceneTileData();
    // Coordinates past the end give the last column or row: with side 16, 20 reads cell 15.
    lx = std::min(lx, side - 1);
    ly = std::min(ly, side - 1);
    return tiles[size_t(lx) + size_t(side) * size_t(ly)];
}

lmSceneTileData lmSceneSegment::GetTileData(int wx, int wy, unsigned layer)
{
    return GetTileDataLocal(unsigned(wx - int(side) * x), unsigned(wy - int(side) * y), layer);
}

const lmSceneTileData* lmSceneSegment::LayerTiles(unsigned layer)
{
    return GetSegment()->Layer(layer);
}

lmSceneTile lmSceneSegment::GetTile(int wx, int wy, unsigned layer)
{
    return lmSceneTile(GetTileData(wx, wy, layer));
}

lmSceneTile lmSceneSegment::GetTileLocal(int lx, int ly, unsigned layer)
{
    return lmSceneTile(GetTileDataLocal(unsigned(lx), unsigned(ly), layer));
}

// ---- contents -------------------------------------------------------------------

void lmSceneSegment::AddEntity(lmEntity* e)
{
    // There is no check for duplicates: filing an entity twice would list it twice and take two
    // references.
    e->AddRef();
    e->streamState = lmEntity::kFiled;
    e->segment = this;
    entities.push_back(e);
}

// An entity that is not in this list is left untouched, so a repeated call cannot release it
// again.
void lmSceneSegment::RemoveEntity(lmEntity* e)
{
    const auto it = std::find(entities.begin(), entities.end(), e);
    if (it == entities.end())
        return;
    entities.erase(it);
    e->streamState = lmEntity::kNotFiled;
    e->segment = nullptr;
    // Comes last, since it may drop the final reference and the fields above must be written
    // before that.
    e->Release();
}

// Linear search, first match. The pointer is borrowed: no reference is added for the caller.
lmEntity* lmSceneSegment::GetEntityByUid(unsigned uid) const
{
    for (lmEntity* e : entities) {
        if (e->uid == uid)
            return e;
    }
    return nullptr;
}

void lmSceneSegment::AddProp(lmSceneProp* p)
{
    p->AddRef();
    // The prop carries its segment's coordinates, and Update and UpdateBackdropProps rewrite them
    // on each move.
    p->segmentX = x;
    p->segmentY = y;
    props.push_back(p);
}

void lmSceneSegment::RemoveProp(lmSceneProp* p)
{
    const auto it = std::find(props.begin(), props.end(), p);
    if (it == props.end())
        return;
    props.erase(it);
    p->Release();
}

lmSceneProp* lmSceneSegment::GetPropByUid(unsigned uid) const
{
    for (lmSceneProp* p : props) {
        if (p->uid == uid)
            return p;
    }
    return nullptr;
}

void lmSceneSegment::CullNonPersistent(lmSceneStreaming*)
{
    // RemoveEntity only queues: the list is walked on a copy all the same.
    const std::vector<lmEntity*> snapshot = entities;
    for (lmEntity* e : snapshot) {
        // Entities in another stream state are passed over, as are those that persist.
        if (e->streamState == lmEntity::kFiled && !e->GetStreamPersist() && scene)
            scene->RemoveEntity(e);
    }
}

// ---- per frame and streaming -------------------------------------------------------

bool lmSceneSegment::InBox(const lmVector2& p) const
{
    // With 768-unit segments, segment 0 spans -16 to 784 and segment 1 spans 752 to 1552, ends
    // included. The 32-unit overlap keeps an object near the border from changing segment back and
    // forth: moving right it leaves segment 0 past 784, moving back it leaves segment 1 below 752.
    const float x0 = float(x) * lmWorldGrid::kSegmentSize - kBoxMargin;
    const float y0 = float(y) * lmWorldGrid::kSegmentSize - kBoxMargin;
    const float size = float(lmWorldGrid::kSegmentSize) + 2 * kBoxMargin;
    return x0 <= p.x && p.x <= x0 + size && y0 <= p.y && p.y <= y0 + size;
}

void lmSceneSegment::Update(lmSceneStreaming* streaming)
{
    // Entities first, then props; a moved object goes to the end of its new
    // segment's list.
    size_t kept = 0;
    // Compacts the list in place while walking it: if B leaves A, B, C, then A and C fill the
    // first two slots and the resize to 2 cuts the rest. Order is kept, and the resize releases
    // nothing.
    for (size_t i = 0; i < entities.size(); ++i) {
        lmEntity* e = entities[i];
        lmSceneSegment* target = nullptr;
        if (e->streamState == lmEntity::kFiled) {
            const lmVector2 p = e->GetPosition();
            if (!InBox(p)) {
                target = streaming->GetSegment(lmWorldGrid::SegmentOf(p.x), lmWorldGrid::SegmentOf(p.y));
                // Treated as staying, so the list being walked is never appended to.
                if (target == this)
                    target = nullptr;
            }
        }
        // Also taken when the streaming state has no segment for the position: the object stays
        // filed here and is tried again on the next update.
        if (!target) {
            entities[kept++] = e;
            continue;
        }
        // The list's reference travels with the entity.
        e->streamState = lmEntity::kFiled;
        e->segment = target;
        target->entities.push_back(e);
    }
    entities.resize(kept);

    kept = 0;
    for (size_t i = 0; i < props.size(); ++i) {
        lmSceneProp* p = props[i];
        lmSceneSegment* target = nullptr;
        const lmVector2 position(p->x, p->y);
        // Props move by the same rule, but have no stream state to check.
        if (!InBox(position)) {
            target = streaming->GetSegment(lmWorldGrid::SegmentOf(p->x), lmWorldGrid::SegmentOf(p->y));
            if (target == this)
                target = nullptr;
        }
        if (!target) {
            props[kept++] = p;
            continue;
        }
        p->segmentX = target->x;
        p->segmentY = target->y;
        target->props.push_back(p);
    }
    props.resize(kept);

    // Asking first avoids cloning a shared store that has nothing to age.
    if (store && store->HasUpdate())
        EditSegment()->Update(this);
}

void lmSceneSegment::StreamIn()
{
    std::vector<lmEntity*> arriving;
    // Taking the whole list first leaves this segment empty, so entities the scene files here
    // during the loop would not mix with those being handed over.
    arriving.swap(entities);
    for (lmEntity* e : arriving) {
        if (scene)
            scene->AddEntityStreaming(e, e->GetStreamPersist());
        e->segment = nullptr;
        // The reference is held until the scene has been given the entity, and is dropped even
        // when there is no scene.
        e->Release();
    }
    if (!scene)
        return;
    const unsigned layer = scene->GetDefaultCollisionLayer();
    if (!GetSegment()->Layer(layer))
        return;
    for (unsigned row = 0; row < side; ++row) {
        for (unsigned col = 0; col < side; ++col) {
            // A copy, looked up afresh for each cell, because the scene's SetTile below may change
            // the store or replace it with a clone.
            lmSceneTileData tile = GetTileDataLocal(col, row, layer);
            if (tile.IsSolid() && tile.GetSpriteTile() == 0) {
                // Changes only the local copy. The scene call writes it back, and the filth steps
                // below use the cleared tile.
                tile.ClearInvisible();
                scene->SetTile(int(side) * x + int(col), int(side) * y + int(row), layer, lmSceneTile(tile), true);
            }
            // The loaded filth gets its emitters (and create bursts) at the
            // next commit.
            const lmSceneTileFilth filth = GetTileFilthLocal(int(col), int(row));
            const lmSceneTile shape(tile);
            for (unsigned i = 0; i < 4; ++i) {
                // Passing 0 as the old kind makes stored filth look newly added: a side of kind 3
                // goes in as a change from 0 to 3.
                UpdateTileFilth(int(col), int(row), uint8_t(i), shape.GetAngle(), unsigned(shape.GetOffset()), 0,
                                filth.GetSide(i), true);
            }
            UpdateFilthBlockLocal(int(col), int(row), tile);
        }
    }
}

// The result is borrowed and may be null if no store was ever created. Dead emitters stay in the
// map with their references until the destructor or a release walk.
lmImmutableSceneSegment* lmSceneSegment::StreamOut()
{
    for (auto& entry : filthEmitters)
        entry.second->SetDead(true);
    // Checked first so that a shared store with nothing pending is not cloned.
    if (store && store->HasUpdate()) {
        lmImmutableSceneSegment* s = EditSegment();
        s->recentChanges.clear();
        s->filthChanges.clear();
    }
    return store;
}

// The widest of the three: takes every entity whatever its state or position. PrepareDraw wants
// filed ones, and PrepareStep wants filed ones still inside the box.
int lmSceneSegment::PrepareAll()
{
    if (!scene)
        return 0;
    for (lmEntity* e : entities)
        scene->AddPreparedElement(e);
    return int(entities.size());
}

int lmSceneSegment::PrepareStep()
{
    int n = 0;
    if (!scene)
        return 0;
    for (lmEntity* e : entities) {
        // The box test leaves out entities that have moved away but have not yet been refiled by
        // Update.
        if (e->streamState == lmEntity::kFiled && InBox(e->GetPosition())) {
            scene->AddPreparedElement(e);
            ++n;
        }
    }
    return n;
}

void lmSceneSegment::DrawProps()
{
    if (!scene)
        return;
    for (lmSceneProp* prop : props)
        scene->DrawProp(prop);
}

int lmSceneSegment::PrepareDraw()
{
    int n = 0;
    if (!scene)
        return 0;
    for (lmEntity* e : entities) {
        if (e->streamState == lmEntity::kFiled) {
            scene->AddPreparedElement(e);
            ++n;
        }
    }
    return n;
}

void lmSceneSegment::EnumRefs(lmScene*, lmEnumContext* ctx)
{
    const bool release = lmRefCounted::IsReleaseContext(ctx);
    for (lmSceneProp* p : props)
        lmRefCounted::EnumObject(ctx, p);
    for (lmEntity* e : entities) {
        if (release) {
            // The links back to this segment and scene are cut before the entity is enumerated, as
            // that may drop its last reference. The scene pointer is cleared only if it is this
            // scene, so an entity owned by another keeps its own.
            e->streamState = lmEntity::kNotFiled;
            e->segment = nullptr;
            if (e->scene == scene)
                e->scene = nullptr;
        }
        lmRefCounted::EnumObject(ctx, e);
    }
    for (auto& entry : filthEmitters)
        lmRefCounted::EnumObject(ctx, entry.second);
    if (release) {
        // The destructor releases whatever these containers hold, so they must be empty after a
        // release walk or the references would be dropped twice. The store is not part of the walk
        // and is left for the destructor.
        props.clear();
        entities.clear();
        filthEmitters.clear();
    }
}

void lmSceneSegment::UpdateBackdropProps(lmSceneRegionManager* manager)
{
    const float size = float(lmWorldGrid::kRegionSize);
    // For a backdrop segment x and y are region coordinates, hence the region size here instead of
    // the segment size.
    const float x0 = float(x) * size;
    const float y0 = float(y) * size;
    size_t kept = 0;
    for (size_t i = 0; i < props.size(); ++i) {
        lmSceneProp* p = props[i];
        lmSceneSegment* target = nullptr;
        // No margin here, unlike InBox, but both ends are included, so a prop exactly on the far
        // edge stays.
        if (!(x0 <= p->x && p->x <= x0 + size && y0 <= p->y && p->y <= y0 + size)) {
            const short rx = short(lmWorldGrid::RegionOf(p->x));
            const short ry = short(lmWorldGrid::RegionOf(p->y));
            lmSceneRegion* region = manager ? manager->GetRegion(rx, ry, false) : nullptr;
            if (region && (region->x != x || region->y != y))
                target = region->GetBackdropSegment();
        }
        // A prop also stays when there is no manager, no region at its position or no backdrop
        // segment in that region, so it is never left without a list. The compaction and the
        // handing over of references work as in Update.
        if (!target || target == this) {
            props[kept++] = p;
            continue;
        }
        p->segmentX = target->x;
        p->segmentY = target->y;
        target->props.push_back(p);
    }
    props.resize(kept);
}
