// Filth particles: the prototype tables filled by name from the bound
// engine, the emitters a committed side change places, and the way from a
// setter or a loaded segment to them.
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <memory>
#include <string>

using namespace twscene;

namespace {

constexpr unsigned L = lmScene::kFilthLayer;

std::string NameOf(lmParticleEmitter* e)
{
    lmParticleEmitterPrototype* p = e ? e->GetPrototype() : nullptr;
    if (!p)
        return "";
    const std::string name = p->Name();
    p->Release();
    return name;
}

std::string NameOf(lmParticleEmitterPrototype* p)
{
    return p ? p->Name() : "";
}

// A streamed scene with a particle engine bound.
struct Bound {
    ScenePtr s{NewStreamedScene()};
    lmParticleEngine* engine = new lmParticleEngine(nullptr, nullptr, nullptr, nullptr, nullptr);
    Bound() { s->SetParticleEngine(engine); }
    ~Bound()
    {
        s.reset();
        engine->Release();
    }
    lmSceneSegment* Segment() { return s->GetStreaming()->GetSegmentAtTile(3, 4, L); }
    // The live emitter of the engine made from the named global, or null.
    lmParticleEmitter* Find(const std::string& name, bool alive = true)
    {
        for (lmParticleEmitter* e : engine->GetEmitters()) {
            if (NameOf(e) == name && e->GetDead() != alive)
                return e;
        }
        return nullptr;
    }
    lmParticleEmitter* Continuous(unsigned side)
    {
        const auto& map = Segment()->FilthEmitters();
        const auto it = map.find(lmSceneSegment::GetFilthId(3, 4, uint8_t(side)));
        return it == map.end() ? nullptr : it->second;
    }
};

TEST(FilthParticles, BindingFillsTheTablesByNameAndTheGettersStayInside)
{
    Bound b;
    struct Row {
        unsigned table, kind, sideClass;
        const char* name;
    };
    const Row rows[] = {
        {0, 1, 0, "soot_ground"},          {0, 2, 1, "leaf_roof"},
        {0, 3, 2, "trash_wall"},           {0, 12, 2, "sparks_wall"},
        {1, 4, 2, "slime_wall_create"},    {2, 5, 1, "polygons_roof_destroy"},
        {1, 12, 0, ""},                    {0, 6, 0, ""},
        {0, 0, 0, ""},                     {0, 1, 3, ""},
    };
    for (const Row& row : rows) {
        lmParticleEmitterPrototype* p = b.s->GetFilthPrototype(row.table, row.kind, row.sideClass);
        EXPECT_EQ(row.name, NameOf(p)) << row.table << " " << row.kind << " " << row.sideClass;
        if (p) {
            EXPECT_EQ(row.table != 0, p->GetBurst()) << row.name;
        }
    }

    lmParticleEmitter* e = b.s->GetNewFilthEmitter(2, 12);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("sparks_wall", NameOf(e));
    EXPECT_EQ(0.0f, e->GetX());
    EXPECT_EQ(0.0f, e->GetY());
    EXPECT_EQ(1.0f, e->GetWidth());
    EXPECT_EQ(1.0f, e->GetHeight());
    e->Release();
    lmParticleEmitter* create = b.s->GetNewFilthEmitterCreate(1, 4);
    EXPECT_EQ("slime_roof_create", NameOf(create));
    if (create)
        create->Release();
    // No bursts for sparks; side classes and kinds outside the tables give
    // nothing rather than reading past them.
    EXPECT_EQ(nullptr, b.s->GetNewFilthEmitterCreate(0, 12));
    EXPECT_EQ(nullptr, b.s->GetNewFilthEmitterDestroy(0, 12));
    EXPECT_EQ(nullptr, b.s->GetNewFilthEmitter(3, 1));
    EXPECT_EQ(nullptr, b.s->GetNewFilthEmitter(255, 15));
    EXPECT_EQ(nullptr, b.s->GetNewFilthEmitter(0, 255));
    EXPECT_EQ(nullptr, b.s->GetNewFilthEmitter(2, 13));
    b.s->SetFilthEmitter(40, 2, nullptr);  // outside: not written

    // Before any engine is bound the tables are empty.
    ScenePtr bare(NewStreamedScene());
    EXPECT_EQ(nullptr, bare->GetNewFilthEmitter(0, 1));
    EXPECT_EQ(nullptr, bare->GetFilthPrototype(0, 1, 0));
}

TEST(FilthParticles, EachSideAndShapeFamilyPlacesItsEmitterAlongTheSurface)
{
    // Cell (3, 4) of segment (0, 0): its top-left corner is (144, 192).
    struct Row {
        unsigned side;
        int angle;
        unsigned half;
        float x, y, rotation;
        bool flip;
    };
    const Row rows[] = {
        {0, 0, 0, 168, 192, 0, false},      {0, 45, 0, 168, 216, 45, false},
        {0, -45, 0, 168, 216, -45, false},  {0, 26, 0, 168, 204, 26, false},
        {0, -26, 1, 168, 228, -26, false},  {0, 135, 0, 168, 192, 0, false},
        {1, 0, 0, 168, 240, 0, false},      {1, 135, 0, 168, 240, -45, false},
        {1, -135, 0, 168, 240, -315, false}, {1, 154, 0, 168, 228, -26, false},
        {1, -154, 1, 168, 204, -334, false}, {2, 0, 0, 144, 216, -180, true},
        {2, -64, 0, 156, 216, -154, true},  {2, -116, 1, 180, 216, -206, true},
        {3, 0, 0, 192, 216, 0, false},      {3, 64, 1, 156, 216, -26, false},
        {3, 116, 0, 180, 216, 26, false},   {3, -64, 0, 192, 216, 0, false},
    };
    const char* const continuous[4] = {"soot_ground", "soot_roof", "soot_wall", "soot_wall"};
    const char* const bursts[4] = {"soot_ground_create", "soot_roof_create", "soot_wall_create", "soot_wall_create"};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "side " << row.side << " angle " << row.angle << " half " << row.half);
        Bound b;
        EXPECT_EQ(1, b.Segment()->UpdateTileFilthCommit(3, 4, uint8_t(row.side), row.angle, row.half, 0, 1, true));
        lmParticleEmitter* e = b.Continuous(row.side);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(continuous[row.side], NameOf(e));
        EXPECT_EQ(row.x, e->GetX());
        EXPECT_EQ(row.y, e->GetY());
        EXPECT_EQ(row.rotation, e->GetRotation());
        EXPECT_EQ(row.flip, e->flip);
        EXPECT_EQ(row.side >= 2 ? 16.0f : 48.0f, e->GetWidth());
        EXPECT_EQ(row.side >= 2 ? 48.0f : 16.0f, e->GetHeight());
        EXPECT_EQ(19u, e->layer);
        EXPECT_EQ(0u, e->subLayer);
        lmParticleEmitter* burst = b.Find(bursts[row.side]);
        ASSERT_NE(nullptr, burst);
        EXPECT_EQ(row.x, burst->GetX());
        EXPECT_EQ(row.y, burst->GetY());
        EXPECT_EQ(row.rotation, burst->GetRotation());
        EXPECT_EQ(row.flip, burst->flip);
        EXPECT_EQ(17u, burst->subLayer);
        EXPECT_EQ(48.0f, burst->GetWidth());
        EXPECT_EQ(48.0f, burst->GetHeight());
    }
}

TEST(FilthParticles, CommitsReplaceEmittersAndPlayTheRightBursts)
{
    Bound b;
    lmSceneSegment* seg = b.Segment();
    EXPECT_EQ(0, seg->UpdateTileFilthCommit(3, 4, 0, 0, 0, 4, 4, true));
    // Slime: bursts on sub-layer 9, half as deep.
    EXPECT_EQ(1, seg->UpdateTileFilthCommit(3, 4, 2, 0, 0, 0, 4, true));
    lmParticleEmitter* create = b.Find("slime_wall_create");
    ASSERT_NE(nullptr, create);
    EXPECT_EQ(9u, create->subLayer);
    EXPECT_EQ(24.0f, create->GetWidth());
    EXPECT_EQ(48.0f, create->GetHeight());
    lmParticleEmitter* slime = b.Continuous(2);
    ASSERT_NE(nullptr, slime);
    slime->AddRef();
    // Cleaned: the continuous emitter dies, a destroy burst plays, nothing new.
    EXPECT_EQ(1, seg->UpdateTileFilthCommit(3, 4, 2, 0, 0, 4, 0, true));
    EXPECT_TRUE(slime->GetDead());
    slime->Release();
    EXPECT_EQ(nullptr, b.Continuous(2));
    lmParticleEmitter* destroy = b.Find("slime_wall_destroy");
    ASSERT_NE(nullptr, destroy);
    EXPECT_EQ(9u, destroy->subLayer);

    // Trash to sparks: the trash emitter goes, sparks come, no bursts.
    EXPECT_EQ(1, seg->UpdateTileFilthCommit(3, 4, 0, 0, 0, 0, 3, false));
    EXPECT_EQ(nullptr, b.Find("trash_ground_create"));
    lmParticleEmitter* trash = b.Continuous(0);
    ASSERT_NE(nullptr, trash);
    EXPECT_EQ(1, seg->UpdateTileFilthCommit(3, 4, 0, 0, 0, 3, 12, true));
    EXPECT_NE(nullptr, b.Find("trash_ground", false));
    EXPECT_EQ("sparks_ground", NameOf(b.Continuous(0)));
    EXPECT_EQ(nullptr, b.Find("trash_ground_destroy"));
    // Kinds without particles make none; spikes leave no destroy burst.
    const size_t before = b.engine->GetEmitters().size();
    EXPECT_EQ(1, seg->UpdateTileFilthCommit(3, 4, 1, 0, 0, 0, 7, true));
    EXPECT_EQ(1, seg->UpdateTileFilthCommit(3, 4, 1, 0, 0, 7, 0, true));
    EXPECT_EQ(1, seg->UpdateTileFilthCommit(3, 4, 1, 0, 0, 0, 13, true));
    EXPECT_EQ(before, b.engine->GetEmitters().size());
    EXPECT_EQ(nullptr, b.Continuous(1));
}

TEST(FilthParticles, SettersLoadsAndFilthBlocksReachTheEmittersThroughTheStore)
{
    Bound b;
    Put(b.s.get(), 3, 4, 0);
    EXPECT_EQ(1u, b.s->SetTileFilth(3, 4, 1, false, false, true, false, false, false));
    // Nothing until the store's update commits the change.
    EXPECT_EQ(nullptr, b.Continuous(0));
    b.Segment()->Update(b.s->GetStreaming());
    EXPECT_EQ("soot_ground", NameOf(b.Continuous(0)));
    EXPECT_NE(nullptr, b.Find("soot_ground_create"));

    // Stored and loaded again: the loaded filth is committed with its
    // create burst at the next update.
    b.s->SaveState();
    b.s->ReloadLevel(nullptr);
    b.s->Update();
    EXPECT_EQ(1, b.s->GetTileFilth(3, 4).GetTop());
    b.Segment()->Update(b.s->GetStreaming());
    EXPECT_EQ("soot_ground", NameOf(b.Continuous(0)));
    EXPECT_NE(nullptr, b.Find("soot_ground_create"));

    // Cleaned: the emitter dies and a destroy burst plays.
    lmParticleEmitter* soot = b.Continuous(0);
    soot->AddRef();
    b.s->ProjectTileFilth(168, 100, 0, 0, 0, 180, 200, 30, false, false);
    b.Segment()->Update(b.s->GetStreaming());
    EXPECT_TRUE(soot->GetDead());
    soot->Release();
    EXPECT_NE(nullptr, b.Find("soot_ground_destroy"));

    // A filth-block tile of set 3 with edges on the top and left only.
    lmSceneTileData block;
    block.SetSolid(true);
    block.SetSpriteSet(3);
    block.SetSpriteTile(6);
    block.SetEdgeTop(15);
    block.SetEdgeLeft(15);
    b.s->SetTileData(3, 4, L, block);
    EXPECT_EQ("trash_ground", NameOf(b.Continuous(0)));
    EXPECT_EQ("trash_wall", NameOf(b.Continuous(2)));
    EXPECT_EQ(nullptr, b.Continuous(1));
    EXPECT_EQ(nullptr, b.Continuous(3));
}

} // namespace
