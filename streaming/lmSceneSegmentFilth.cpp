// The filth setters of one segment, the change bookkeeping they feed and
// the commit that turns side changes into particle emitters.
#include "streaming/lmSceneSegment.h"

#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "scene/lmScene.h"
#include "scene/lmSceneTileType.h"
#include "streaming/lmImmutableSceneSegment.h"

namespace {

// Pulls a column or row into 0 to side - 1, so a cell outside the segment becomes its nearest
// border cell: with side 16, -3 gives 0 and 17 gives 15.
int ClampCell(int v, unsigned side)
{
    return v < 0 ? 0 : (v > int(side) - 1 ? int(side) - 1 : v);
}

constexpr float kTile = 48.0f;

// Where a side's emitters stand and how they are turned (angle Q, half h).
struct Placement {
    float x, y, rotation;
    bool flip;
};

// X and Y are the tile's top left corner; side is 0 top, 1 bottom, 2 left, 3 right. A flat side's
// emitter stands at the middle of its edge, a sloped one is moved inwards to the middle of the
// slope. A top with Q 26 and h 0 gives X + 24, Y + 12, turned by 26.
Placement PlaceSide(float X, float Y, unsigned side, int Q, unsigned h)
{
    // A 26 degree slope climbs half a tile over one tile, so its middle lies 12 or 36 units in,
    // depending on h.
    const float half = h ? 36.0f : 12.0f;
    switch (side) {
    case 0: {
        float dy = 0.0f;
        if (Q == 45 || Q == -45)
            dy = 24.0f;
        else if (Q == 26 || Q == -26)
            dy = half;
        return {X + 24.0f, Y + dy, (Q >= -45 && Q <= 45) ? float(Q) : 0.0f, false};
    }
    case 1: {
        const float dy = (Q == 154 || Q == -154) ? half : 0.0f;
        // Underside angles centre on 180, so the turn is measured from there: Q 154 gives -26, and
        // Q -154 gives -334, the same direction as 26.
        return {X + 24.0f, Y + 48.0f - dy, (Q >= 135 || Q <= -135) ? float(Q - 180) : 0.0f, false};
    }
    case 2: {
        const bool steep = Q == -64 || Q == -116;
        return {X + (steep ? half : 0.0f), Y + 24.0f, steep ? float(Q - 90) : -180.0f, true};
    }
    default: {
        const bool steep = Q == 64 || Q == 116;
        // Measured back from the right edge: Q 64 with h 0 gives X + 36 and a turn of -26.
        return {X + 48.0f - (steep ? half : 0.0f), Y + 24.0f, steep ? float(Q - 90) : 0.0f, false};
    }
    }
}

} // namespace

lmSceneTileFilth lmSceneSegment::GetTileFilth(int wx, int wy)
{
    // World cell to local cell: in a segment with side 16 and x 2, wx 35 is column 3.
    return GetTileFilthLocal(wx - int(side) * x, wy - int(side) * y);
}

void lmSceneSegment::SetTileFilthData(int wx, int wy, const lmSceneTileFilth& record)
{
    SetTileFilthDataLocal(wx - int(side) * x, wy - int(side) * y, record);
}

// Books one side's change for the commit and tells the scene of it only if recentChanges has no
// entry for that side yet. It writes no filth itself. Returns 1 when the side was newly noted, 0
// when an entry was already there.
int lmSceneSegment::RecordFilthChange(int col, int row, uint8_t sideIndex, int angle, unsigned half,
                                      uint8_t oldKind, uint8_t newKind, bool burst)
{
    lmImmutableSceneSegment* s = EditSegment();
    const uint32_t key = GetFilthId(uint8_t(col), uint8_t(row), sideIndex);
    auto pending = s->filthChanges.find(key);
    // Changes that pile up before a commit merge into one, from the first kind to the last: 0 to
    // 3, then 3 to 5, is kept as 0 to 5. The lookup has to come before operator[], which inserts
    // an empty entry.
    const uint8_t firstOld = pending != s->filthChanges.end() ? pending->second.oldKind : oldKind;
    lmSceneTileFilthChange& change = s->filthChanges[key];
    change.col = uint8_t(col);
    change.row = uint8_t(row);
    change.side = sideIndex;
    change.angle = angle;
    change.half = uint8_t(half);
    change.oldKind = firstOld;
    change.newKind = newKind;
    change.burst = burst;

    auto recent = s->recentChanges.find(key);
    if (recent != s->recentChanges.end()) {
        // The noted kind sits in bits 16 to 23 above a mark in bit 0, so kind 3 is 0x30001. A
        // different kind leaves the entry as it is.
        if ((recent->second >> 16 & 0xFFu) == newKind)
            recent->second |= 1u;
        return 0;
    }
    s->recentChanges.emplace(key, uint32_t(newKind) << 16 | 1u);
    const float wx = kTile * float(x * int(side) + col);
    const float wy = kTile * float(y * int(side) + row);
    if (scene) {
        // A gain is passed as the positive kind and a loss as the negative one: replacing 3 by 5
        // with burst sends 5, then -3.
        if (newKind != 0)
            scene->AddFilthChange(newKind, wx, wy);
        if (oldKind != 0 && burst)
            scene->AddFilthChange(-int(oldKind), wx, wy);
    }
    return 1;
}

int lmSceneSegment::UpdateTileFilth(int col, int row, uint8_t sideIndex, int angle, unsigned half, uint8_t oldKind,
                                    uint8_t newKind, bool burst)
{
    if (oldKind == newKind)
        return 0;
    return RecordFilthChange(col, row, sideIndex, angle, half, oldKind, newKind, burst);
}

// Works out what each side may hold, books the sides that differ, then writes all four at once and
// moves the scene's running total by the difference. The result counts the sides newly noted,
// while changed tells whether any side differs, so a repeated change can give 0 and true.
unsigned lmSceneSegment::SetTileFilthLocal(int col, int row, bool overwriteSpikes, bool replaceKind, uint8_t top,
                                           uint8_t bottom, uint8_t left, uint8_t right, bool* changed)
{
    lmImmutableSceneSegment* s = EditSegment();
    if (!s->filth)
        s->AllocateFilth();
    col = ClampCell(col, side);
    row = ClampCell(row, side);
    lmSceneTileFilth& record = s->filth[size_t(col) + size_t(side) * size_t(row)];
    uint8_t old[4], now[4];
    for (unsigned i = 0; i < 4; ++i)
        old[i] = record.GetSide(i);
    const int before = CountTileFilth(col, row);

    // Only 4 bits are stored: comparing the full byte would record a change
    // (and kill the side's emitter) where the stored value stays the same.
    const uint8_t given[4] = {uint8_t(top & 15u), uint8_t(bottom & 15u), uint8_t(left & 15u), uint8_t(right & 15u)};
    const lmSceneTileData tile = GetTileDataLocal(unsigned(col), unsigned(row), lmScene::kFilthLayer);
    const bool bare = !tile.IsSolid() || lmScene::IsFilthBlock(tile.GetSpriteSet(), tile.GetSpriteTile());
    for (unsigned i = 0; i < 4; ++i) {
        uint8_t v = (tile.GetEdge(i) & 8u) ? given[i] : 0;
        // Kinds from 9 up stay unless overwriteSpikes is set, even where the edge bit is missing
        // or 0 was given; only a bare cell still clears them.
        if (!overwriteSpikes && old[i] >= 9)
            v = old[i];
        // Without replaceKind a side that has filth can be cleared but not changed: old 3 with 5
        // given stays 3, with 0 given it becomes 0.
        if (!replaceKind && old[i] != 0)
            v = v != 0 ? old[i] : 0;
        now[i] = bare ? 0 : v;
    }

    const lmSceneTile shape(tile);
    unsigned reported = 0;
    bool any = false;
    for (unsigned i = 0; i < 4; ++i) {
        if (now[i] == old[i])
            continue;
        any = true;
        reported += unsigned(RecordFilthChange(col, row, uint8_t(i), shape.GetAngle(), unsigned(shape.GetOffset()),
                                               old[i], now[i], true));
    }
    // RecordFilthChange may have cloned a shared store: write through the
    // private one.
    s = EditSegment();
    lmSceneTileFilth& target = s->filth[size_t(col) + size_t(side) * size_t(row)];
    // Four bits a side, top lowest: top 3, bottom 5, left 0, right 1 make 0x1053, stored as the
    // bytes 0x53 and 0x10.
    const uint16_t word = uint16_t(now[0] | now[1] << 4 | now[2] << 8 | now[3] << 12);
    target.bytes[0] = uint8_t(word & 0xFF);
    target.bytes[1] = uint8_t(word >> 8);
    s->filthChanged = true;
    s->tilesChanged = true;
    const int after = CountTileFilth(col, row);
    if (after != before && scene)
        scene->UpdateRunningFilthTotal(after - before);
    if (changed)
        *changed = any;
    return reported;
}

unsigned lmSceneSegment::SetTileFilthLocal(int col, int row, uint8_t kind, bool overwriteSpikes, bool replaceKind,
                                           bool top, bool bottom, bool left, bool right, bool* changed)
{
    lmImmutableSceneSegment* s = EditSegment();
    if (!s->filth)
        s->AllocateFilth();
    col = ClampCell(col, side);
    row = ClampCell(row, side);
    const lmSceneTileFilth current = s->filth[size_t(col) + size_t(side) * size_t(row)];
    const uint8_t k = uint8_t(kind & 15u);
    // Sides not selected are given their current kind, yet they still pass the other overload's
    // rules and are cleared, for instance, when the cell is bare.
    return SetTileFilthLocal(col, row, overwriteSpikes, replaceKind, top ? k : current.GetTop(),
                             bottom ? k : current.GetBottom(), left ? k : current.GetLeft(),
                             right ? k : current.GetRight(), changed);
}

unsigned lmSceneSegment::SetTileFilth(int wx, int wy, bool overwriteSpikes, bool replaceKind, uint8_t top,
                                      uint8_t bottom, uint8_t left, uint8_t right, bool* changed)
{
    return SetTileFilthLocal(wx - int(side) * x, wy - int(side) * y, overwriteSpikes, replaceKind, top, bottom, left,
                             right, changed);
}

unsigned lmSceneSegment::SetTileFilth(int wx, int wy, uint8_t kind, bool overwriteSpikes, bool replaceKind, bool top,
                                      bool bottom, bool left, bool right, bool* changed)
{
    return SetTileFilthLocal(wx - int(side) * x, wy - int(side) * y, kind, overwriteSpikes, replaceKind, top, bottom,
                             left, right, changed);
}

void lmSceneSegment::UpdateFilthBlockLocal(int col, int row, const lmSceneTileData& tile)
{
    uint8_t kinds[4] = {0, 0, 0, 0};
    if (tile.IsSolid() && lmScene::IsFilthBlock(tile.GetSpriteSet(), tile.GetSpriteTile())) {
        // A filth block's sprite set number serves as the kind of each side that has an edge;
        // filth stored for a side takes precedence below.
        for (unsigned i = 0; i < 4; ++i)
            kinds[i] = tile.GetEdge(i) ? uint8_t(tile.GetSpriteSet()) : 0;
    }
    if (GetSegment()->filth) {
        const lmSceneTileFilth record = GetTileFilthLocal(ClampCell(col, side), ClampCell(row, side));
        for (unsigned i = 0; i < 4; ++i) {
            if (record.GetSide(i))
                kinds[i] = record.GetSide(i);
        }
    }
    // Every tile write on the filth layer comes here: a clean cell of a
    // segment without emitters has nothing to commit.
    if (filthEmitters.empty() && !(kinds[0] | kinds[1] | kinds[2] | kinds[3]))
        return;
    const lmSceneTile shape(tile);
    for (unsigned i = 0; i < 4; ++i) {
        // The old kind only has to differ from the new one, or the commit would return early: a
        // clean side passes 255 and 0, so that an emitter left there is removed.
        UpdateTileFilthCommit(col, row, uint8_t(i), shape.GetAngle(), unsigned(shape.GetOffset()),
                              kinds[i] == 0 ? 255 : 0, kinds[i], false);
    }
}

void lmSceneSegment::UpdateFilthBlock(int wx, int wy, const lmSceneTileData& tile)
{
    UpdateFilthBlockLocal(wx - int(side) * x, wy - int(side) * y, tile);
}

// Swaps the side's lasting emitter for one of the new kind and, with burst, plays the create and
// destroy bursts. Kinds 1 to 5 and 12 can have a lasting emitter. Returns 0 only for equal kinds;
// 1 does not mean that an emitter was made.
int lmSceneSegment::UpdateTileFilthCommit(int col, int row, uint8_t sideIndex, int angle, unsigned half,
                                          uint8_t oldKind, uint8_t newKind, bool burst)
{
    if (oldKind == newKind)
        return 0;
    const uint32_t key = GetFilthId(uint8_t(col), uint8_t(row), sideIndex);
    auto live = filthEmitters.find(key);
    if (live != filthEmitters.end()) {
        // The map owns a reference to the emitter. The old one must go before the new one is
        // stored, or the assignment below would lose its pointer without a Release.
        live->second->SetDead(true);
        live->second->Release();
        filthEmitters.erase(live);
    }
    const Placement at = PlaceSide(kTile * float(x * int(side) + col), kTile * float(y * int(side) + row),
                                   sideIndex & 3u, angle, half);
    const bool across = sideIndex >= 2;
    const unsigned sideClass = sideIndex == 0 ? 0 : (sideIndex == 1 ? 1 : 2);
    lmParticleEngine* engine = scene ? scene->GetParticleEngine() : nullptr;

    // A burst of table (1 create, 2 destroy) for kind; kind 4's are slimmer.
    auto playBurst = [&](unsigned table, uint8_t kind, uint32_t subLayer) {
        // Needs scene and engine: both calls below come after a test of engine, which is null when
        // scene is.
        lmParticleEmitterPrototype* prototype = scene->GetFilthPrototype(table, kind, sideClass);
        if (!prototype)
            return false;
        lmParticleEmitter* e = engine->AddEmitter(0, 0, 1, 1, lmScene::kFilthLayer, 0, int(prototype->GetId()));
        if (!e)
            return false;
        const float depth = kind == 4 ? 24.0f : 48.0f;
        e->SetLayer(lmScene::kFilthLayer, kind == 4 ? 9 : subLayer);
        e->SetPosition(at.x, at.y);
        if (across)
            e->SetSize(depth, 48.0f);
        else
            e->SetSize(48.0f, depth);
        e->SetRotation(at.rotation);
        e->flip = at.flip;
        // A burst is not tracked, so its reference is given back at once; that of a lasting
        // emitter stays with filthEmitters.
        e->Release();
        return true;
    };

    if (newKind != 0) {
        if ((newKind >= 6 && newKind <= 11) || newKind >= 13)
            return 1;
        lmParticleEmitterPrototype* prototype = scene ? scene->GetFilthPrototype(0, newKind, sideClass) : nullptr;
        if (!engine || !prototype)
            return 1;
        lmParticleEmitter* e = engine->AddEmitter(0, 0, 1, 1, lmScene::kFilthLayer, 0, int(prototype->GetId()));
        if (!e)
            return 1;
        e->SetLayer(lmScene::kFilthLayer, 0);
        e->SetPosition(at.x, at.y);
        if (across)
            e->SetSize(16.0f, 48.0f);
        else
            e->SetSize(48.0f, 16.0f);
        e->SetRotation(at.rotation);
        e->flip = at.flip;
        filthEmitters[key] = e;
        // Kind 12 plays no create burst, and returning here also skips the destroy burst of the
        // kind it replaces.
        if (!burst || newKind == 12)
            return 1;
        if (!playBurst(1, newKind, 17))
            return 1;
    }
    // Only old kinds 1 to 5 have a destroy burst; the 255 passed by UpdateFilthBlockLocal ends
    // here too.
    if (oldKind == 0 || !burst || oldKind >= 6 || !engine)
        return 1;
    playBurst(2, oldKind, 16);
    return 1;
}
