// The particle and emitter data files: fixtures written field by field from
// the layouts, versions and magics, round trips through the real files
// (fixed-point values in (-1, 0) included), names the field cannot hold,
// and hostile headers: sizes and counts that lie, files cut short.
#include "tests/effects/EffectsTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

using namespace twfx;

namespace {

int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// A type record of the particle file; floats as (negative, integer,
// fraction x 2^15).
struct Fx {
    bool negative;
    unsigned integer, fraction;
};

void TypeRecord(Bits& b, uint32_t id, bool withWindExtra, const std::vector<const char*>& spriteNames)
{
    b.Put(id, 32).Put(1, 1).Put(0, 1).Put(1, 1).Put(1, 1);  // loop, flip x, flip y, collision tile
    b.Put(11, 32).Put(12, 32).Put(13, 32);
    // life 2.5, life_add 0.25, then 1.0, 2.0, ... for the rest of the first 23.
    b.Fixed(false, 2, 16384).Fixed(false, 0, 8192);
    for (unsigned i = 0; i < 21; ++i)
        b.Fixed(false, i + 1, 0);
    if (withWindExtra)
        b.Fixed(false, 0, 16384);  // wind_scale_add 0.5
    b.Fixed(false, 3, 0);          // gravity 3
    b.Fixed(true, 91, 16384);      // gravity_direction -90.5
    b.Put(spriteNames.size(), 16);
    for (const char* n : spriteNames)
        b.Name(n);
}

Bits ParticleFile(uint16_t version, uint32_t count, const std::function<void(Bits&)>& records)
{
    Bits b;
    b.Text("TW_PRT").Put(version, 16).Put(0, 32).Put(count, 32);
    records(b);
    b.PatchU32(8, uint32_t(b.Size()));
    return b;
}

class DataFiles : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        mkdir("content", 0755);
        mkdir("content/data", 0755);
    }
    void TearDown() override
    {
        std::remove(lmParticleEngine::kParticleFile);
        std::remove(lmParticleEngine::kEmitterFile);
        EffectsTest::TearDown();
    }
};

TEST_F(DataFiles, ParticleFilesOfBothVersionsFromTheLayout)
{
    for (uint16_t version : {uint16_t(11111), uint16_t(11112), uint16_t(11113)}) {
        SCOPED_TRACE(version);
        const bool extra = version > 11111;
        const Bits file = ParticleFile(version, 2, [&](Bits& b) {
            TypeRecord(b, 7, extra, {"dot", "nope", "spark"});
            TypeRecord(b, 0, extra, {});
        });
        lmParticleEngine* e = NewEngine();
        lmParticleType* old0 = e->GetParticleType(0);
        LogWatch log;
        ASSERT_TRUE(e->LoadParticleTypesImage(file.Data(), file.Size()));
        EXPECT_EQ("", log.New());
        lmParticleType* t = e->GetParticleType(7);
        ASSERT_NE(nullptr, t);
        EXPECT_TRUE(t->loop_animation);
        EXPECT_FALSE(t->flip_x);
        EXPECT_TRUE(t->flip_y);
        EXPECT_TRUE(t->collision_tile);
        EXPECT_EQ(11u, t->tile_emitter);
        EXPECT_EQ(12u, t->hitable_emitter);
        EXPECT_EQ(13u, t->hitbox_emitter);
        EXPECT_EQ(2.5f, t->life);
        EXPECT_EQ(0.25f, t->life_add);
        EXPECT_EQ(1.0f, t->frame);
        EXPECT_EQ(17.0f, t->y_scale_end);
        EXPECT_EQ(21.0f, t->wind_scale);
        EXPECT_EQ(extra ? 0.5f : 10.0f, t->wind_scale_add);
        EXPECT_EQ(3.0f, t->gravity);
        EXPECT_EQ(-90.5f, t->gravity_direction);
        // The name the sprite sets do not hold is dropped.
        ASSERT_EQ(2u, t->GetSpriteCount());
        EXPECT_EQ("spark", t->GetSpriteNameAt(1));
        // Id 0 replaced the default type; the next id follows the largest.
        lmParticleType* new0 = e->GetParticleType(0);
        EXPECT_NE(old0, new0);
        lmParticleType* next = e->AddParticleType();
        EXPECT_EQ(8u, next->GetId());
        for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{old0, new0, next, t, e})
            o->Release();
    }
}

TEST_F(DataFiles, RefusedImagesLeaveTheEngineAsItWas)
{
    struct Row {
        const char* what;
        std::string bytes;
        const char* line;
    };
    const Bits prt = ParticleFile(11112, 1, [](Bits& b) { TypeRecord(b, 4, true, {}); });
    Bits oldPrt = ParticleFile(11110, 1, [](Bits& b) { TypeRecord(b, 4, false, {}); });
    Bits emt2;
    emt2.Text("TW_EMT").Put(2, 16).Put(16, 32).Put(0, 32);
    const Row rows[] = {
        {"wrong magic", "TW_PRX" + prt.String().substr(6), "Particle data invalid!\n"},
        {"emitter magic", "TW_EMT" + prt.String().substr(6), "Particle data invalid!\n"},
        {"old version", oldPrt.String(), "Particle data out of date!.\n"},
        {"three bytes", "TW_", "Particle data invalid!\n"},
        {"header cut", prt.String().substr(0, 10), "Particle data cut short!\n"},
        {"emitter version 2", emt2.String(), "Emitter data out of date!.\n"},
        {"emitter wrong magic", "TW_EMX" + emt2.String().substr(6), "Emitter data invalid!\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogWatch log;
        const auto* bytes = reinterpret_cast<const unsigned char*>(row.bytes.data());
        const bool emitter = std::string(row.line).find("Emitter") == 0;
        EXPECT_FALSE(emitter ? engine->LoadEmittersImage(bytes, row.bytes.size())
                             : engine->LoadParticleTypesImage(bytes, row.bytes.size()));
        EXPECT_EQ(row.line, log.New());
        EXPECT_EQ(1u, engine->GetTypeCount());
        EXPECT_EQ(0u, engine->GetGlobalCount());
    }
}

// Sizes and counts come from the file: never trusted beyond the data.
TEST_F(DataFiles, LyingSizesAndCountsReadWhatIsThereAndStop)
{
    struct Row {
        const char* what;
        uint32_t count;
        uint32_t total;  // 0: the true size
        size_t keep;     // bytes kept of the file; 0: all
        uint32_t types;  // in the table afterwards, the default one included
        bool whole;
    };
    const Row rows[] = {
        {"true", 2, 0, 0, 3, true},
        {"count past the data", 0xFFFFFFFFu, 0, 0, 3, false},
        {"total below the header", 2, 3, 0, 1, false},
        {"total past the file", 2, 0xFFFFFFF0u, 0, 3, true},
        {"cut in the second record", 2, 0, 216, 2, false},
        {"total cuts the second record", 2, 216, 0, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bits file = ParticleFile(11112, row.count, [](Bits& b) {
            TypeRecord(b, 4, true, {"dot"});
            TypeRecord(b, 5, true, {"spark", "dot"});
        });
        if (row.total)
            file.PatchU32(8, row.total);
        std::string bytes = file.String();
        if (row.keep)
            bytes.resize(row.keep);
        lmParticleEngine* e = NewEngine();
        LogWatch log;
        EXPECT_EQ(row.whole, e->LoadParticleTypesImage(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                       bytes.size()));
        EXPECT_EQ(row.whole ? "" : "Particle data cut short!\n", log.New());
        EXPECT_EQ(row.types, e->GetTypeCount());
        e->Release();
    }
}

TEST_F(DataFiles, EmitterFilesFromTheLayout)
{
    lmParticleType* t = engine->AddParticleTypeById(3);
    Bits b;
    b.Text("TW_EMT").Put(1, 16).Put(0, 32).Put(2, 32);
    b.Name("dust_puff").Put(4, 32).Put(1, 1).Put(2, 16);
    b.Put(9, 32);  // a type this engine lacks: the item is dropped
    for (int i = 0; i < 6; ++i)
        b.Fixed(false, 1, 0);
    b.Put(3, 32).Fixed(false, 2, 0).Fixed(false, 0, 16384).Fixed(true, 1, 16384).Fixed(false, 0, 0)
        .Fixed(false, 7, 0).Fixed(false, 1, 0);
    b.Name("sparks_roof").Put(2, 32).Put(0, 1).Put(0, 16);
    b.PatchU32(8, uint32_t(b.Size()));
    LogWatch log;
    ASSERT_TRUE(engine->LoadEmittersImage(b.Data(), b.Size()));
    EXPECT_EQ("", log.New());

    lmParticleEmitterPrototype* g = engine->GetEmitterPrototypeById(4);
    EXPECT_EQ("dust_puff", g->GetName());
    EXPECT_TRUE(g->GetBurst());
    ASSERT_EQ(1u, g->GetEmitterCount());
    lmParticleType* item = g->GetParticleTypeAt(0);
    EXPECT_EQ(t, item);
    EXPECT_EQ(2.0f, g->GetDensity(0));
    EXPECT_EQ(0.5f, g->GetDensityAdd(0));
    EXPECT_EQ(-0.5f, g->GetDirection(0));
    EXPECT_EQ(7.0f, g->GetSpeed(0));
    EXPECT_FALSE(g->hasSound);
    // The sparks get their sound whether the file had them or not; those it
    // lacked come after its ids.
    const char* sparks[] = {"sparks_ground", "sparks_roof", "sparks_wall"};
    const uint32_t ids[] = {5, 2, 6};
    for (int i = 0; i < 3; ++i) {
        lmParticleEmitterPrototype* s = engine->GetEmitterPrototypeByName(sparks[i]);
        EXPECT_EQ(ids[i], s->GetId()) << sparks[i];
        EXPECT_TRUE(s->hasSound);
        EXPECT_EQ("sfx_sparks", s->soundName);
        s->Release();
    }
    EXPECT_EQ(4u, engine->GetGlobalCount());
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{g, item, t})
        o->Release();
}

// An emitter file is outside input: items that together could emit more
// than the pool holds in one update (a burst item its whole batch, a
// continuous one its rate over 30000 square units and dt 1) would make every
// update take seconds. Such a file is refused whole with one line; files up
// to the bound load as they are, so their draws do not change.
TEST_F(DataFiles, EmitterFilesThatCouldFloodOneUpdateAreRefusedWhole)
{
    struct Item {
        unsigned density, densityFraction;  // fraction x 2^15
        bool negative;
        unsigned add;
    };
    struct Row {
        const char* what;
        std::vector<std::pair<bool, std::vector<Item>>> records;  // burst, items
        uint64_t refusedAt;  // the count in the line; 0: it loads
    };
    const std::vector<Item> thousand(1000, Item{32767, 0, false, 0});
    const Row rows[] = {
        {"a thousand burst items of 32767", {{true, thousand}}, 32767000},
        {"two continuous items of 32767", {{false, {{32767, 0, false, 0}, {32767, 0, false, 0}}}}, 65534},
        {"over by one across records",
         {{true, {{16384, 0, false, 0}}}, {false, {{16384, 16384, false, 0}}}, {false, {{0, 16384, false, 0}}}},
         32769},
        {"the extra counts whole", {{true, {{32000, 0, false, 1000}}}}, 33000},
        {"a burst batch rounds up to the bound", {{true, {{32767, 16384, false, 0}}}}, 0},
        {"negative densities emit nothing", {{false, {{32767, 0, true, 0}, {32767, 0, false, 0}}}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmParticleEngine* e = NewEngine();
        lmParticleType* t = e->AddParticleTypeById(3);
        Bits b;
        b.Text("TW_EMT").Put(1, 16).Put(0, 32).Put(row.records.size(), 32);
        uint32_t id = 10;
        for (const auto& record : row.records) {
            b.Name("flood").Put(id++, 32).Put(record.first ? 1 : 0, 1).Put(record.second.size(), 16);
            for (const Item& item : record.second) {
                b.Put(3, 32).Fixed(item.negative, item.density, item.densityFraction).Fixed(false, item.add, 0);
                b.Fixed(false, 0, 0).Fixed(false, 0, 0).Fixed(false, 5, 0).Fixed(false, 0, 0);
            }
        }
        b.PatchU32(8, uint32_t(b.Size()));
        LogWatch log;
        EXPECT_EQ(row.refusedAt == 0, e->LoadEmittersImage(b.Data(), b.Size()));
        if (row.refusedAt) {
            EXPECT_EQ("Emitter data refused: its items could emit " + std::to_string(row.refusedAt) +
                          " particles in one update; at most 32768\n",
                      log.New());
            EXPECT_EQ(0u, e->GetGlobalCount());
        } else {
            EXPECT_EQ("", log.New());
            EXPECT_EQ(row.records.size() + 3, e->GetGlobalCount());
        }
        t->Release();
        e->Release();
    }

    // Nor is such a file written: it would not load again.
    ASSERT_TRUE(twtest::WriteFile(lmParticleEngine::kEmitterFile, "before"));
    lmParticleType* t = PlainType();
    lmParticleEmitterPrototype* g = Global(t, 20000);
    g->AddParticleType(t);
    g->SetDensity(1, 20000);
    LogWatch log;
    engine->SaveEmitters();
    EXPECT_EQ("Emitter data not saved: its items could emit 40000 particles in one update; at most 32768\n",
              log.New());
    EXPECT_EQ("before", twtest::ReadFile(lmParticleEngine::kEmitterFile));
    g->Release();
    t->Release();
}

// The writers put down the layout itself: files built field by field, read
// in and written out again, come out byte for byte (version 11112 for
// types, records in ascending id order, the last byte's spare bits zero).
TEST_F(DataFiles, WrittenFilesAreTheLayoutByteForByte)
{
    const Bits types = ParticleFile(11112, 2, [](Bits& b) {
        TypeRecord(b, 0, true, {});
        TypeRecord(b, 7, true, {"dot", "spark", "dot"});
    });
    ASSERT_TRUE(engine->LoadParticleTypesImage(types.Data(), types.Size()));
    engine->SaveParticleTypes();
    EXPECT_EQ(types.String(), twtest::ReadFile(lmParticleEngine::kParticleFile));

    lmParticleType* t = engine->AddParticleTypeById(3);
    Bits globals;
    globals.Text("TW_EMT").Put(1, 16).Put(0, 32).Put(4, 32);
    globals.Name("sparks_ground").Put(1, 32).Put(0, 1).Put(0, 16);
    globals.Name("sparks_roof").Put(2, 32).Put(0, 1).Put(0, 16);
    globals.Name("sparks_wall").Put(3, 32).Put(0, 1).Put(0, 16);
    globals.Name("dust_puff").Put(4, 32).Put(1, 1).Put(2, 16);
    globals.Put(3, 32).Fixed(false, 2, 0).Fixed(false, 0, 16384).Fixed(true, 1, 16384).Fixed(false, 0, 0)
        .Fixed(false, 7, 0).Fixed(false, 1, 0);
    globals.Put(0, 32).Fixed(false, 10, 3).Fixed(false, 0, 0).Fixed(false, 90, 0).Fixed(false, 360, 0)
        .Fixed(true, 3, 8192).Fixed(false, 0, 1);
    globals.PatchU32(8, uint32_t(globals.Size()));
    ASSERT_TRUE(engine->LoadEmittersImage(globals.Data(), globals.Size()));
    EXPECT_EQ(4u, engine->GetGlobalCount());
    engine->SaveEmitters();
    EXPECT_EQ(globals.String(), twtest::ReadFile(lmParticleEngine::kEmitterFile));
    t->Release();
}

// Through the real files: every value as the fixed-point field carries it,
// values between -1 and 0 keeping their sign.
TEST_F(DataFiles, SavedFilesLoadBackIntoAFreshEngine)
{
    lmParticleType* t = engine->AddParticleType();
    t->AddSprite("spark");
    t->AddSprite("dot");
    t->life_add = -0.25f;
    t->rotation_speed = -0.999969482421875f;  // -1 + 2^-15
    t->gravity_direction = 123.456f;
    t->hitbox_emitter = 0xDEADBEEF;
    t->flip_y = false;
    lmParticleEmitterPrototype* g = engine->AddEmitterPrototype("trail");
    g->AddParticleType(t);
    g->SetDirection(0, -0.5f);
    g->SetBurst(true);
    g->hasSound = true;
    g->soundName = "whoosh";
    engine->SaveParticleTypes();
    engine->SaveEmitters();

    lmParticleEngine* e = NewEngine();
    LogWatch log;
    e->LoadParticleTypes();
    e->LoadEmitters();
    EXPECT_EQ("", log.New());
    lmParticleType* u = e->GetParticleType(t->GetId());
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(-0.25f, u->life_add);
    EXPECT_EQ(-0.999969482421875f, u->rotation_speed);
    EXPECT_NEAR(123.456f, u->gravity_direction, 1.0f / 32768);
    EXPECT_EQ(0xDEADBEEFu, u->hitbox_emitter);
    EXPECT_FALSE(u->flip_y);
    EXPECT_NEAR(t->scale_add, u->scale_add, 1.0f / 32768);
    ASSERT_EQ(2u, u->GetSpriteCount());
    EXPECT_EQ("spark", u->GetSpriteNameAt(0));
    lmParticleEmitterPrototype* h = e->GetEmitterPrototypeByName("trail");
    EXPECT_EQ(g->GetId(), h->GetId());
    EXPECT_TRUE(h->GetBurst());
    EXPECT_EQ(-0.5f, h->GetDirection(0));
    // The sound is not stored.
    EXPECT_FALSE(h->hasSound);
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{u, h, e, g, t})
        o->Release();
}

// A sprite whose name the 6-bit field cannot hold would come back as another
// name and be dropped: the save is refused and the file left as it was.
TEST_F(DataFiles, ASpriteNameTheFieldCannotHoldRefusesTheSave)
{
    ASSERT_TRUE(twtest::WriteFile(lmParticleEngine::kParticleFile, "before"));
    MakeSet("odd", {{"ember-2", 1, 1}});
    engine->AddSpriteSet(cache, "odd");
    lmParticleType* t = PlainType("ember-2");
    ASSERT_EQ(1u, t->GetSpriteCount());
    LogWatch log;
    engine->SaveParticleTypes();
    EXPECT_NE(std::string::npos, log.New().find("Particle data not saved: the sprite name \"ember-2\""));
    EXPECT_EQ(1u, log.Count("\n"));
    EXPECT_EQ("before", twtest::ReadFile(lmParticleEngine::kParticleFile));
    t->Release();
}

TEST_F(DataFiles, MissingAndUnwritableFilesSayOneLineAndCloseWhatTheyOpened)
{
    const int open = OpenDescriptors();
    LogWatch log;
    engine->LoadParticleTypes();
    engine->LoadEmitters();
    EXPECT_EQ("Could not open particle data!\nCould not open emitter data!\n", log.New());
    for (const std::string& bytes : {std::string("TW_PRX"), std::string("TW_PRT\x01\x00", 8)}) {
        ASSERT_TRUE(twtest::WriteFile(lmParticleEngine::kParticleFile, bytes));
        ASSERT_TRUE(twtest::WriteFile(lmParticleEngine::kEmitterFile, "TW_EMT\x02\x00" + std::string(8, '\0')));
        engine->LoadParticleTypes();
        engine->LoadEmitters();
    }
    EXPECT_EQ(open, OpenDescriptors());

    // A folder where the file should be cannot be written over.
    std::remove(lmParticleEngine::kParticleFile);
    std::remove(lmParticleEngine::kEmitterFile);
    mkdir(lmParticleEngine::kParticleFile, 0755);
    mkdir(lmParticleEngine::kEmitterFile, 0755);
    LogWatch failed;
    engine->SaveParticleTypes();
    engine->SaveEmitters();
    EXPECT_EQ("Error writing particle data!\nError writing emitter data!\n", failed.New());
    rmdir(lmParticleEngine::kParticleFile);
    rmdir(lmParticleEngine::kEmitterFile);
    EXPECT_EQ(open, OpenDescriptors());
}

} // namespace
