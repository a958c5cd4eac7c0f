// States shaped to make the scene and its media cost more than their bytes:
// text that lays out a line for each newline, emitters that never stop or
// that their engines list twice, more cameras than a script may give a
// scene, replay channels whose index lies past their bytes, running totals
// at the ends of the int range, and global and live emitters that outlive
// the engine they name. Each is refused, held to a stated limit or paid for
// out of the load's budget; where the cost comes every frame, the loaded
// objects are stepped and their work counted against what a live game
// allows.
#include "core/lmCheckpoint.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEngine.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderScene.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/savestate/MediaTestSupport.h"
#include "tests/savestate/ParticleStateSupport.h"
#include "tests/savestate/SceneStateSupport.h"
#include "tests/savestate/StateBudget.h"
#include "tests/support/AddressLimit.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace twsave;

namespace {

const std::string kInflation = "inflation of object failed\n";

}  // namespace

// ---- text fields ---------------------------------------------------------------------

class HostileTextFields : public MediaHost {
protected:
    void SetUp() override
    {
        MediaHost::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(BuildGame("class TextHolder : serializable { lm_text_field@ text; }"));
    }

    // A root holding one text field in the test font, its fields as given.
    std::string TextState(uint32_t width, uint32_t align, const std::string& text)
    {
        const Bytes field = Bytes().u32(1).indexed(PositionOf("lm_text_field")).u32(width).u32(0).u32(align).u32(0)
                                .str("tiny").u32(20).u32(20).u32(0xFFFFFFFFu).str(text);
        return State({RootRecord(2), Bytes().u32(1).indexed(PositionOf("TextHolder")).u32(3), field});
    }

    static lmTextField* TextOf(asIScriptObject* root)
    {
        return *static_cast<lmTextField**>(root->GetAddressOfProperty(0));
    }
};

// A newline is a line of 64 glyph places when laid out, hundreds of times
// its byte: the load pays for the lines before it lays them out.
TEST_F(HostileTextFields, ManyLinesArePaidForBeforeTheyAreLaidOut)
{
    struct Row {
        const char* what;
        std::string state;
        bool loads;
        unsigned lines;
    };
    std::vector<Row> table = {
        {"800,000 newlines", TextState(0, 0, std::string(800000, '\n')), false, 0},
        {"40,000 newlines", TextState(0, 0, std::string(40000, '\n')), true, 40001},
        {"one line", TextState(0, 0, "AB"), true, 1},
    };
    // The refused load in a child that may map its budget, twice the state
    // and 64 MiB more: laying the lines out would take 620 MB.
    if (twtest::AddressLimit::Applies()) {
        PositionOf("TextHolder");
        const Row& row = table[0];
        const uint64_t room = LoadBudget(row.state.size()) + 2 * row.state.size() + (uint64_t(64) << 20);
        EXPECT_TRUE(twtest::AddressLimit::RunWithin(room, [&] {
            asIScriptObject* root = lmScript::DeserializeGame(row.state);
            return root == nullptr;
        })) << "the load took more than " << (room >> 20) << " MiB";
    }
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(row.state, &printed);
        EXPECT_EQ(row.loads, root != nullptr);
        if (!row.loads) {
            EXPECT_EQ(LoadBudgetLine(row.state.size(), "text lines") + kInflation, printed);
        } else if (root) {
            EXPECT_EQ(row.lines, TextOf(root)->GetLineCount()) << "laid out in the font loaded now";
        }
        if (root)
            root->Release();
        CollectAll();
    }
}

// Widths are any 32-bit word (a script's set_width, a state's record): a
// line aligned to the right end of a field 2^31 wide, or centred in one
// 2^32 - 1 wide, is drawn there, near x = 2^31, which a camera there sees.
TEST_F(HostileTextFields, LinesAlignedInTheWidestFieldsAreDrawnWhereTheyBelong)
{
    struct Row {
        const char* what;
        uint32_t width;
        uint32_t align;
    };
    const Row table[] = {
        {"right end of 2^31", 0x80000000u, lmTextField::ALIGN_RIGHT},
        {"centre of 2^32 - 1", 0xFFFFFFFFu, lmTextField::ALIGN_CENTRE},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(TextState(row.width, row.align, "ABBC"), &printed);
        ASSERT_NE(nullptr, root) << printed;
        lmTextField* field = TextOf(root);
        ASSERT_EQ(1u, field->GetLineCount());
        lmRenderScene* scene = new lmRenderScene(renderer, sprites, 1, 1);
        scene->SetCamera(lmCamera(2147483648.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f));
        field->Draw(scene, 0, 0, 0.0f, 0.0f);
        size_t quads = 0;
        for (lmRenderLayer* c = scene->GetChainBeingFilled(0); c; c = c->next)
            quads += c->count;
        EXPECT_EQ(4u, quads) << "every glyph in view, the last past x = 2^31 too";
        scene->Release();
        root->Release();
        CollectAll();
    }
}

// ---- particles -------------------------------------------------------------------------

namespace {

uint32_t BigEndian(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

std::string BigEndianBytes(uint32_t v)
{
    return Bytes().u32(v).bytes;
}

// A state taken apart into its directory and the bytes of its records, to
// change a record in place and put the state together again, the offsets of
// the records behind the change moved with it.
struct Opened {
    std::vector<std::pair<uint32_t, uint32_t>> directory;  // id, offset
    std::vector<uint32_t> priority;
    std::string records;

    explicit Opened(const std::string& state)
    {
        size_t at = 0;
        const uint32_t count = BigEndian(state, at);
        at += 4;
        for (uint32_t i = 0; i < count; ++i, at += 8)
            directory.emplace_back(BigEndian(state, at), BigEndian(state, at + 4));
        const uint32_t prioritised = BigEndian(state, at);
        at += 4;
        for (uint32_t i = 0; i < prioritised; ++i, at += 4)
            priority.push_back(BigEndian(state, at));
        records = state.substr(at);
    }

    std::string State() const
    {
        Bytes out;
        out.u32(uint32_t(directory.size()));
        for (const auto& entry : directory)
            out.u32(entry.first).u32(entry.second);
        out.u32(uint32_t(priority.size()));
        for (uint32_t id : priority)
            out.u32(id);
        return out.bytes + records;
    }

    // Where the record that starts with these bytes starts; npos for none.
    size_t Find(const std::string& head) const
    {
        for (const auto& entry : directory)
            if (records.compare(entry.second, head.size(), head) == 0)
                return entry.second;
        return std::string::npos;
    }

    // The bytes at `at` replaced: the records that start behind them move.
    void Replace(size_t at, size_t length, const std::string& bytes)
    {
        records.replace(at, length, bytes);
        for (auto& entry : directory)
            if (entry.second > at)
                entry.second = uint32_t(int64_t(entry.second) + int64_t(bytes.size()) - int64_t(length));
    }
};

// The draws the particle generator took to go from one of its states to
// another; max() when the second is not reached within `most` draws.
uint64_t DrawsBetween(uint32_t from, uint32_t to, uint64_t most)
{
    uint32_t s = from;
    for (uint64_t n = 0; n <= most; ++n) {
        if (s == to)
            return n;
        s = s * 1103515245u + 12345u;
        s = s * 1103515245u + 12345u;
    }
    return std::numeric_limits<uint64_t>::max();
}

// Draws one emission takes of a type with two flips and no sound: speed,
// direction, the two offsets, the sprite, nine extras and the two coins.
constexpr uint64_t kDrawsPerEmission = 16;

const char* const kLiveParticles = R"(
// An emitter its engine dropped, and a global emitter, both kept by the
// root after the engine has gone.
serializable@ make_outlived() {
  Box b;
  lm_particle_engine@ pe = lm_particle_engine(null, null, null, '');
  @b.global = pe.add_global_emitter('g');
  @b.emitter = pe.add_emitter(0, 0, 10, 10, 0, 0, int(b.global.get_id()));
  b.emitter.set_dead(true);
  pe.update(1, vec2(0, 0), 1000, false);
  return b;
}
// The same three held by the root, the engine too.
serializable@ make_held() {
  Box b;
  @b.pe = lm_particle_engine(null, null, null, '');
  @b.global = b.pe.add_global_emitter('g');
  @b.emitter = b.pe.add_emitter(0, 0, 10, 10, 0, 0, int(b.global.get_id()));
  return b;
}
serializable@ forked(serializable@ r) { return fork_object(r); }
)";

}  // namespace

class HostileParticles : public ParticleStateHost {
protected:
    void SetUp() override
    {
        ParticleStateHost::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(BuildParticleGame(ParticleBoxClass() + kLiveParticles));
    }

    // A root (2) holding an engine (3) whose type 0 (4) has a sprite and
    // whose global emitter 1 (5) has the items given; then the emitters
    // given, ids 6 on, each placed at the camera and made from that global
    // emitter, which the engine lists as `listed` says (ids); then `more`.
    std::string Emitters(const std::vector<GlobalItem>& items, const std::vector<EmitterFields>& emitters,
                         const std::vector<uint32_t>& listed, const std::vector<Bytes>& more = {})
    {
        EngineFields engine;
        engine.emitters = listed;
        engine.types = {{0, 4}};
        engine.globals = {{1, 5}};
        TypeFields type;
        type.engine = 3;
        type.sprites = {1};
        GlobalFields global;
        global.engine = 3;
        global.id = 1;
        global.items = items;
        std::vector<Bytes> records = {BoxRecord(3, 0, 4, emitters.empty() ? 0 : 6, 5),
                                      Record("lm_particle_engine", engine.Body()),
                                      Record("lm_particle_type", type.Body()),
                                      Record("lm_global_emitter", global.Body())};
        for (EmitterFields e : emitters) {
            e.global = 5;
            e.engine = 3;
            records.push_back(Record("lm_particle_emitter", e.Body()));
        }
        records.insert(records.end(), more.begin(), more.end());
        return StateOf(records);
    }

    static std::vector<uint32_t> Ids(uint32_t first, uint32_t count, uint32_t times = 1)
    {
        std::vector<uint32_t> ids;
        for (uint32_t t = 0; t < times; ++t)
            for (uint32_t i = 0; i < count; ++i)
                ids.push_back(first + i);
        return ids;
    }
};

// A live emitter is made in one engine's list and never listed again; an
// emitter listed twice would be stepped twice every update.
TEST_F(HostileParticles, AnEmitterListedTwiceIsRefused)
{
    GlobalItem item;
    item.type = 4;
    const std::vector<GlobalItem> eight(8, item);
    EmitterFields timers;
    timers.timers = std::vector<float>(8, std::numeric_limits<float>::infinity());
    EngineFields second;
    second.emitters = {6};
    struct Row {
        const char* what;
        std::string state;
        bool loads;
    };
    const Row table[] = {
        {"8 items listed once", Emitters(eight, {timers}, {6}), true},
        {"8 items listed 64 times", Emitters(eight, {timers}, Ids(6, 1, 64)), false},
        {"two emitters, each listed twice", Emitters(eight, {timers, timers}, {6, 7, 7, 6}), false},
        {"listed by two engines",
         Emitters(eight, {timers}, {6}, {Record("lm_particle_engine", second.Body())}), false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(row.state, &printed);
        EXPECT_EQ(row.loads, root != nullptr);
        if (!row.loads) {
            EXPECT_EQ("Save state refused: a particle emitter listed twice by particle engines\n" + kInflation,
                      printed);
        }
        if (root)
            root->Release();
        CollectAll();
    }
}

// Emitters step every update after the load. However their timers,
// densities and areas are set, an update emits no more than the pool holds
// (a live game's most), and a timer owes no more than an update's most of
// its item: counted from the draws each update takes (one per item to
// count, sixteen per particle emitted).
TEST_F(HostileParticles, LoadedEmittersEmitNoMoreInAnUpdateThanALiveGameCan)
{
    const float kEndless = std::numeric_limits<float>::infinity();
    const uint64_t most = lmParticleEngine::kMaxEmittedPerUpdate;
    GlobalItem still;  // emits only what its timer owes
    still.type = 4;
    still.numbers[0] = still.numbers[1] = 0;
    GlobalItem flood = still;  // owes more than any update emits
    flood.numbers[0] = 1e30f;
    EmitterFields owing;
    owing.timers = {kEndless, 40000.0f};
    EmitterFields wide;
    wide.width = wide.height = 1;
    wide.area = 1;
    EmitterFields widest = wide;
    widest.area = 1e30f;
    struct Row {
        const char* what;
        std::string state;
        uint64_t itemsCounted;  // per update
        std::vector<uint64_t> emitted;
    };
    const Row table[] = {
        {"timers of infinity and of 40,000", Emitters({still, still}, {owing}, {6}), 2, {most, most, 0}},
        {"three emitters of two items of density 1e30", Emitters({flood, flood}, {wide, wide, wide}, Ids(6, 3)),
         6, {most, most, most}},
        {"an area of 1e30", Emitters({still, flood}, {widest}, {6}), 2, {most, most, most}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(row.state, &printed);
        ASSERT_NE(nullptr, root) << printed;
        lmParticleEngine* engine = Held<lmParticleEngine>(root, "pe");
        ASSERT_NE(nullptr, engine);
        for (size_t update = 0; update < row.emitted.size(); ++update) {
            const uint32_t before = engine->GetRandomState();
            engine->Update(1.0f, lmVector2(0, 0), 1000.0f, false);
            const uint64_t bound = row.itemsCounted + kDrawsPerEmission * 4 * most;
            const uint64_t draws = DrawsBetween(before, engine->GetRandomState(), bound);
            ASSERT_NE(std::numeric_limits<uint64_t>::max(), draws)
                << "update " << update << ": more than four times the most an update may emit";
            EXPECT_EQ(row.emitted[update] * kDrawsPerEmission + row.itemsCounted, draws) << "update " << update;
        }
        root->Release();
        CollectAll();
    }
}

// The first update gives every listed emitter a timer for each item of its
// global emitter: 3,000 emitters of 20,000 items would take 240 MB, which
// the load pays for once every record is read.
TEST_F(HostileParticles, ListedEmittersPayForTheTimersTheirItemsTake)
{
    GlobalItem item;
    item.type = 4;
    const std::string state = Emitters(std::vector<GlobalItem>(20000, item),
                                       std::vector<EmitterFields>(3000, EmitterFields()), Ids(6, 3000));
    std::string printed;
    asIScriptObject* root = Load(state, &printed);
    EXPECT_EQ(nullptr, root);
    EXPECT_EQ(LoadBudgetLine(state.size(), "emitter timers") + "finlization failed\n", printed);
    if (root)
        root->Release();
    CollectAll();

    const std::string fewer = Emitters(std::vector<GlobalItem>(200, item),
                                       std::vector<EmitterFields>(30, EmitterFields()), Ids(6, 30));
    root = Load(fewer, &printed);
    EXPECT_NE(nullptr, root) << printed;
    if (root)
        root->Release();
    CollectAll();
}

// Global and live emitters keep a plain pointer to their engine, which may
// go before them: an emitter its engine no longer lists (a state's that it
// never listed, one it dropped when finished or at a reset) and a global
// emitter, whether a state or a live game made them, lose it when the
// engine goes, and save and fork without reading it.
TEST_F(HostileParticles, EmittersThatOutliveTheirEngineNoLongerReachIt)
{
    GlobalItem item;
    item.type = 4;
    EmitterFields unlisted;
    unlisted.timers = {0.5f};
    struct Row {
        const char* what;
        std::function<asIScriptObject*()> make;
    };
    const Row table[] = {
        {"a state whose engine nothing holds and lists no emitter",
         [&] {
             // The root holds the emitter and the global emitter, not the engine.
             std::string state = Emitters({item}, {unlisted}, {});
             Opened opened(state);
             const size_t box = opened.Find(ValueRecord(PositionOf("Box")).bytes);
             opened.Replace(box + 10, 4, BigEndianBytes(0));
             std::string printed;
             asIScriptObject* root = Load(opened.State(), &printed);
             EXPECT_NE(nullptr, root) << printed;
             return root;
         }},
        {"a live game that dropped its engine", [&] { return CallWith("make_outlived", [](asIScriptContext*) {}); }},
        {"a live engine reset (a level load) and let go",
         [&] {
             asIScriptObject* root = CallWith("make_held", [](asIScriptContext*) {});
             auto& engine = *static_cast<lmParticleEngine**>(root->GetAddressOfProperty(0));
             engine->Reset();
             engine->Release();
             engine = nullptr;
             return root;
         }},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        asIScriptObject* root = row.make();
        ASSERT_NE(nullptr, root);
        CollectAll();  // the engine goes
        lmParticleEmitter* emitter = Held<lmParticleEmitter>(root, "emitter");
        lmParticleEmitterPrototype* global = Held<lmParticleEmitterPrototype>(root, "global");
        ASSERT_NE(nullptr, emitter);
        ASSERT_NE(nullptr, global);
        EXPECT_EQ(nullptr, emitter->GetEngine());
        EXPECT_EQ(nullptr, global->GetEngine());
        std::string printed;
        const std::string state = Save(root, &printed);
        EXPECT_FALSE(state.empty()) << printed;
        asIScriptObject* copy = CallWith("forked", [root](asIScriptContext* c) { c->SetArgObject(0, root); });
        EXPECT_NE(nullptr, copy);
        if (copy)
            copy->Release();
        asIScriptObject* loaded = Load(state, &printed);
        EXPECT_NE(nullptr, loaded) << printed;
        if (loaded)
            loaded->Release();
        root->Release();
        CollectAll();
    }
}

// ---- scenes ------------------------------------------------------------------------------

namespace {

const char* const kLevels = R"(
// A level scene with `cameras` cameras four segments apart, tiles on layer
// 19 with filth on one side, and a replay recording whose first channel
// holds a value.
serializable@ make_level(int cameras) {
  Game g;
  lm_scene@ s = lm_scene(20, 1, "hostile", null);
  @g.scene = s;
  s.set_stream_sizes(2, 2);
  s.set_camera_count(cameras);
  for (int i = 0; i < cameras; i++) {
    camera c = s.get_camera(i); c.x = 768 * 4 * i; c.y = 0; s.set_camera(i, c);
  }
  s.update();
  for (int x = 0; x < 8; x++)
    s.set_tile(x, 10, 19, true, 0, 1, 3, 0);
  s.set_tile_filth(2, 10, false, false, 3, 0, 0, 0);
  s.update();
  s.update();
  s.replay_start_recording(1, "hostile", 2);
  replay_state st; st.x_intent = 1; s.replay_set_state(0, st);
  s.replay_next_frame();
  return g;
}
void set_camera_count(serializable@ r, int n) { cast<Game>(r).scene.set_camera_count(n); }
void update(serializable@ r) { cast<Game>(r).scene.update(); }
// Cleans the filth of (2, 10), then lays a filth block at (5, 10).
void clean_and_block(serializable@ r) {
  lm_scene@ s = cast<Game>(r).scene;
  s.set_tile_filth(2, 10, false, false, 0, 0, 0, 0);
  s.set_tile(5, 10, 19, true, 0, 1, 21, 0);
}
int filth_total(serializable@ r) { return cast<Game>(r).scene.get_running_filth_total(); }
int block_total(serializable@ r) { return cast<Game>(r).scene.get_running_filth_block_total(); }
void record_frame(serializable@ r) { cast<Game>(r).scene.replay_next_frame(); }
)";

}  // namespace

class HostileScenes : public SceneStateHost {
protected:
    std::string ExtraGame() override { return kLevels; }

    asIScriptObject* MakeLevel(int cameras)
    {
        return CallOn("make_level", nullptr, cameras);
    }

    // Calls a game function on a root with an int, or none; returns its
    // int result (or a root it makes, with a reference, as the pointer).
    asIScriptObject* CallOn(const char* name, asIScriptObject* root, int number, int* result = nullptr)
    {
        asIScriptFunction* f = module->GetFunctionByName(name);
        if (!f) {
            ADD_FAILURE() << "no function " << name;
            return nullptr;
        }
        asIScriptContext* c = engine->CreateContext();
        c->Prepare(f);
        asUINT arg = 0;
        if (root)
            c->SetArgObject(arg++, root);
        if (arg < f->GetParamCount())
            c->SetArgDWord(arg, asDWORD(number));
        asIScriptObject* made = nullptr;
        if (c->Execute() != asEXECUTION_FINISHED) {
            ADD_FAILURE() << name << " did not finish";
        } else if (f->GetReturnTypeId() == asTYPEID_INT32 && result) {
            *result = int(c->GetReturnDWord());
        } else if (f->GetReturnTypeId() & asTYPEID_MASK_OBJECT) {
            made = static_cast<asIScriptObject*>(c->GetReturnObject());
            if (made)
                made->AddRef();
        }
        c->Release();
        return made;
    }

    int IntOf(const char* name, asIScriptObject* root)
    {
        int result = INT_MIN + 7;
        CallOn(name, root, 0, &result);
        return result;
    }

    static lmScene* SceneOf(asIScriptObject* root)
    {
        return *static_cast<lmScene**>(root->GetAddressOfProperty(0));
    }

    std::string SceneHead() { return Bytes().u32(1).indexed(Position("lm_scene")).bytes; }
};

// Each camera has a window of segments loaded round it, and every update
// marks the wind grid round each camera from look-ups that search every
// window: a scene keeps at most kMaxCameras, from a script or from a state,
// and the updates after a load search as many windows as the live scene's.
TEST_F(HostileScenes, NoSceneHasMoreCamerasThanAScriptMayGiveIt)
{
    const int most = lmScene::kMaxCameras;
    asIScriptObject* live = MakeLevel(most);
    ASSERT_NE(nullptr, live);
    EXPECT_EQ(most, SceneOf(live)->GetCameraCount());
    const twtest::LogWatch log;
    CallOn("set_camera_count", live, most + 1);
    EXPECT_EQ("Camera count " + std::to_string(most + 1) + " refused: a scene keeps at most " +
                  std::to_string(most) + " cameras\n",
              log.New());
    EXPECT_EQ(most, SceneOf(live)->GetCameraCount());

    std::string printed;
    const std::string state = Save(live, &printed);
    ASSERT_FALSE(state.empty()) << printed;

    // One camera more: the count and a camera of x, y, zoom and rotation.
    Opened opened(state);
    const size_t scene = opened.Find(SceneHead());
    ASSERT_NE(std::string::npos, scene);
    const uint32_t nameLength = BigEndian(opened.records, scene + 10);
    const size_t count = scene + 10 + 4 + nameLength + 4 * 5;
    ASSERT_EQ(uint32_t(most), BigEndian(opened.records, count));
    opened.Replace(count, 4, Bytes().i32(most + 1).f32(0).f32(0).f32(1).f32(0).bytes);
    asIScriptObject* refused = Load(opened.State(), &printed);
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ("Save state refused: a scene with " + std::to_string(most + 1) + " cameras; a scene keeps 1 to " +
                  std::to_string(most) + "\n" + kInflation,
              printed);
    if (refused)
        refused->Release();

    asIScriptObject* loaded = Load(state, &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    for (int frame = 0; frame < 3; ++frame) {
        CallOn("update", live, 0);
        CallOn("update", loaded, 0);
        lmSceneStreaming* a = SceneOf(live)->GetStreaming();
        lmSceneStreaming* b = SceneOf(loaded)->GetStreaming();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(unsigned(most), b->GetMap().GetWindowCount()) << "a window a camera";
        EXPECT_EQ(a->GetMap().GetWindowCount(), b->GetMap().GetWindowCount());
    }
    loaded->Release();
    live->Release();
    CollectAll();
}

// The running totals are any 32-bit words in a state; cleaning filth from a
// total of INT_MIN, or laying a filth block on one of INT_MAX, wraps round
// to the other end instead of overflowing.
TEST_F(HostileScenes, RunningTotalsAtTheEndsOfTheRangeWrapRound)
{
    asIScriptObject* live = MakeLevel(1);
    ASSERT_NE(nullptr, live);
    const int filth = IntOf("filth_total", live), blocks = IntOf("block_total", live);
    CallOn("clean_and_block", live, 0);
    EXPECT_EQ(filth - 1, IntOf("filth_total", live)) << "cleaning takes one side";
    EXPECT_EQ(blocks + 1, IntOf("block_total", live)) << "the block counts one";
    live->Release();
    CollectAll();

    live = MakeLevel(1);
    ASSERT_NE(nullptr, live);
    std::string printed;
    const std::string state = Save(live, &printed);
    live->Release();
    ASSERT_FALSE(state.empty()) << printed;
    Opened opened(state);
    // The streaming record: its kind, scene, manager, three sizes and the step
    // window, then the two totals.
    const size_t streaming = opened.Find(BigEndianBytes(8));
    ASSERT_NE(std::string::npos, streaming);
    opened.Replace(streaming + 28, 8, Bytes().i32(INT_MIN).i32(INT_MAX).bytes);
    asIScriptObject* loaded = Load(opened.State(), &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    EXPECT_EQ(INT_MIN, IntOf("filth_total", loaded));
    EXPECT_EQ(INT_MAX, IntOf("block_total", loaded));
    CallOn("clean_and_block", loaded, 0);
    EXPECT_EQ(INT_MAX, IntOf("filth_total", loaded));
    EXPECT_EQ(INT_MIN, IntOf("block_total", loaded));
    loaded->Release();
    CollectAll();
}

// A replay channel's index never passes its bytes in a live replay; one
// that did would have the next recorded frame grow the channel to it.
TEST_F(HostileScenes, AReplayChannelWhoseIndexPassesItsBytesIsRefused)
{
    asIScriptObject* live = MakeLevel(1);
    ASSERT_NE(nullptr, live);
    std::string printed;
    const std::string state = Save(live, &printed);
    live->Release();
    ASSERT_FALSE(state.empty()) << printed;

    // The replay record (kind 4) up to its first channel: one player and its
    // character, the level name, the recording flag, the user name, an
    // empty uid map, the two frame counts and the format; then the channel's
    // last value and run, and its stream: dry-run flag, size and index.
    const Opened opened(state);
    const size_t replay = opened.Find(BigEndianBytes(4));
    ASSERT_NE(std::string::npos, replay);
    ASSERT_EQ(1u, BigEndian(opened.records, replay + 4));
    size_t at = replay + 12;
    at += 4 + BigEndian(opened.records, at) + 1;
    at += 4 + BigEndian(opened.records, at);
    ASSERT_EQ(0u, BigEndian(opened.records, at));
    at += 4 + 12 + 2;
    const size_t dryRun = at, index = at + 5;
    const uint32_t size = BigEndian(opened.records, at + 1);
    ASSERT_GT(size, 0u) << "the recorded value";
    ASSERT_LE(BigEndian(opened.records, index), size * 8) << "as written";

    struct Row {
        const char* what;
        size_t at;
        std::string bytes;
        std::string line;
    };
    const Row table[] = {
        {"an index of 2^32 - 16", index, BigEndianBytes(0xFFFFFFF0u),
         "Save state refused: a replay channel's index 4294967280 lies past its " + std::to_string(size) +
             " bytes\n"},
        {"an index one bit past the bytes", index, BigEndianBytes(size * 8 + 1),
         "Save state refused: a replay channel's index " + std::to_string(size * 8 + 1) + " lies past its " +
             std::to_string(size) + " bytes\n"},
        {"a dry run", dryRun, std::string(1, '\1'), "Save state refused: a replay channel in a dry run\n"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        Opened changed = opened;
        changed.Replace(row.at, row.bytes.size(), row.bytes);
        asIScriptObject* loaded = Load(changed.State(), &printed);
        EXPECT_EQ(nullptr, loaded);
        EXPECT_EQ(row.line + kInflation, printed);
        if (loaded)
            loaded->Release();
        CollectAll();
    }
    asIScriptObject* loaded = Load(state, &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    CallOn("record_frame", loaded, 0);
    loaded->Release();
    CollectAll();
}
