// The engine's tables: type ids and global emitter ids (never wrapping onto
// one in use), lookups by name and id, indexed access, and the references
// the engine holds and gives back.
#include "audio/lmAudioScene.h"
#include "tests/effects/EffectsTestSupport.h"

using namespace twfx;

namespace {

class EngineTables : public EffectsTest {};

TEST_F(EngineTables, TypeIdsCountOnAndAnIdGivenByHandIsReplacedWhenReached)
{
    EXPECT_EQ(1u, engine->GetTypeCount());  // the default type 0
    lmParticleType* five = engine->AddParticleTypeById(5);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        lmParticleType* t = engine->AddParticleType();
        ids.push_back(t->GetId());
        t->Release();
    }
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), ids);
    lmParticleType* fifth = engine->AddParticleType();
    EXPECT_EQ(5u, fifth->GetId());
    lmParticleType* filed = engine->GetParticleType(5);
    EXPECT_EQ(fifth, filed);
    filed->Release();
    // The replaced type lost the table's reference only.
    EXPECT_EQ(1, five->GetRefCount());
    EXPECT_EQ(6u, engine->GetTypeCount());
    lmParticleType* at = engine->GetParticleTypeAt(3);
    EXPECT_EQ(3u, at->GetId());
    at->Release();
    EXPECT_EQ(nullptr, engine->GetParticleTypeAt(6));
    EXPECT_EQ(nullptr, engine->GetParticleType(9));

    // A type made with defaults reads them back.
    EXPECT_EQ(1.0f, fifth->life);
    EXPECT_EQ(15.0f, fifth->frame_speed);
    EXPECT_EQ(0.8f, fifth->scale);
    EXPECT_EQ(0.4f, fifth->scale_add);
    EXPECT_EQ(1.0f, fifth->x_friction);
    EXPECT_EQ(10.0f, fifth->wind_scale);
    EXPECT_TRUE(fifth->flip_x);
    EXPECT_FALSE(fifth->collision_tile);
    five->Release();
    fifth->Release();
}

TEST_F(EngineTables, SpritesOfATypeComeFromTheEngineLookup)
{
    lmParticleType* t = engine->AddParticleType();
    t->AddSprite("dot");
    t->AddSprite("nope");
    t->AddSprite("error_sprite");
    t->AddSprite("dot");
    t->AddSprite("spark");
    EXPECT_EQ(3u, t->GetSpriteCount());
    EXPECT_EQ("spark", t->GetSpriteNameAt(2));
    EXPECT_EQ("", t->GetSpriteNameAt(3));
    t->RemoveSpriteAt(0);
    t->RemoveSpriteAt(7);
    EXPECT_EQ("dot", t->GetSpriteNameAt(0));
    EXPECT_EQ("spark", t->GetSpriteNameAt(1));

    // The engine keeps the sprite cache it was given: the lookup still works
    // after everyone else let go of it.
    lmGameSpriteCache* own = new lmGameSpriteCache();
    lmParticleEngine* other = NewEngine();
    other->AddSpriteSet(own, "fx");
    own->Release();
    lmParticleType* u = other->AddParticleType();
    u->AddSprite("spark");
    EXPECT_EQ(1u, u->GetSpriteCount());
    // A type that outlives its engine forgets it.
    other->Release();
    u->AddSprite("dot");
    EXPECT_EQ(1u, u->GetSpriteCount());
    EXPECT_EQ("", u->GetSpriteNameAt(0));
    u->Release();
    t->Release();
}

TEST_F(EngineTables, GlobalEmittersByNameAndById)
{
    lmParticleEmitterPrototype* a = engine->GetEmitterPrototypeByName("smoke");
    EXPECT_EQ(1u, a->GetId());
    lmParticleEmitterPrototype* again = engine->GetEmitterPrototypeByName("smoke");
    EXPECT_EQ(a, again);
    lmParticleEmitterPrototype* byId = engine->GetEmitterPrototypeById(9);
    EXPECT_EQ("no name", byId->GetName());
    EXPECT_EQ(2u, engine->GetGlobalCount());
    lmParticleEmitterPrototype* at = engine->GetGlobalAt(1);
    EXPECT_EQ(byId, at);
    EXPECT_EQ(nullptr, engine->GetGlobalAt(2));

    // The item accessors past the end: getters 0, setters and removal nothing.
    lmParticleType* t = PlainType();
    a->AddParticleType(t);
    a->AddParticleType(nullptr);
    EXPECT_EQ(1u, a->GetEmitterCount());
    EXPECT_EQ(10.0f, a->GetDensity(0));
    EXPECT_EQ(0.0001f, a->GetDensityAdd(0));
    EXPECT_EQ(5.0f, a->GetSpeed(0));
    EXPECT_EQ(5.0f, a->GetSpeedAdd(0));
    a->SetSpeed(3, 1);
    a->RemoveAt(3);
    EXPECT_EQ(0.0f, a->GetSpeed(3));
    EXPECT_EQ(nullptr, a->GetParticleTypeAt(1));
    lmParticleType* item = a->GetParticleTypeAt(0);
    EXPECT_EQ(t, item);
    item->Release();
    EXPECT_EQ(3, t->GetRefCount());  // ours, the table's, the item's
    a->RemoveAt(0);
    EXPECT_EQ(2, t->GetRefCount());
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{a, again, byId, at, t})
        o->Release();
}

// The id table replacing a global emitter does not lose it: the name table
// still finds it and holds its own reference, released with the engine.
TEST_F(EngineTables, AGlobalEmitterReplacedByIdIsReleasedWithTheEngine)
{
    lmParticleEngine* e = NewEngine();
    lmParticleEmitterPrototype* first = e->AddEmitterPrototypeById("sparks_wall", 3);
    lmParticleEmitterPrototype* second = e->AddEmitterPrototypeById("other", 3);
    // Ours and the name table's; the id table took the second.
    EXPECT_EQ(2, first->GetRefCount());
    EXPECT_EQ(1u, e->GetGlobalCount());
    lmParticleEmitterPrototype* named = e->GetEmitterPrototypeByName("sparks_wall");
    EXPECT_EQ(first, named);
    named->Release();
    e->Release();
    EXPECT_EQ(1, first->GetRefCount());
    EXPECT_EQ(1, second->GetRefCount());
    first->Release();
    second->Release();
}

// add_emitter with -1 files id 0xFFFFFFFF; after a load the next id would
// wrap to 0 and new global emitters would replace 0, 1, ... Instead they
// take the lowest free ids. Types likewise.
TEST_F(EngineTables, IdsPastTheTopTakeTheLowestFreeIdInsteadOfWrapping)
{
    lmParticleEmitterPrototype* kept = engine->AddEmitterPrototype("kept");  // id 1
    lmParticleEmitter* live = engine->AddEmitter(0, 0, 1, 1, 0, 0, -1);
    lmParticleEmitterPrototype* top = live->GetPrototype();
    EXPECT_EQ(0xFFFFFFFFu, top->GetId());
    lmBinaryObject image;
    image.BeginDryRun();
    engine->SaveEmittersBinary(&image, 0);
    const uint32_t size = image.GetByteCount();
    image.Initialise(size);
    engine->SaveEmittersBinary(&image, size);
    ASSERT_TRUE(engine->LoadEmittersImage(image.GetData(), size));
    // The load replaced both by copies and added the three sparks at 0, 2, 3.
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        lmParticleEmitterPrototype* g = engine->AddEmitterPrototype("new");
        ids.push_back(g->GetId());
        g->Release();
    }
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 6}), ids);
    lmParticleEmitterPrototype* one = engine->GetEmitterPrototypeById(1);
    EXPECT_EQ("kept", one->GetName());
    one->Release();

    lmParticleType* high = engine->AddParticleTypeById(0xFFFFFFFFu);
    high->Release();
    Bits prt;
    prt.Text("TW_PRT").Put(11112, 16).Put(0, 32).Put(0, 32);
    prt.PatchU32(8, uint32_t(prt.Size()));
    ASSERT_TRUE(engine->LoadParticleTypesImage(prt.Data(), prt.Size()));
    lmParticleType* next = engine->AddParticleType();
    lmParticleType* after = engine->AddParticleType();
    EXPECT_EQ(1u, next->GetId());
    EXPECT_EQ(2u, after->GetId());
    lmParticleType* still = engine->GetParticleType(0xFFFFFFFFu);
    EXPECT_EQ(high, still);
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{next, after, still, top, live, kept})
        o->Release();
}

TEST_F(EngineTables, TheEngineHoldsOneReferenceOnEachSceneItIsGiven)
{
    lmRenderScene* scene = new lmRenderScene(&renderer, &sprites, 1, 1);
    lmRenderScene* other = new lmRenderScene(&renderer, &sprites, 1, 1);
    lmAudioScene* audio = new lmAudioScene(nullptr);
    lmFluid* wind = new lmFluid(4, 4);
    lmParticleEngine* none = NewEngine();
    lmParticleEngine* all = NewEngine(scene, audio, wind);
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{scene, audio, wind})
        EXPECT_EQ(2, o->GetRefCount());
    all->SetRenderScene(other);
    EXPECT_EQ(1, scene->GetRefCount());
    EXPECT_EQ(2, other->GetRefCount());
    all->SetRenderScene(nullptr);
    EXPECT_EQ(1, other->GetRefCount());
    // The collector's release pass lets go of everything, once.
    all->SetRenderScene(scene);
    all->ReleaseAllReferences();
    all->ReleaseAllReferences();
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{scene, audio, wind})
        EXPECT_EQ(1, o->GetRefCount());
    EXPECT_EQ(0u, all->GetTypeCount());
    all->Update(1, lmVector2(0, 0), 10, false);
    all->Release();
    none->Release();
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{scene, other, audio, wind})
        o->Release();
}

} // namespace
