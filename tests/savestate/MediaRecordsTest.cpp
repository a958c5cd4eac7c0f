// The records of sounds, audio scenes, render scenes, text fields, entity
// sprites, game sprite caches and HTTP requests: records written byte by
// byte from their layouts read field by field and come out of the writer
// alike, then each record's edge cases and hostile forms as a table.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "online/lmHttpRequest.h"
#include "tests/savestate/MediaTestSupport.h"
#include "tests/support/LogWatch.h"

#include <cstring>
#include <numeric>

using namespace twsave;

namespace {

// Checks the saved form of media objects by building records as bytes, reading them, comparing the
// fields and writing them out again. ReadRecord and WriteRecord treat one object alone; records
// that name other objects by id go through LoadState, which puts a root and a script holder before
// them. Floats are laid out by their bits, so 0.5 is written as 0x3F000000 and compared exactly.
// Most tests end with a table of edge cases, or with the record cut at every length. Objects read
// or loaded are owned by the test and have to be released.
uint32_t F(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// A record read on its own into a new object made for it; null when the
// read fails or leaves bytes over.
template <class T>
T* ReadRecord(const std::string& bytes)
{
    // Given bytes, the checkpoint reads; without them, as in WriteRecord, it collects what is
    // written.
    lmCheckpoint in(nullptr, lmScript::_instance, bytes);
    T* object = new T(in);
    // The bytes must be used up exactly: a reader that stops early fails here just as one that
    // runs out does, so a field dropped from the reader cannot pass unnoticed.
    if (object->Tidemod_LoadState(in) && in.Remaining() == 0)
        return object;
    // These objects are counted by reference, so a failed one is released and not deleted. On
    // success that reference passes to the caller.
    object->Release();
    return nullptr;
}

// Gives the object's own fields with no type or id before them, so the result can be compared
// directly with the bytes given to ReadRecord.
template <class T>
std::string WriteRecord(T& object)
{
    lmCheckpoint out(nullptr, lmScript::_instance);
    object.Tidemod_SaveState(out);
    return std::string(out.GetData().begin(), out.GetData().end());
}

// A handle member of a script object, and a member held by value.
template <class T>
T* Handle(asIScriptObject* object, asUINT index)
{
    // The index is the place of the member in its script class: in Sounds, 0 is the audio scene
    // and 1 to 3 are the sounds. No reference is added, so the result lasts only as long as the
    // holder keeps it.
    return *static_cast<T**>(object->GetAddressOfProperty(index, true));
}
template <class T>
T* Value(asIScriptObject* object, asUINT index)
{
    // One indirection less than for a handle: the address is that of the object itself, as for
    // `sprites` in SpriteHolder.
    return static_cast<T*>(object->GetAddressOfProperty(index, true));
}

// A render scene of `layers` x `subLayers` whose fields are otherwise fixed.
struct SceneFields {
    // The defaults agree with one another: 3 layers of 2 sub-layers make 6 draw indices, with 6
    // property records and 6 places in the order. Each count is kept by itself so that a row can
    // break one and leave the rest right.
    uint32_t layers = 3, subLayers = 2, drawIndices = 6, properties = 6;
    float spare[2] = {0.0f, 0.0f};
    uint8_t glass = 0;
    // Apart from the size of `order`, so a record can claim more places than follow it. A negative
    // count is written as its unsigned bits, -1 as 0xFFFFFFFF.
    int32_t orderCount = 6;
    std::vector<uint32_t> order = {2, 1, 0, 3, 4, 5};
};

// Writes the fields as given and checks nothing, so a broken grid reaches the reader unchanged.
// With the defaults it gives 195 bytes: 117 up to the end of the order, then 6 property records of
// 13 bytes each.
Bytes SceneRecord(const SceneFields& f)
{
    Bytes b;
    b.u32(0x41200000).u32(0xC1A00000).u32(0x40000000).u32(0x42340000);  // camera 10, -20, zoom 2, 45 degrees
    // Not the transform that the camera above would give, so a reader that works it out from the
    // camera shows up as a mismatch.
    b.u32(F(0.5f)).u32(0).u32(0).u32(F(0.5f)).u32(F(0.25f)).u32(F(-0.125f));  // scene transform
    b.u32(F(f.spare[0])).u32(F(f.spare[1])).u8(f.glass);
    b.u32(3).u32(f.drawIndices).u32(f.layers).u32(f.subLayers);  // slot, draw indices, grid
    b.u32(F(0.75f)).u32(F(0.25f)).u32(F(0.125f)).u32(F(0.5f));  // stars
    b.u32(2).u32(1);  // trail layer and sub-layer
    b.u32(uint32_t(f.orderCount));
    for (uint32_t o : f.order)
        b.u32(o);
    // Draw index d: fog 0x8000000d, visible but for 3, scale 1 + d / 2, draw scale 2 at 1 else 0.5.
    for (uint32_t d = 0; d < f.properties; ++d)
        b.u32(0x80000000u | d).u8(d != 3).u32(F(1.0f + 0.5f * float(d))).u32(F(d == 1 ? 2.0f : 0.5f));
    return b;
}

// The last byte is the script mark. Whether the sound was playing has no field.
const Bytes kSound = Bytes().str("beep").u32(0x3F400000).u32(0x3FC00000).u8(1);  // volume 0.75, time scale 1.5

// Width 200, laid-out height 40, centred, bottom, font "tiny" 20, line
// height 24, green, two lines.
Bytes TextRecord(uint32_t height, const std::string& font, uint32_t lineHeight)
{
    // The heights and the font are parameters because a load works both heights out again when the
    // font is there, and keeps the recorded ones when it is not.
    return Bytes().u32(200).u32(height).u32(1).u32(2).str(font).u32(20).u32(lineHeight).u32(0xFF00FF00).str("AB\nC");
}

// Members are read from C++ by index, so their order in these classes must not change without the
// indices in the tests. `failures` is shared: each make function clears it and adds to it, and
// check_made hands it on, so check_made must run before another function clears it. The wait for
// the finished request is bounded at 100000 updates; one that never finishes gives a failed check,
// not a hang. `owner` is global so that the scene outlives make_sounds.
const char* const kGame = R"(
class AudioHolder : serializable { lm_audio_scene@ audio; }
class Sounds : serializable { lm_audio_scene@ audio; lm_sound@ a; lm_sound@ b; lm_sound@ c; }
class CacheHolder : serializable { lm_game_sprite_cache@ cache; }
class SpriteHolder : serializable { lm_entity_sprites sprites; lm_game_sprite_cache@ cache; }
class Requests : serializable { lm_http_request@ fresh; lm_http_request@ filled; lm_http_request@ finished; }
lm_scene@ owner;
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + '\n'; }

string check_made(serializable@ r) { return failures; }

serializable@ make_sounds() {
  failures = '';
  @owner = lm_scene(1, 1, '', null);
  Sounds s; @s.audio = owner.get_audio_scene();
  s.audio.update_sounds(0.5f, 0.75f, 1.25f, vec3(1, 2, 3), vec3(4, 5, 6));
  @s.a = s.audio.play_sound('beep', 0, 0, true, 0.5f, true);
  @s.b = s.audio.play_sound('beep', 10, 0, false, 0.25f, false);
  @s.c = s.audio.play_sound('beep', 0, 0, true, 1.0f, false);
  s.b.set_time_scale(1.5f); s.c.set_is_script(true);
  s.audio.mute(false, true);
  check(s.a.is_playing() && s.b.is_playing() && s.c.is_playing(), 'playing when saved');
  return s; }
string check_sounds(serializable@ r) {
  failures = ''; Sounds@ s = cast<Sounds>(r);
  check(!s.a.is_playing() && !s.b.is_playing() && !s.c.is_playing(), 'silent');
  check(s.a.get_sound_name() == 'beep' && s.b.get_sound_name() == 'beep', 'names');
  check(s.a.get_volume() == 0.5f && s.b.get_volume() == 0.25f && s.c.get_volume() == 1.0f, 'volumes');
  check(s.a.get_time_scale() == 1 && s.b.get_time_scale() == 1.5f, 'time scales');
  check(!s.a.is_script() && s.c.is_script(), 'script marks');
  return failures; }
void update_sounds(serializable@ r) { cast<Sounds>(r).audio.update_sounds(1, 1, 1, vec3(0, 0, 0), vec3(0, 0, 0)); }

serializable@ make_requests() {
  failures = ''; Requests q; @q.fresh = lm_http_request('fresh');
  @q.filled = lm_http_request('filled'); q.filled.add_var('name', 'value'); q.filled.set_result_string('reply');
  @q.finished = lm_http_request('finished'); q.finished.submit();
  for (uint i = 0; i < 100000 && q.finished.get_state() == 0; ++i) q.finished.update();
  check(q.finished.get_state() == 1 && q.filled.get_result_string() == 'reply', 'requests as saved');
  return q; }
string check_requests(serializable@ r) {
  failures = ''; Requests@ q = cast<Requests>(r);
  array<lm_http_request@> all = {q.fresh, q.filled, q.finished};
  for (uint i = 0; i < all.length(); ++i)
    check(all[i].get_state() == 0 && all[i].get_result_string() == '' && all[i].get_error_string() == '', 'new ' + i);
  return failures; }
)";

} // namespace

class MediaRecords : public MediaHost {
protected:
    void SetUp() override
    {
        MediaHost::SetUp();
        // A fatal failure or a skip in the base set-up returns only from that call, so it has to
        // be looked for here before the script is built.
        if (!HasFatalFailure() && !IsSkipped()) {
            ASSERT_TRUE(BuildGame(kGame));
        }
    }
    // The words every object record starts with here; the type's index is looked up when the test
    // runs, as it depends on what is registered.
    Bytes Record(const char* type) { return Bytes().u32(1).indexed(PositionOf(type)); }
    // Looked up on each call because the id belongs to the set as loaded in this process. The set
    // must be loaded: nothing here tests for null.
    uint32_t TinyId() { return sprites->GetSpriteSet("tinyfonts")->GetSprite(0)->GetSpriteIndex(); }
    // A whole state with the root, the holder and the records after them;
    // the root loaded from it, or null with what the load printed.
    asIScriptObject* LoadState(const char* holder, Bytes holderFields, const std::vector<Bytes>& records,
                               std::string* printed, std::string* state = nullptr)
    {
        // Ids follow the order of the records: 1 is the root record, which points at 2, the
        // holder, and the caller's records count from 3. The ids written in the tables depend on
        // this.
        std::vector<Bytes> all = {RootRecord(2), Record(holder).add(holderFields)};
        all.insert(all.end(), records.begin(), records.end());
        // The bytes are handed out before the load, so a test has them to compare with what the
        // loaded root saves again.
        const std::string bytes = State(all);
        if (state)
            *state = bytes;
        return Load(bytes, printed);
    }
};

// Every field gets a value of its own where it can, so two fields read in the wrong order do not
// cancel out. The record is then written back and compared byte for byte.
TEST_F(MediaRecords, RenderSceneReadsFieldByFieldAndIsWrittenAlike)
{
    const std::string fixture = SceneRecord({}).bytes;
    lmRenderScene* scene = ReadRecord<lmRenderScene>(fixture);
    ASSERT_NE(nullptr, scene);
    const lmCamera camera = scene->GetCamera();
    EXPECT_EQ(10.0f, camera.x);
    EXPECT_EQ(-20.0f, camera.y);
    EXPECT_EQ(2.0f, camera.zoom);
    EXPECT_EQ(45.0f, camera.rotation);
    EXPECT_EQ(1.0f, camera.scale_x) << "unrecorded scales are 1, so the camera draws";
    EXPECT_EQ(1.0f, camera.scale_y);
    const lmTransform saved(lmMatrix2x2(0.5f, 0.0f, 0.0f, 0.5f), lmVector2(0.25f, -0.125f));
    EXPECT_EQ(saved, scene->GetSceneTransform()) << "as saved, not worked out from the camera";
    EXPECT_EQ(3u, scene->GetSlotIndex());
    EXPECT_EQ(6u, scene->GetDrawIndexCount());
    EXPECT_EQ(3u, scene->GetLayerCount());
    EXPECT_EQ(2u, scene->GetSubLayerCount());
    EXPECT_EQ(0.75f, scene->starScaleTop);
    EXPECT_EQ(0.25f, scene->starScaleMiddle);
    EXPECT_EQ(0.125f, scene->starScaleBottom);
    EXPECT_EQ(0.5f, scene->starGradientMiddle);
    EXPECT_EQ(2u, scene->GetLayerPosition(0));
    EXPECT_EQ(0u, scene->GetLayerPosition(2));
    for (unsigned d = 0; d < 6; ++d) {
        SCOPED_TRACE(d);
        // With two sub-layers to a layer, draw index d is layer d / 2, sub-layer d % 2: the hidden
        // index 3 is sub-layer 1 of layer 1.
        EXPECT_EQ(0x80000000u | d, scene->GetSubLayerFog(d / 2, d % 2));
        EXPECT_EQ(d != 3, scene->GetSubLayerVisible(d / 2, d % 2));
        EXPECT_EQ(1.0f + 0.5f * float(d), scene->GetSubLayerScale(d / 2, d % 2));
        EXPECT_EQ(d == 1 ? 2.0f : 0.5f, scene->GetSubLayerDrawScale(d / 2, d % 2));
        EXPECT_EQ(nullptr, scene->GetChainBeingFilled(d)) << "no quads come back";
    }
    // Known to the renderer, which empties it with every other scene.
    EXPECT_TRUE(scene->DrawRectangle(0, 0, -10, -10, 10, 10, 0, 0xFFFFFFFF));
    EXPECT_NE(nullptr, scene->GetChainBeingFilled(scene->GetLayerDrawIndex(0, 0)));
    renderer->ResetLayers();
    // Emptied by the renderer's own call and not through the scene, which shows that loading
    // entered the scene in the renderer's list.
    EXPECT_EQ(nullptr, scene->GetChainBeingFilled(scene->GetLayerDrawIndex(0, 0)));
    EXPECT_EQ(Hex(fixture), Hex(WriteRecord(*scene)));
    // Kept until after the comparison of the written bytes, since it replaces the transform they
    // contain.
    scene->SetCamera(scene->GetCamera());
    EXPECT_NE(saved, scene->GetSceneTransform()) << "setting the camera works the transform out again";
    scene->Release();

    // The glass flag tells whether a glass quad is in the scene now.
    lmRenderScene drawn(renderer, sprites, 3, 2);
    drawn.DrawRectangleGlass(1, 1, -10, -10, 10, 10, 0, 0xFFFFFFFF);
    // Twelve words of four bytes stand before the flag: 4 of the camera, 6 of the transform and 2
    // spare, so it is byte 48.
    const size_t glassAt = 12 * 4;
    EXPECT_EQ(1, WriteRecord(drawn)[glassAt]);
    renderer->ResetLayers();
    EXPECT_EQ(0, WriteRecord(drawn)[glassAt]);
}

// Rows that load are written back, drawn into and emptied, which shows that the order and the
// clamping hold in use and not just when read. Rows that are refused differ from a good record in
// one respect, and the log tells whether the layer order was the reason.
TEST_F(MediaRecords, RenderSceneEdgesAndHostileGrids)
{
    struct Row {
        const char* what;
        SceneFields fields;
        bool loads;
        // The refusal names the layer order.
        bool orderLine = false;
        // Quads in each draw index's chain once drawn into (see below).
        std::vector<uint32_t> chains = {};
    };
    // A grid with its draw-index count and property records; a layer order.
    auto grid = [](uint32_t layers, uint32_t subLayers, uint32_t drawIndices, uint32_t properties) {
        // The layer order stays at its six default places, so a bad grid must be refused without a
        // line about the order.
        SceneFields f;
        f.layers = layers;
        f.subLayers = subLayers;
        f.drawIndices = drawIndices;
        f.properties = properties;
        return f;
    };
    auto order = [](int32_t count, std::vector<uint32_t> places = {}) {
        SceneFields f;
        // The grid stays 3 x 2, so only the count and the places decide whether the record loads.
        f.orderCount = count;
        f.order = std::move(places);
        return f;
    };
    // The grid at the cap, with a place for each of its draw indices.
    SceneFields cap = grid(1, 256, 256, 256);
    // The order needs a place for each draw index and not for each layer, so even this single
    // layer carries 256.
    cap.orderCount = 256;
    cap.order = {2, 1, 0};
    for (uint32_t d = 3; d < 256; ++d)
        cap.order.push_back(d);
    // The one layer's place, 2, points past the grid: every quad goes to the
    // last draw index, two for each of the 257 sub-layers drawn (the one
    // beyond clamps) but hidden sub-layer 3.
    std::vector<uint32_t> capChains(256, 0);
    // Place 2 times 256 sub-layers starts at 512, beyond the last index, 255. The drawing below
    // makes two passes over the one layer, each with 257 sub-layers less the hidden one: 2 x 256 =
    // 512 quads.
    capChains[255] = 2 * (257 - 1);
    // Layers 0 to 2 at places 2, 1, 0; sub-layer (1, 1) hidden.
    const std::vector<uint32_t> chains = {2, 4, 1, 0, 1, 2};
    SceneFields spare;
    spare.spare[0] = 1.5f;
    spare.spare[1] = -2.0f;
    spare.glass = 1;
    // 65536 x 65536 is 2 to the 32nd, which is 0 in 32 bits and would match the draw-index count
    // of 0 if multiplied at that width. In a 3 x 2 grid the places run from 0 to 5, so 6 is the
    // first one outside. The count 0x7FFFFFFF has no places after it and is refused without the
    // line about the order.
    const std::vector<Row> table = {
        {"as written", {}, true, false, chains},
        {"spare words and glass flag set", spare, true, false, chains},
        {"the grid at the cap", cap, true, false, capChains},
        {"an empty layer order", order(0), false, true},
        {"a negative layer order count", order(-1), false, true},
        {"a layer order shorter than the grid", order(5, {2, 1, 0, 3, 4}), false, true},
        {"a layer order longer than the grid", order(7, {2, 1, 0, 3, 4, 5, 6}), false, true},
        {"a place outside the grid", order(6, {6, 1, 0, 3, 4, 5}), false, true},
        {"no layers", grid(0, 2, 0, 0), false},
        {"no sub-layers", grid(3, 0, 0, 0), false},
        {"layers over the cap", grid(257, 1, 257, 257), false},
        {"a grid whose size wraps to 0", grid(65536, 65536, 0, 0), false},
        {"draw indices that are not layers x sub-layers", grid(3, 2, 5, 5), false},
        {"a property record missing", grid(3, 2, 6, 5), false},
        {"a layer order longer than the state", order(0x7FFFFFFF), false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        const twtest::LogWatch log;
        lmRenderScene* scene = ReadRecord<lmRenderScene>(SceneRecord(row.fields).bytes);
        EXPECT_EQ(row.loads, scene != nullptr);
        // Counted, not just looked for: the line must appear once for a bad order and not at all
        // for any other row.
        EXPECT_EQ(row.orderLine ? 1u : 0u, log.Count("Save state refused: a render scene's layer order has "));
        if (!scene)
            continue;
        // Written back: no member keeps the spare words or the flag.
        SceneFields again = row.fields;
        // The expected bytes have these at zero: the reader takes any value for them, but nothing
        // is kept, and the flag is worked out from the quads, of which there are none yet.
        again.spare[0] = again.spare[1] = 0.0f;
        again.glass = 0;
        EXPECT_EQ(Hex(SceneRecord(again).bytes), Hex(WriteRecord(*scene)));
        EXPECT_EQ(2u, scene->GetLayerPosition(0));
        // Drawn into on every layer and sub-layer and one beyond each, which
        // clamp to the last: each quad goes to the chain of its layer's place
        // in the order and its sub-layer, and a hidden sub-layer takes none.
        // Then emptied with the frame.
        uint32_t drawn = 0;
        // For the 3 x 2 grid this is 4 x 3 = 12 draws. Layer 2 is drawn twice and so is each
        // sub-layer 1, so layer 2, at place 0, puts 2 and 4 quads at indices 0 and 1. Layer 1 puts
        // 1 at index 2 and loses 2 to the hidden index 3; layer 0, at place 2, puts 1 and 2 at
        // indices 4 and 5. That makes {2, 4, 1, 0, 1, 2}, 10 in all.
        for (uint32_t l = 0; l <= row.fields.layers; ++l)
            for (uint32_t sub = 0; sub <= row.fields.subLayers; ++sub)
                drawn += scene->DrawRectangle(l, sub, -10, -10, 10, 10, 0, 0xFFFFFFFF);
        std::vector<uint32_t> held;
        for (uint32_t d = 0; d < scene->GetDrawIndexCount(); ++d) {
            // A chain may be made of several chunks, so its quads are the sum over them; an empty
            // chain is null and leaves 0.
            held.push_back(0);
            for (const lmRenderLayer* chunk = scene->GetChainBeingFilled(d); chunk; chunk = chunk->next)
                held.back() += chunk->count;
        }
        EXPECT_EQ(row.chains, held);
        EXPECT_EQ(std::accumulate(row.chains.begin(), row.chains.end(), 0u), drawn);
        renderer->ResetLayers();
        for (uint32_t d = 0; d < row.fields.drawIndices; ++d)
            EXPECT_EQ(nullptr, scene->GetChainBeingFilled(d));
        scene->Release();
    }
    const std::string fixture = SceneRecord({}).bytes;
    // Every length short of the whole record is tried, from no bytes to one too few. A cut at any
    // place leaves some field incomplete, and the read must fail there.
    for (size_t length = 0; length < fixture.size(); ++length)
        EXPECT_EQ(nullptr, ReadRecord<lmRenderScene>(fixture.substr(0, length))) << length;
}

// The record has no play state, no owner and no group, so a sound that is read comes back silent,
// attached to the audio system in use and in group 0.
TEST_F(MediaRecords, SoundReadsFieldByFieldAndIsWrittenAlike)
{
    lmAudioSource* sound = ReadRecord<lmAudioSource>(kSound.bytes);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ("beep", sound->GetSoundName());
    EXPECT_EQ(0.75f, sound->GetVolume());
    EXPECT_EQ(1.5f, sound->GetTimeScale());
    EXPECT_TRUE(sound->IsScript());
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(audio, sound->owner);
    EXPECT_EQ(0, sound->group);
    EXPECT_FALSE(sound->GetPositional());
    sound->Release();

    // A playing sound is written as its four fields.
    lmAudioSource* playing =
        audio->PlayClipAt("beep", 0, 0, 1.0f, lmVector3(), lmVector3(), true, 1.0f, true);
    ASSERT_NE(nullptr, playing);
    // Set to the values in kSound, so the bytes can be compared whole. They match although this
    // sound is playing, so playing leaves no trace in the record.
    playing->SetVolume(0.75f);
    playing->SetTimeScale(1.5f);
    playing->SetIsScript(true);
    EXPECT_TRUE(playing->IsPlaying());
    EXPECT_EQ(Hex(kSound.bytes), Hex(WriteRecord(*playing)));
    playing->Stop();
    playing->Release();
    for (size_t length = 0; length < kSound.size(); ++length)
        EXPECT_EQ(nullptr, ReadRecord<lmAudioSource>(kSound.bytes.substr(0, length))) << length;
}

// A field made through its setters must write the same bytes as the record, which confirms that 40
// and 24 are what the layout gives for this font and text.
TEST_F(MediaRecords, TextFieldReadsFieldByFieldIsLaidOutAgainAndIsWrittenAlike)
{
    const std::string fixture = TextRecord(40, "tiny", 24).bytes;
    lmTextField made(fonts);
    made.SetWidth(200);
    made.SetAlign(lmTextField::ALIGN_CENTRE);
    made.SetAlignVertical(lmTextField::ALIGN_BOTTOM);
    made.SetFont("tiny", 20);
    made.SetColour(0xFF00FF00u);
    made.SetText("AB\nC");
    EXPECT_EQ(Hex(fixture), Hex(WriteRecord(made)));

    struct Row {
        const char* what;
        std::string record;
        unsigned lines, height, lineHeight;
    };
    // 999 and 7 are wrong on purpose. With the font loaded they must give way to 40 and 24; with
    // the font gone nothing can be laid out, so they stay as read and the text is kept with no
    // lines.
    const std::vector<Row> table = {
        {"as written", fixture, 2, 40, 24},
        {"heights worked out again for the font loaded now", TextRecord(999, "tiny", 7).bytes, 2, 40, 24},
        {"a font not loaded: no lines, heights as read", TextRecord(999, "gone", 7).bytes, 0, 999, 7},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        lmTextField* field = ReadRecord<lmTextField>(row.record);
        ASSERT_NE(nullptr, field);
        EXPECT_EQ(fonts, field->GetFontManager());
        EXPECT_EQ(200, field->GetWidth());
        EXPECT_EQ(1u, field->GetAlign());
        EXPECT_EQ(2u, field->GetAlignVertical());
        EXPECT_EQ(20u, field->GetFontSize());
        EXPECT_EQ(0xFF00FF00u, field->GetColour());
        EXPECT_EQ("AB\nC", field->GetText());
        EXPECT_EQ(row.lines, field->GetLineCount());
        EXPECT_EQ(int(row.height), field->GetTextHeight());
        EXPECT_EQ(row.lineHeight, field->GetLineHeight());
        // The text width is not in the record, so only a field that was laid out again can have
        // it.
        if (row.lines) {
            EXPECT_EQ(made.GetTextWidth(), field->GetTextWidth());
        }
        field->Release();
    }
    for (size_t length = 0; length < fixture.size(); ++length)
        EXPECT_EQ(nullptr, ReadRecord<lmTextField>(fixture.substr(0, length))) << length;
}

// Saves three playing sounds with their scene through the script, then checks that the loaded
// scene and the holder's handles share the same three objects.
TEST_F(MediaRecords, AudioSceneListsTheSameSilentSourcesWhichItsNextUpdateDrops)
{
    asIScriptObject* made = Make("make_sounds");
    ASSERT_NE(nullptr, made);
    // Looks at what make_sounds found, above all that the sounds were playing when saved. Without
    // that, their silence after the load would prove nothing.
    EXPECT_EQ("", Check(made, "check_made"));
    std::string printed;
    const std::string state = Save(made, &printed);
    made->Release();
    ASSERT_FALSE(state.empty()) << printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;
    EXPECT_EQ("", Check(root, "check_sounds"));

    lmAudioScene* scene = Handle<lmAudioScene>(root, 0);
    ASSERT_NE(nullptr, scene);
    const std::vector<lmAudioSource*> listed = {Handle<lmAudioSource>(root, 1), Handle<lmAudioSource>(root, 2),
                                                Handle<lmAudioSource>(root, 3)};
    // Pointers are compared, so a scene that made its own copies of the sounds would fail even if
    // every field agreed.
    EXPECT_EQ(listed, scene->GetSources()) << "the same three objects, in order";
    EXPECT_EQ(0.5f, scene->GetTimeScale(0));
    EXPECT_EQ(0.75f, scene->GetTimeScale(1));
    EXPECT_EQ(1.25f, scene->GetTimeScale(2));
    EXPECT_EQ(3.0f, scene->GetListener().z);
    EXPECT_FALSE(scene->GetMuteSounds());
    EXPECT_TRUE(scene->GetMuteStreams());
    // Must come before the update below, which empties the list that this state records.
    EXPECT_EQ(Hex(state), Hex(Save(root))) << "written again alike";
    // Not yet: the next update finds them finished and drops all three.
    asIScriptFunction* update = module->GetFunctionByName("update_sounds");
    // The context has to be prepared for the function before its argument can be set.
    context->Prepare(update);
    context->SetArgObject(0, root);
    ASSERT_EQ(asEXECUTION_FINISHED, context->Execute());
    context->Unprepare();
    EXPECT_TRUE(scene->GetSources().empty());
    root->Release();
}

TEST_F(MediaRecords, AudioSceneStatesFromTheLayout)
{
    // Time scales 0.5, 0.75, 1.25, listener (1, 2, 3), second (4, 5, 6),
    // streams muted, then the listed ids.
    auto scene = [this](std::vector<uint32_t> ids, uint32_t count) {
        Bytes b = Record("lm_audio_scene");
        for (float v : {0.5f, 0.75f, 1.25f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
            b.u32(F(v));
        // Sounds not muted, streams muted. The count is given apart from the ids, so it can claim
        // more than follow.
        b.u8(0).u8(1).u32(count);
        for (uint32_t id : ids)
            b.u32(id);
        return b;
    };
    // As the second record after the holder this has id 4, which the rows name as the source; the
    // audio scene itself is id 3.
    const Bytes sound = Record("lm_sound").add(kSound);
    const Bytes text = Record("lm_text_field").add(TextRecord(40, "tiny", 24));
    struct Row {
        const char* what;
        std::vector<Bytes> records;
        bool loads;
    };
    // A null, a wrong type and an id not in the directory each refuse the whole load, not just the
    // one source. The count 0x40000000 is chosen for its size: times four bytes an id it is 2 to
    // the 32nd, which wraps to 0 in 32 bits.
    const std::vector<Row> table = {
        {"one sound", {scene({4}, 1), sound}, true},
        {"no sources", {scene({}, 0)}, true},
        {"a null source", {scene({0}, 1)}, false},
        {"a source that is a text field", {scene({4}, 1), text}, false},
        {"a source beyond the directory", {scene({9}, 1)}, false},
        {"more sources than the state holds", {scene({4}, 0x40000000), sound}, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed, state;
        // The holder's single field is its handle of the audio scene, id 3.
        asIScriptObject* root = LoadState("AudioHolder", Bytes().u32(3), row.records, &printed, &state);
        EXPECT_EQ(row.loads, root != nullptr) << printed;
        if (!root) {
            EXPECT_TRUE(RefusedWithALine(printed, "inflation of object failed\n"));
            continue;
        }
        lmAudioScene* loaded = Handle<lmAudioScene>(root, 0);
        // One record is the audio scene, and the rest are its sources.
        EXPECT_EQ(row.records.size() - 1, loaded->GetSources().size());
        for (lmAudioSource* s : loaded->GetSources())
            EXPECT_TRUE(s->GetSoundName() == "beep" && s->IsScript() && !s->IsPlaying());
        EXPECT_EQ(1.25f, loaded->GetTimeScale(2));
        EXPECT_EQ(Hex(state), Hex(Save(root)));
        root->Release();
    }
}

// A cache record holds names only. Sprites are looked up again in the sets loaded now, and a name
// with no set is kept so that it is written again.
TEST_F(MediaRecords, SpriteCachesAreRebuiltByTheirSetNames)
{
    const uint32_t tiny = TinyId();
    // 0 is what a lookup without a sprite gives, so an id of 0 here would make the comparisons
    // below meaningless.
    ASSERT_NE(0u, tiny);
    // An entry: the entity name, then its set names.
    auto cache = [this](std::vector<std::pair<std::string, std::vector<std::string>>> entries, uint32_t count) {
        Bytes b = Record("lm_game_sprite_cache").u32(count);
        for (const auto& e : entries) {
            b.str(e.first).u32(uint32_t(e.second.size()));
            for (const std::string& set : e.second)
                b.str(set);
        }
        return b;
    };
    struct Row {
        const char* what;
        Bytes record;
        bool loads;
    };
    // A set that is missing is accepted, while one named twice within an entry is refused. Both
    // rows that load have a "hero" entry with "tinyfonts" first, which the checks below rely on.
    const std::vector<Row> table = {
        {"a loaded set and one that is gone", cache({{"hero", {"tinyfonts", "gone"}}}, 1), true},
        {"two entries", cache({{"enemy", {}}, {"hero", {"tinyfonts"}}}, 2), true},
        {"a set named twice", cache({{"hero", {"tinyfonts", "tinyfonts"}}}, 1), false},
        {"more entries than the state holds", cache({{"hero", {}}}, 0x20000000), false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed, state;
        asIScriptObject* root = LoadState("CacheHolder", Bytes().u32(3), {row.record}, &printed, &state);
        EXPECT_EQ(row.loads, root != nullptr) << printed;
        if (!root)
            continue;
        // The entry is itself a pointer, so the lookup gives a pointer to a pointer and the fields
        // need both steps.
        const lmGameSpriteCache::Entry* hero = Handle<lmGameSpriteCache>(root, 0)->FindEntry("hero");
        ASSERT_NE(nullptr, hero);
        EXPECT_EQ("hero", (*hero)->name);
        EXPECT_EQ("tinyfonts", (*hero)->setList.front()) << "every name stays in the list";
        ASSERT_EQ(1u, (*hero)->spriteMap.size()) << "only loaded sets map sprites";
        EXPECT_EQ(tiny, (*hero)->spriteMap.at("tiny_20").spriteId) << "the id of the set loaded now";
        // Needs the name "gone" to be written as well, though it maps no sprite.
        EXPECT_EQ(Hex(state), Hex(Save(root)));
        root->Release();
    }
}

// Checks how an object held by value finds its cache by id, its entry by name and its buffer by
// name, and which of these may be missing.
TEST_F(MediaRecords, EntitySpritesBindToTheirCacheEntryAndBuffer)
{
    const uint32_t tiny = TinyId();
    // The entry of no name has no sets, so it can be bound to but finds no sprites; "hero" maps
    // those of the tiny font.
    const Bytes heroCache =
        Record("lm_game_sprite_cache").u32(2).str("").u32(0).str("hero").u32(1).str("tinyfonts");
    // The lookup is read before the cache's record, which then fills the
    // entry the lookup is bound to.
    struct Row {
        const char* what;
        Bytes lookup;
        uint32_t handle;        // the holder's own handle of the cache
        std::vector<Bytes> records;
        bool loads;
        const char* entry;      // null: not bound
        const char* buffer;     // null: no buffer
    };
    // The lookup's fields are the cache's id, the buffer's name and the entry's name, and 3 is the
    // first record after the holder. A missing buffer leaves a null and still loads; a cache of
    // the wrong type does not. The label "a buffer that is gone" is compared below, so it must be
    // changed in both places.
    const std::vector<Row> table = {
        {"bound, with a buffer", Bytes().u32(3).str("font").str("hero"), 3, {heroCache}, true, "hero", "font"},
        {"bound to the entry of no name", Bytes().u32(3).str("").str(""), 3, {heroCache}, true, "", nullptr},
        {"a buffer that is gone", Bytes().u32(3).str("gone").str("hero"), 3, {heroCache}, true, "hero", nullptr},
        {"no cache", Bytes().u32(0).str("").str(""), 0, {}, true, nullptr, nullptr},
        {"a cache that is a sound", Bytes().u32(3).str("").str("hero"), 0, {Record("lm_sound").add(kSound)}, false,
         nullptr, nullptr},
        // The look-up holds no reference: a cache nothing else holds would
        // be gone once the load ends.
        {"a cache held by the look-up alone", Bytes().u32(3).str("").str("hero"), 0, {heroCache}, false, nullptr,
         nullptr},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed, state;
        // The value's fields come first and then the handle, in the order SpriteHolder declares
        // them.
        asIScriptObject* root =
            LoadState("SpriteHolder", Bytes().add(row.lookup).u32(row.handle), row.records, &printed, &state);
        EXPECT_EQ(row.loads, root != nullptr) << printed;
        if (!root)
            continue;
        const lmEntitySprites* value = Value<lmEntitySprites>(root, 0);
        EXPECT_EQ(sprites, value->GetSpriteManager());
        EXPECT_EQ(row.buffer ? sprites->GetSpriteBuffer(row.buffer) : nullptr, value->GetBuffer());
        EXPECT_EQ(row.entry != nullptr, value->IsCached());
        if (row.entry) {
            EXPECT_EQ(Handle<lmGameSpriteCache>(root, 1), value->GetGameSpriteCache());
            EXPECT_EQ(row.entry, value->GetCache()->name);
            // The name is looked up through the bound entry: "hero" finds the sprite, and the
            // entry of no name gives 0.
            EXPECT_EQ(std::string(row.entry) == "hero" ? tiny : 0u, value->GetSpriteId("tiny_20"));
        }
        // Written again alike, but for the name of the buffer not found.
        if (std::string(row.what) != "a buffer that is gone") {
            EXPECT_EQ(Hex(state), Hex(Save(root)));
        }
        root->Release();
    }
}

// Whatever a request held when saved, it loads as a new one: no result, no error, no variables,
// and attached to the HTTP system in use.
TEST_F(MediaRecords, RequestsComeBackNew)
{
    asIScriptObject* made = Make("make_requests");
    ASSERT_NE(nullptr, made);
    // Confirms that one request had finished and one held a reply before the save, so the empty
    // ones found later were really reset.
    EXPECT_EQ("", Check(made, "check_made"));
    std::string printed;
    const std::string state = Save(made, &printed);
    made->Release();
    ASSERT_FALSE(state.empty()) << printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;
    EXPECT_EQ("", Check(root, "check_requests"));
    // Members 0 to 2 are fresh, filled and finished, and all three must look the same from here
    // on.
    for (asUINT i = 0; i < 3; ++i) {
        const lmHttpRequest* request = Handle<lmHttpRequest>(root, i);
        EXPECT_EQ(http, request->GetOwner());
        EXPECT_EQ("", request->GetUrl());
        // `filled` was saved with a variable, so an empty list shows that it was dropped.
        EXPECT_TRUE(request->GetPostVars().empty());
        EXPECT_EQ(0u, request->GetResultSize());
    }
    root->Release();
}
