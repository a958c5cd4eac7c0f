// States shaped against the script side's objects: sprite look-ups whose
// cache goes with what the load lets go, declarations that make the script
// engine keep template instances, and records of a few bytes that make many
// times their size (dictionary and data cache entries, sprite cache entries
// and maps, struct views, plug-in modules). Each is refused with its line,
// or loads within the budget and costs the frames after it what a live game
// with the same objects costs.
#include "audio/lmAudioScene.h"
#include "core/lmCheckpoint.h"
#include "core/lmVector3.h"
#include "fuzz/SaveStateFuzzHost.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/MediaTestSupport.h"
#include "tests/savestate/PluginStateSupport.h"
#include "tests/support/AddressLimit.h"
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace twsave;

namespace {

const char* const kGame = R"(
class Root : serializable {
  lm_entity_sprites sprites; lm_game_sprite_cache@ cache; array<lm_game_sprite_cache@>@ caches;
}
class Ring { Ring@ next; lm_game_sprite_cache@ cache; }
class Bag : serializable {
  dictionary@ dict; lm_data_cache@ data; lm_game_sprite_cache@ cache; array<lm_entity_sprites>@ lookups;
  lm_generic_struct@ view; lm_audio_scene@ audio;
}
funcdef void Act();
void act() {}
class Doer { void act() {} }
funcdef void Deep(int[][][][][][][][][][][][][][][][][][][][]@);
void deep(int[][][][][][][][][][][][][][][][][][][][]@ a) {}
class Wide {
  int a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9;
  int c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, d0, d1, d2, d3, d4, d5, d6, d7, d8, d9;
}
)";

// A directory kind of these tests' own, whose allocator spends all of the
// load's budget but `g_leave` bytes: what the records after it make then
// meets the end of the budget.
constexpr uint32_t kEaterKind = 0x7E570001;
uint64_t g_leave = 0;
int g_eaten = 0;

void* EatBudget(lmCheckpoint& c)
{
    const uint64_t budget =
        lmCheckpoint::kLoadAllowanceBytes + lmCheckpoint::kLoadBytesPerStateByte * uint64_t(c.GetData().size());
    return c.Spend(budget - g_leave, "the test's share") ? &g_eaten : nullptr;
}

bool ReadNothing(void*, lmCheckpoint&)
{
    return true;
}


// What a load may spend beyond the records for a state of this size.
uint64_t Budget(size_t stateBytes)
{
    return lmCheckpoint::kLoadAllowanceBytes + lmCheckpoint::kLoadBytesPerStateByte * stateBytes;
}

// A declaration of `lists` nested arrays of `base`; the bits of `pattern`
// hold the arrays at each level by handle, so that patterns differ in the
// template instances they name.
std::string Nested(const std::string& base, uint32_t lists, uint32_t pattern = 0)
{
    std::string out = base;
    for (uint32_t i = 0; i < lists; ++i)
        out += (i > 0 && i <= 32 && (pattern >> (i - 1)) & 1) ? "@[]" : "[]";
    return out;
}

} // namespace

class HostileScriptStates : public MediaHost {
protected:
    void SetUp() override
    {
        MediaHost::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(BuildGame(kGame));
        lmCheckpoint::RegisterObjectType(kEaterKind, EatBudget, ReadNothing);
        tiny = sprites->GetSpriteSet("tinyfonts")->GetSprite(0)->GetSpriteIndex();
    }

    Bytes Record(const char* type) { return Bytes().u32(1).indexed(PositionOf(type)); }
    Bytes Declared(const std::string& declaration) { return Bytes().u32(1).declared(declaration); }
    static Bytes Eater() { return Bytes().u32(kEaterKind); }
    // A cache of one entry, "hero", mapping the tiny font's set.
    Bytes HeroCache() { return Record("lm_game_sprite_cache").u32(1).str("hero").u32(1).str("tinyfonts"); }

    // The bytes of a state whose root record names id 2.
    std::string WithRoot(std::vector<Bytes> records, const std::vector<uint32_t>& priority = {})
    {
        records.insert(records.begin(), RootRecord(2));
        return State(records, priority);
    }

    uint32_t tiny = 0;
};

// The cache of a look-up the root keeps must stay once the load has let go
// of what it made: the load's creation references, and the references of
// objects nothing reaches (an array goes at once, a ring of script objects
// at the next collection), are no holders. Each state that loads is drawn
// from once every collection has run.
TEST_F(HostileScriptStates, ALookUpWhoseCacheGoesWithTheLoadIsRefused)
{
    struct Row {
        const char* what;
        Bytes root;  // after the look-up
        std::vector<Bytes> records;
        bool loads;
    };
    const Bytes lookup = Bytes().u32(3).str("font").str("hero");
    const std::string line = "Save state refused: a sprite look-up's cache is held by nothing its root reaches\n";
    const std::vector<Row> table = {
        {"the root holds the cache", Bytes().u32(3).u32(0), {HeroCache()}, true},
        {"an array the root holds holds it",
         Bytes().u32(0).u32(4),
         {HeroCache(), Declared("array<lm_game_sprite_cache@>").u32(1).u32(3)},
         true},
        {"only an array nothing reaches holds it",
         Bytes().u32(0).u32(0),
         {HeroCache(), Declared("array<lm_game_sprite_cache@>").u32(1).u32(3)},
         false},
        {"only a ring of objects nothing reaches holds it",
         Bytes().u32(0).u32(0),
         {HeroCache(), Record("Ring").u32(5).u32(3), Record("Ring").u32(4).u32(3)},
         false},
        {"nothing but the look-up names it", Bytes().u32(0).u32(0), {HeroCache()}, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::vector<Bytes> records = {Record("Root").add(lookup).add(row.root)};
        records.insert(records.end(), row.records.begin(), row.records.end());
        std::string printed;
        asIScriptObject* root = Load(WithRoot(records), &printed);
        EXPECT_EQ(row.loads, root != nullptr) << printed;
        EXPECT_EQ(row.loads ? "" : line + "finlization failed\n", printed);
        if (!root)
            continue;
        // The frames after the load: whatever the load made and let go is
        // gone, and the look-up draws from its cache.
        CollectAll();
        const lmEntitySprites* value = static_cast<lmEntitySprites*>(root->GetAddressOfProperty(0));
        EXPECT_EQ(tiny, value->GetSpriteId("tiny_20"));
        lmRenderScene scene(renderer, sprites, 1, 1);
        value->Draw(&scene, 0, 0, "tiny_20", 1, 0, 10, 10, 0, 1, 1, 0xFFFFFFFF);
        EXPECT_NE(nullptr, scene.GetChainBeingFilled(scene.GetLayerDrawIndex(0, 0))) << "drawn";
        renderer->ResetLayers();
        root->Release();
        CollectAll();
    }
}

// A look-up that nothing the root reaches keeps goes with its cache: such a
// state loads, and nothing of it stays.
TEST_F(HostileScriptStates, ALookUpThatGoesWithItsCacheLoads)
{
    const std::string state = WithRoot({Record("Bag").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0), HeroCache(),
                                        Declared("array<lm_entity_sprites>").u32(1).u32(5),
                                        Record("lm_entity_sprites").u32(3).str("").str("hero")});
    // The first pass makes what the engine keeps for good (the array's type);
    // the second checks that nothing else stays.
    for (int pass = 0; pass < 2; ++pass) {
        const long before = LiveScriptBlocks();
        std::string printed;
        asIScriptObject* root = Load(state, &printed);
        ASSERT_NE(nullptr, root) << printed;
        EXPECT_EQ("", printed);
        root->Release();
        CollectAll();
        if (pass == 1) {
            EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
        }
    }
}

// The maps of a loaded sprite cache are paid for before they are made: a
// load that cannot pay for an entry's sprites leaves the cache without it.
TEST_F(HostileScriptStates, SpriteMapsArePaidForBeforeTheyAreMade)
{
    // The cache is the test's, read by a kind of the test's own, so that what
    // the refused read left in it can be seen.
    static lmGameSpriteCache* cache = nullptr;
    constexpr uint32_t kCacheKind = 0x7E570002;
    lmCheckpoint::RegisterObjectType(
        kCacheKind, [](lmCheckpoint& c) -> void* { return cache = new lmGameSpriteCache(c); },
        [](void* object, lmCheckpoint& c) { return static_cast<lmGameSpriteCache*>(object)->Tidemod_LoadState(c); });
    const Bytes record = Bytes().u32(kCacheKind).u32(1).str("hero").u32(1).str("tinyfonts");
    for (uint64_t leave : {uint64_t(1) << 20, uint64_t(0)}) {
        SCOPED_TRACE(leave);
        g_leave = leave;
        const std::string state = State({Eater(), record}, {1});
        lmCheckpoint in(nullptr, host, state);
        std::string printed;
        bool loaded;
        {
            testing::internal::CaptureStdout();
            loaded = in.ActivateCheckpoint();
            printed = testing::internal::GetCapturedStdout();
        }
        ASSERT_NE(nullptr, cache);
        EXPECT_EQ(leave > 0, loaded) << printed;
        const lmGameSpriteCache::Entry* hero = cache->FindEntry("hero");
        if (loaded) {
            ASSERT_NE(nullptr, hero);
            EXPECT_EQ(1u, (*hero)->spriteMap.count("tiny_20"));
        } else {
            EXPECT_EQ(nullptr, hero) << "made before it was paid for";
            EXPECT_NE(std::string::npos, printed.find("(sprite maps)")) << printed;
        }
        cache->Release();
        cache = nullptr;
    }
    g_leave = 0;
}

// Each template list of a declaration the parser has not met may make a
// template instance that the script engine keeps: a declaration of more
// lists than a game declares is refused before it is parsed, and the rest
// are paid for, once per load however many records name them.
TEST_F(HostileScriptStates, DeclarationsOfNestedTemplatesAreCappedAndPaidFor)
{
    struct Row {
        const char* what;
        std::string state;
        std::string printed;  // empty: the state loads
    };
    // The root, then count arrays of the declarations; with `eaten`, all
    // but 8 MiB of the budget goes to the test's eater first.
    auto records = [this](uint32_t count, const std::function<std::string(uint32_t)>& declaration, bool eaten) {
        std::vector<Bytes> all = {Record("Bag").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0)};
        if (eaten)
            all.push_back(Eater());
        for (uint32_t i = 0; i < count; ++i)
            all.push_back(Declared(declaration(i)).u32(0));
        return eaten ? WithRoot(all, {3}) : WithRoot(all);
    };
    // Declarations of four kilobytes, each naming instances of its own.
    auto deep = [](uint32_t i) { return Nested("int", 2044, i); };
    ASSERT_GE(4096u, deep(15).size());
    std::vector<Row> table = {
        {"16 records of 2,044 nested arrays", records(16, deep, false),
         "Save state refused: a declaration of 2044 template lists; at most 32\nfailed to allocate object\n"},
        {"one record of 33 nested arrays", records(1, [](uint32_t) { return Nested("int8", 33); }, false),
         "Save state refused: a declaration of 33 template lists; at most 32\nfailed to allocate object\n"},
        {"200 records of 32 nested arrays, each of instances of its own",
         records(200, [](uint32_t i) { return Nested("uint16", 32, i); }, true), ""},
        {"4,000 records of one declaration of 32 lists",
         records(4000, [](uint32_t) { return Nested("int64", 32); }, true), ""},
    };
    table[2].printed = "Save state refused: making its objects would take more than " +
                       std::to_string(Budget(table[2].state.size()) >> 20) +
                       " MiB (template instances)\nfailed to allocate object\n";

    g_leave = uint64_t(8) << 20;
    if (twtest::AddressLimit::Applies()) {
        PositionOf("Bag");
        for (const Row& row : table) {
            SCOPED_TRACE(row.what);
            const uint64_t room = Budget(row.state.size()) + 2 * row.state.size() + (uint64_t(64) << 20);
            EXPECT_TRUE(twtest::AddressLimit::RunWithin(room, [&] {
                asIScriptObject* root = lmScript::DeserializeGame(row.state);
                if (root)
                    root->Release();
                return true;
            })) << "the load took more than " << (room >> 20) << " MiB";
        }
    }
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(row.state, &printed);
        EXPECT_EQ(row.printed.empty(), root != nullptr);
        EXPECT_EQ(row.printed, printed);
        if (root)
            root->Release();
        CollectAll();
    }
    g_leave = 0;
}

// The host keeps the types of the declarations it resolved, for every later
// save and load: only as the writer spells them, so that a state cannot grow
// that table with other spellings of one type, load after load.
TEST_F(HostileScriptStates, OtherSpellingsOfATypeAreNotKept)
{
    std::vector<Bytes> records = {Record("Bag").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0)};
    for (uint32_t i = 0; i < 1000; ++i)
        records.push_back(Declared("array<int" + std::string(i, ' ') + ">").u32(0));
    const std::string state = WithRoot(records);
    host->InitCheckpointTypes();
    const size_t before = host->saveStateTypeIndex.declarations.size();
    std::string printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;
    root->Release();
    EXPECT_GE(before + 1, host->saveStateTypeIndex.declarations.size());
}

// A function's record names its declarations, which the load pays for and
// looks up once however many handles name the function; one of more lists
// than a game declares is refused before it is parsed.
TEST_F(HostileScriptStates, FunctionsArePaidForOncePerLoad)
{
    const std::string deep20 = Nested("int", 20) + "@";
    auto handles = [&](uint32_t count, const std::string& declaration) {
        std::vector<Bytes> all = {Record("Bag").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0)};
        for (uint32_t i = 0; i < count; ++i)
            all.push_back(Declared("Deep").u8(0).u8(1).str(module->GetName()).str("").str(declaration));
        return WithRoot(all);
    };
    struct Row {
        const char* what;
        std::string state;
        const char* printed;
    };
    const std::vector<Row> table = {
        {"4,000 handles of one function", handles(4000, "void deep(" + deep20 + ")"), ""},
        {"a function of 33 nested arrays", handles(1, "void deep(" + Nested("int", 33) + "@)"),
         "Save state refused: a declaration of 33 template lists; at most 32\nfailed to allocate object\n"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(row.state, &printed);
        EXPECT_EQ(*row.printed == 0, root != nullptr);
        EXPECT_EQ(row.printed, printed);
        if (root)
            root->Release();
        CollectAll();
    }
}

// Records of a few bytes that make many times their size pay for it: with
// a megabyte of the budget left, twenty thousand of them are refused, and a
// state of as many bytes that makes little loads.
TEST_F(HostileScriptStates, RecordsOfAFewBytesPayForWhatTheyMake)
{
    constexpr uint32_t kMany = 20000;
    g_leave = uint64_t(1) << 20;
    auto key = [](uint32_t i, bool distinct) { return distinct ? std::to_string(100000 + i) : std::string("100000"); };
    struct Row {
        const char* what;
        std::function<std::vector<Bytes>(bool distinct)> records;  // from id 4 on
        const char* charged;
    };
    const std::vector<Row> table = {
        {"dictionary entries",
         [&](bool distinct) {
             Bytes d = Record("dictionary").u32(kMany);
             for (uint32_t i = 0; i < kMany; ++i)
                 d.str(key(i, distinct)).u8(0).i32(4 /* int */).u32(i);
             return std::vector<Bytes>{d};
         },
         "(dictionary entries)"},
        {"data cache entries",
         [&](bool distinct) {
             Bytes d = Record("lm_data_cache").u32(kMany);
             for (uint32_t i = 0; i < kMany; ++i)
                 d.str(key(i, distinct)).str("");
             return std::vector<Bytes>{d};
         },
         "(data cache entries)"},
        {"sprite cache entries",
         [&](bool distinct) {
             Bytes d = Record("lm_game_sprite_cache").u32(kMany);
             for (uint32_t i = 0; i < kMany; ++i)
                 d.str(key(i, distinct)).u32(0);
             return std::vector<Bytes>{d};
         },
         "(sprite maps)"},
        {"sprite cache entries of look-ups",
         [&](bool distinct) {
             std::vector<Bytes> all = {Record("lm_game_sprite_cache").u32(0)};
             for (uint32_t i = 0; i < kMany; ++i)
                 all.push_back(Record("lm_entity_sprites").u32(4).str("").str(key(i, distinct)));
             return all;
         },
         "(sprite maps)"},
        {"delegates",
         [&](bool distinct) {
             // The same bytes: delegates of one object, or handles of a
             // function whose declaration is four bytes longer.
             std::vector<Bytes> all = {Record("Doer")};
             const Bytes handle = Declared("Act").u8(distinct).u8(1).str(module->GetName());
             for (uint32_t i = 0; i < kMany / 5; ++i)
                 all.push_back(Bytes(handle).add(distinct ? Bytes().str("Doer").str("void act()").u32(4)
                                                          : Bytes().str("").str("void act(    )    ")));
             return all;
         },
         "(delegates)"},
        {"struct views",
         [&](bool distinct) {
             std::vector<Bytes> all = {Record("Wide")};
             for (int m = 0; m < 40; ++m)
                 all[0].u32(0);
             // The same bytes: views of a class of many members, or of none.
             for (uint32_t i = 0; i < kMany / 20; ++i)
                 all.push_back(Record("lm_generic_struct").u32(distinct ? 4 : 2).u32(0).u8(1));
             return all;
         },
         "(generic views)"},
    };
    for (const Row& row : table) {
        for (bool distinct : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (distinct ? ", many" : ", few"));
            // The root, the test's eater of the budget, then the records.
            std::vector<Bytes> records = {Record("Bag").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0), Eater()};
            for (const Bytes& b : row.records(distinct))
                records.push_back(b);
            std::string printed;
            asIScriptObject* root = Load(WithRoot(records, {3}), &printed);
            EXPECT_EQ(!distinct, root != nullptr) << printed;
            if (distinct) {
                EXPECT_NE(std::string::npos, printed.find(row.charged)) << printed;
            }
            if (root)
                root->Release();
            CollectAll();
        }
    }
    g_leave = 0;
}

// Objects listed many times cost the frames after the load no more than the
// bytes that list them: an audio scene listing one sound ten thousand times
// lets go of every listing at its first update.
TEST_F(HostileScriptStates, ASoundListedManyTimesGoesAtTheFirstUpdate)
{
    constexpr uint32_t kListed = 10000;
    Bytes scene = Record("lm_audio_scene");
    for (int i = 0; i < 9; ++i)
        scene.u32(0);
    scene.u8(0).u8(0).u32(kListed);
    for (uint32_t i = 0; i < kListed; ++i)
        scene.u32(4);
    const Bytes sound = Record("lm_sound").str("beep").u32(0x3F800000).u32(0x3F800000).u8(0);
    std::string printed;
    asIScriptObject* root =
        Load(WithRoot({Record("Bag").u32(0).u32(0).u32(0).u32(0).u32(0).u32(3), scene, sound}), &printed);
    ASSERT_NE(nullptr, root) << printed;
    lmAudioScene* audio = *static_cast<lmAudioScene**>(root->GetAddressOfProperty(5));
    ASSERT_NE(nullptr, audio);
    EXPECT_EQ(kListed, audio->GetSources().size());
    audio->UpdateSounds(1, 1, 1, lmVector3(0, 0, 0), lmVector3(0, 0, 0));
    EXPECT_EQ(0u, audio->GetSources().size());
    root->Release();
    CollectAll();
}

// A plug-in host's record carries its blob, which the load makes a module of
// many times the blob's size: paid for before the module is loaded. A few
// hosts of one blob load within a megabyte of the budget; two hundred are
// refused before the first of them is loaded past it.
class HostileScriptPlugins : public PluginStateHost {
protected:
    void SetUp() override
    {
        std::string plugin;
        for (int i = 0; i < 8; ++i)
            plugin += "class part" + std::to_string(i) +
                      " { int a; array<int> list; int sum() { int s = 0; for (uint k = 0; k < list.length(); ++k) "
                      "s += list[k] * a; return s; } }\n";
        twplug::WritePlugin("parts.as", plugin);
        ASSERT_NO_FATAL_FAILURE(StartHost(R"(
class user_script : linked_script_object {}
class box : serializable { lm_script_api@ api; }
serializable@ make()
{
    box b;
    @b.api = lm_script_api(null);
    check(b.api.load_script("parts.as", true), "compiled");
    return b;
}
)"));
        lmCheckpoint::RegisterObjectType(kEaterKind, EatBudget, ReadNothing);
    }
};

TEST_F(HostileScriptPlugins, AModuleIsPaidForBeforeItIsLoaded)
{
    // The blob this installation compiled, as the host's record holds it.
    asIScriptObject* made = Make("make");
    ASSERT_NE(nullptr, made);
    lmCheckpoint out(nullptr, host);
    (*static_cast<lmScriptApi**>(made->GetAddressOfProperty(0)))->Tidemod_SaveState(out);
    made->Release();
    const std::string written(out.GetData().begin(), out.GetData().end());
    lmCheckpoint fields(nullptr, host, written);
    std::string moduleName, blob;
    ASSERT_TRUE(fields.readAll(moduleName, blob));
    ASSERT_FALSE(blob.empty());

    g_leave = uint64_t(1) << 20;
    for (uint32_t hosts : {4u, 200u}) {
        SCOPED_TRACE(hosts);
        // The root, the box, the eater, then the hosts: all but the root
        // and the box allocated first, the eater before the hosts.
        std::vector<Bytes> records = {RootRecord(2), Value("box").u32(4), Bytes().u32(kEaterKind)};
        std::vector<uint32_t> priority = {3};
        for (uint32_t i = 0; i < hosts; ++i) {
            records.push_back(Value("lm_script_api").str(moduleName).str(blob).u8(0).u32(0).i32(0).u32(0));
            priority.push_back(4 + i);
        }
        std::string printed;
        asIScriptObject* root = Load(State(records, priority), &printed);
        EXPECT_EQ(hosts == 4, root != nullptr) << printed;
        if (root) {
            EXPECT_NE(nullptr, (*static_cast<lmScriptApi**>(root->GetAddressOfProperty(0)))->GetModule());
            root->Release();
        } else {
            EXPECT_NE(std::string::npos, printed.find("(plug-in modules)\nfailed to allocate priority object\n"))
                << printed;
        }
        CollectAll();
    }
    g_leave = 0;
}

// A host the state does not list among the objects it makes first: the
// objects made before it could not have found its module, and the game never
// writes one so. The state is refused as the host is made, and nothing of it
// stays.
TEST_F(HostileScriptPlugins, AHostThatIsNotAPriorityObjectIsRefused)
{
    asIScriptObject* made = Make("make");
    ASSERT_NE(nullptr, made);
    lmCheckpoint out(nullptr, host);
    (*static_cast<lmScriptApi**>(made->GetAddressOfProperty(0)))->Tidemod_SaveState(out);
    made->Release();
    CollectAll();
    const std::string written(out.GetData().begin(), out.GetData().end());
    lmCheckpoint fields(nullptr, host, written);
    std::string moduleName, blob;
    ASSERT_TRUE(fields.readAll(moduleName, blob));
    const size_t hosts = lmScriptApi::_liveScripts.size();

    const Bytes api = Value("lm_script_api").str(moduleName).str(blob).u8(0).u32(0).i32(0).u32(0);
    std::string printed;
    asIScriptObject* root = Load(State({RootRecord(2), Value("box").u32(3), api}), &printed);
    EXPECT_EQ(nullptr, root);
    if (root)
        root->Release();
    EXPECT_NE(std::string::npos,
              printed.find("Save state refused: a plug-in host is not among the objects it makes first\n"
                           "failed to allocate object\n"))
        << printed;
    CollectAll();
    EXPECT_EQ(hosts, lmScriptApi::_liveScripts.size());
}

// A blob that takes shared code from a blob listed after it is tried again
// once that one has loaded, and each try again is paid for as its first try
// was: a state whose tries pass the budget is refused at the first that
// would, one that fits loads.
class HostileScriptSharedPlugins : public PluginStateHost {
protected:
    void SetUp() override
    {
        twplug::WritePlugin("p1.as", "shared int helper() { return 5; }\n");
        twplug::WritePlugin("p2.as", "external shared int helper();\nint use() { return helper(); }\n");
        ASSERT_NO_FATAL_FAILURE(StartHost(R"(
class user_script : linked_script_object {}
class box : serializable { lm_script_api@ api; }
lm_script_api@ p1;
lm_script_api@ p2;
string p1_blob;
string p2_blob;
string compile()
{
    @p1 = lm_script_api(null);
    @p2 = lm_script_api(null);
    if (!p1.load_script("p1.as", true) || !p2.load_script("p2.as", true))
        return "did not compile";
    p1_blob = p1.get_byte_code();
    p2_blob = p2.get_byte_code();
    @p1 = null;
    @p2 = null;
    collect_all_garbage();
    return "";
}
)"));
        lmCheckpoint::RegisterObjectType(kEaterKind, EatBudget, ReadNothing);
    }

    std::string& GameString(const char* name)
    {
        asIScriptModule* m = host->GetModule();
        return *static_cast<std::string*>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName(name)));
    }
};

TEST_F(HostileScriptSharedPlugins, TriesAgainArePaidFor)
{
    std::string printed;
    ASSERT_EQ("", Run("compile", &printed)) << printed;
    const std::string p1 = GameString("p1_blob"), p2 = GameString("p2_blob");
    constexpr uint32_t kTakers = 3;
    // The root, the box, the eater, the takers, then the provider: the eater
    // and the hosts are made first.
    std::vector<Bytes> records = {RootRecord(2), Value("box").u32(4), Bytes().u32(kEaterKind)};
    std::vector<uint32_t> priority = {3};
    for (uint32_t i = 0; i <= kTakers; ++i) {
        const std::string& blob = i < kTakers ? p2 : p1;
        records.push_back(Value("lm_script_api").str("m" + std::to_string(i)).str(blob).u8(0).u32(0).i32(0).u32(0));
        priority.push_back(4 + i);
    }
    const std::string state = State(records, priority);
    // What the hosts' first tries cost, and what each try again costs.
    const uint64_t first = (kTakers * p2.size() + p1.size()) * lmScriptApi::kModuleBytesPerBlobByte +
                           (kTakers + 1) * sizeof(lmScriptApi);
    const uint64_t again = p2.size() * lmScriptApi::kModuleBytesPerBlobByte;
    for (const bool fits : {false, true}) {
        SCOPED_TRACE(fits);
        // Half a try more for the rest of the state's objects.
        g_leave = first + again * (fits ? kTakers : kTakers - 1) + again / 2;
        asIScriptObject* root = Load(state, &printed);
        EXPECT_EQ(fits, root != nullptr) << printed;
        if (root) {
            EXPECT_NE(nullptr, (*static_cast<lmScriptApi**>(root->GetAddressOfProperty(0)))->GetModule());
            root->Release();
        } else {
            EXPECT_NE(std::string::npos, printed.find("(plug-in modules tried again)\nfailed to allocate priority object\n"))
                << printed;
        }
        CollectAll();
    }
    g_leave = 0;
}

// The save-state fuzz target's seeds of these shapes, made here in the fuzz
// target's own game (its classes, so its type index, and functions of these
// tests), byte for byte, and each loading or refused as it should. With
// TW_WRITE_FUZZ_SEEDS set the test writes them into fuzz/corpus instead.
class ScriptSeeds : public SaveStateHost {
protected:
    void SetUp() override
    {
        SaveStateHost::SetUp();
        ASSERT_TRUE(BuildGame(std::string(twfuzz::SaveStateScript()) + R"(
serializable@ make_lookups()
{
    Node n;
    lm_game_sprite_cache@ c = lm_game_sprite_cache();
    lm_entity_sprites s;
    s.cache(c, 'hero');
    array<lm_entity_sprites> a = {s};
    n.dict.set('cache', @c);
    n.dict.set('look', @a);
    return n;
}
)"));
    }

    static Bytes Declared(const std::string& declaration) { return Bytes().u32(1).declared(declaration); }
    // The fuzz target's smallest root: a Leaf, id 2 after the root record.
    static std::vector<Bytes> LeafRoot() { return {RootRecord(2), Declared("Leaf").u32(9)}; }
};

// The directory and records of a state, one more record appended.
std::string Appended(const std::string& state, const Bytes& record, uint32_t* id)
{
    lmCheckpoint in(nullptr, nullptr, state);
    uint32_t count, priorities;
    in.read(count);
    std::vector<std::pair<uint32_t, uint32_t>> directory(count);
    for (auto& entry : directory)
        in.readAll(entry.first, entry.second);
    in.read(priorities);
    std::vector<uint32_t> priority(priorities);
    for (uint32_t& p : priority)
        in.read(p);
    const std::string records = state.substr(in.GetReadPosition());
    *id = 0;
    for (const auto& entry : directory)
        *id = std::max(*id, entry.first + 1);
    directory.emplace_back(*id, uint32_t(records.size()));
    Bytes out;
    out.u32(uint32_t(directory.size()));
    for (const auto& entry : directory)
        out.u32(entry.first).u32(entry.second);
    out.u32(uint32_t(priority.size()));
    for (uint32_t p : priority)
        out.u32(p);
    out.bytes += records;
    out.add(record);
    return out.bytes;
}

TEST_F(ScriptSeeds, AreTheShapesOfTheseTests)
{
    std::vector<FuzzSeed> seeds;

    // A root whose dictionary holds a look-up and its cache; then the same
    // root with the cache held only by an array nothing reaches.
    asIScriptObject* made = Make("make_lookups");
    ASSERT_NE(nullptr, made);
    const std::string lookups = Save(made);
    made->Release();
    ASSERT_FALSE(lookups.empty());
    seeds.push_back({"script_lookups", lookups, ""});
    const std::string key = Bytes().str("cache").u8(1).u8(1).bytes;
    const size_t at = lookups.find(key);
    ASSERT_NE(std::string::npos, at);
    const size_t idAt = at + key.size() + 6;  // behind the entry's descriptor
    std::string unheld = lookups;
    const uint32_t cache = uint32_t(uint8_t(unheld[idAt])) << 24 | uint32_t(uint8_t(unheld[idAt + 1])) << 16 |
                           uint32_t(uint8_t(unheld[idAt + 2])) << 8 | uint8_t(unheld[idAt + 3]);
    unheld.replace(idAt, 4, std::string(4, '\0'));
    uint32_t arrayId;
    unheld = Appended(unheld, Declared("array<lm_game_sprite_cache@>").u32(1).u32(cache), &arrayId);
    seeds.push_back({"script_lookup_cache_unreachable", unheld,
                     "Save state refused: a sprite look-up's cache is held by nothing its root reaches\n"
                     "finlization failed\n"});

    auto leafRoot = [](const std::vector<Bytes>& more) {
        std::vector<Bytes> all = LeafRoot();
        all.insert(all.end(), more.begin(), more.end());
        return State(all);
    };
    std::vector<Bytes> deep, withinCap, delegates, spellings;
    for (uint32_t i = 0; i < 16; ++i)
        deep.push_back(Declared(Nested("int", 2044, i)).u32(0));
    seeds.push_back({"script_nested_declarations", leafRoot(deep),
                     "Save state refused: a declaration of 2044 template lists; at most 32\n"
                     "failed to allocate object\n"});
    for (uint32_t i = 0; i < 8; ++i)
        withinCap.push_back(Declared(Nested("uint16", 32, i)).u32(0));
    seeds.push_back({"script_declarations_within_the_cap", leafRoot(withinCap), ""});
    for (uint32_t i = 0; i < 1000; ++i)
        delegates.push_back(Declared("VALUE").u8(1).u8(1).str("main").str("Leaf").str("int value()").u32(2));
    seeds.push_back({"script_delegates_of_one_method", leafRoot(delegates), ""});
    for (uint32_t i = 0; i < 100; ++i)
        spellings.push_back(Declared("array<int" + std::string(i, ' ') + ">").u32(0));
    seeds.push_back({"script_spellings_of_one_type", leafRoot(spellings), ""});

    Bytes dictionary = Declared("dictionary").u32(2000), data = Declared("lm_data_cache").u32(2000),
          sprites = Declared("lm_game_sprite_cache").u32(2000);
    for (uint32_t i = 0; i < 2000; ++i) {
        const std::string name = std::to_string(100000 + i);
        dictionary.str(name).u8(0).i32(4).u32(i);
        data.str(name).str("");
        sprites.str(name).u32(0);
    }
    seeds.push_back({"script_dictionary_entries", leafRoot({dictionary}), ""});
    seeds.push_back({"script_data_cache_entries", leafRoot({data}), ""});
    seeds.push_back({"script_sprite_cache_entries", leafRoot({sprites}), ""});
    std::vector<Bytes> views;
    for (uint32_t i = 0; i < 500; ++i)
        views.push_back(Declared("lm_generic_struct").u32(2).u32(0).u8(1));
    seeds.push_back({"script_struct_views", leafRoot(views), ""});
    Bytes scene = Declared("lm_audio_scene");
    for (int i = 0; i < 9; ++i)
        scene.u32(0);
    scene.u8(0).u8(0).u32(1000);
    for (uint32_t i = 0; i < 1000; ++i)
        scene.u32(4);
    seeds.push_back({"script_sound_listed_many_times",
                     leafRoot({scene, Declared("lm_sound").str("beep").u32(0x3F800000).u32(0x3F800000).u8(0)}), ""});

    CheckFuzzSeeds(seeds);
}
