// The save-state tables: the vocabulary's rows and factories as the table of
// types gives them, the name-sorted type index, and the records of the value
// types against bytes written from their layouts.
#include "tests/savestate/SaveStateTestSupport.h"

#include "core/lmMatrix2x2.h"
#include "core/lmRectangle.h"
#include "core/lmTime.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"
#include "graphics/lmCamera.h"
#include "online/lmHttpResultScore.h"
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntentState.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileFilth.h"
#include "streaming/lmSceneLevelStats.h"
#include "streaming/lmSceneProp.h"

#include <cstring>
#include <functional>
#include <set>

using namespace twsave;

namespace {

// The type table: 43 types with a record entry; the factories are those of
// every type but the four that save nothing, plus array, dictionary and string.
const char* const kRecordTypes[] = {
    "vec2", "vec3", "lm_time", "matrix2x2", "lm_transform", "camera", "lm_rectangle", "http_score",
    "replay_state", "replay_frame", "tile_collision", "tile_info", "tile_filth", "level_stats",
    "lm_entity_sprites", "lm_scene", "lm_sound", "lm_audio_scene", "lm_collision_shape", "lm_prop",
    "lm_text_field", "lm_entity", "lm_http_request", "lm_render_scene", "lm_particle_engine",
    "lm_global_emitter", "lm_particle_emitter", "lm_particle_type", "lm_fluid", "lm_game_sprite_cache",
    "lm_data_cache", "lm_script_api", "lm_linked_object", "lm_generic_value", "lm_generic_struct",
    "lm_generic_array", "lm_linked_function", "lm_remote_script_type", "lm_remote_script_object", "file",
    "lm_sprite_builder", "lm_font_builder", "lm_socket"};
// These four do have an entry with save and load functions, yet no factory, so a load has no way
// to make one of them from the tables. Every name here must also stand in kRecordTypes, or the
// expected factory count goes wrong.
const char* const kNoRecord[] = {"file", "lm_sprite_builder", "lm_font_builder", "lm_socket"};
// The opposite case: a load can make these through a factory, but they have no entry in
// saveStateTypes.
const char* const kScriptValueFactories[] = {"array", "dictionary", "string"};


// Searches the half-open range [begin, end). Because name is a std::string, the comparison is by
// characters and not by pointer.
bool Contains(const char* const* begin, const char* const* end, const std::string& name)
{
    for (const char* const* p = begin; p != end; ++p)
        if (name == *p)
            return true;
    return false;
}

} // namespace

class SaveStateTables : public SaveStateHost {};

// Compares both tables with the lists above in both directions: each listed name must be present,
// and the sizes must match, so a row added to the host without a change to the lists fails too.
TEST_F(SaveStateTables, TheVocabularyHasTheRowsOfTheTypeTable)
{
    host->InitCheckpointTypes();
    std::set<std::string> types, factories;
    // The names are copied into sets before any lookup, because operator[] further down would add
    // an empty row for a missing name and hide its absence.
    for (const auto& kv : host->saveStateTypes)
        types.insert(kv.first);
    for (const auto& kv : host->saveStateFactories)
        factories.insert(kv.first);
    // kRecordTypes holds 43 distinct names, so this size together with the count check for each
    // name rules out an unlisted type.
    EXPECT_EQ(43u, types.size());
    size_t expectedFactories = 0;
    for (const char* name : kRecordTypes) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(types.count(name));
        const bool noRecord = Contains(std::begin(kNoRecord), std::end(kNoRecord), name);
        EXPECT_NE(nullptr, engine->GetTypeInfoByName(name)) << "no such type in the interface";
        // Even the types without a factory need both functions, so this is checked for all 43.
        EXPECT_NE(nullptr, host->saveStateTypes[name].save);
        EXPECT_NE(nullptr, host->saveStateTypes[name].load);
        EXPECT_EQ(!noRecord, factories.count(name) == 1);
        // The bool adds 1 for a type with a factory and 0 for the four in kNoRecord.
        expectedFactories += !noRecord;
    }
    for (const char* name : kScriptValueFactories) {
        EXPECT_TRUE(factories.count(name)) << name;
        EXPECT_FALSE(types.count(name)) << name;
        ++expectedFactories;
    }
    // Every expected factory has been found by name at this point, so equal sizes mean there are
    // no others.
    EXPECT_EQ(expectedFactories, factories.size());
    // 43 types - 4 without a factory + 3 script values = 42. The literal catches a change to the
    // lists themselves, which the computed count would simply follow.
    EXPECT_EQ(42u, expectedFactories);
    // Names that must be in neither table.
    for (const char* name : {"lm_heap_tracker", "lm_lock", "timedate", "dictionaryValue"})
        EXPECT_FALSE(types.count(name) || factories.count(name)) << name;

    // Built once: a second call changes nothing.
    const std::vector<asITypeInfo*> index = host->saveStateTypeIndex.types;
    // The index was copied before this call, so the comparison below covers the same type pointers
    // in the same order, not just the same number of them.
    host->InitCheckpointTypes();
    EXPECT_EQ(43u, host->saveStateTypes.size());
    EXPECT_EQ(index, host->saveStateTypeIndex.types);
}

// A saved type can be given as its position in this index, so the order has to follow from the
// names alone and not from the order of registration or declaration.
TEST_F(SaveStateTables, TheTypeIndexIsInByteOrderOfNames)
{
    // The script supplies the awkward cases: an upper-case name, an interface, the same class name
    // in two namespaces (declared b before a, so declaration order would give the wrong result)
    // and a template instance.
    ASSERT_TRUE(BuildGame("class Zed : serializable {} class alpha {} interface marked {}\n"
                          "namespace b { class dup {} } namespace a { class dup {} }\n"
                          "array<int> numbers;"));
    // Called after the build, so that the script's own classes exist when the index is made.
    host->InitCheckpointTypes();
    const std::vector<asITypeInfo*>& index = host->saveStateTypeIndex.types;
    ASSERT_FALSE(index.empty());
    // Equal neighbours are allowed, since GetName leaves out the namespace and both dup classes
    // compare as the same name.
    for (size_t i = 1; i < index.size(); ++i)
        EXPECT_LE(std::strcmp(index[i - 1]->GetName(), index[i]->GetName()), 0) << index[i]->GetName();
    // PositionOf must be the exact inverse of the index, also among entries that share a name.
    for (size_t i = 0; i < index.size(); ++i)
        EXPECT_EQ(int(i), host->saveStateTypeIndex.PositionOf(index[i]));
    // strcmp order puts 'Z' (0x5A) before 'a' (0x61); an order that ignored case would put alpha
    // first.
    EXPECT_EQ("Zed", std::string(index[0]->GetName())) << "upper case before every lower-case name";
    EXPECT_LT(PositionOf("lm_scene"), PositionOf("lm_sound"));
    // Script classes, interfaces and registered types share one index. The array template is in
    // it, while its instance array<int>, checked last, is not.
    for (const char* name : {"alpha", "marked", "serializable", "array", "dictionary", "string", "vec2"})
        EXPECT_GE(PositionOf(name), 0) << name;
    EXPECT_LT(host->saveStateTypeIndex.PositionOf(module->GetTypeInfoByDecl("a::dup")),
              host->saveStateTypeIndex.PositionOf(module->GetTypeInfoByDecl("b::dup")))
        << "equal names in namespace order";
    EXPECT_EQ(-1, host->saveStateTypeIndex.PositionOf(module->GetTypeInfoByDecl("array<int>")))
        << "template instances are named by declaration";
}

namespace {

// One value type's test case. The bytes are ints so that a braced list can mix characters and
// values up to 0xFF without a narrowing error.
struct ValueRow {
    const char* name;
    std::function<void(void*)> fill;
    std::vector<int> record;
    std::function<bool(void*)> readBack;  // recorded fields as filled, the rest at their defaults
};

// Wraps a typed function so that it takes the void* a factory returns. The cast is unchecked: T
// must be the C++ type behind the row's name. Callers spell T out because it can't be deduced from
// a lambda.
template <typename T>
std::function<void(void*)> Fill(std::function<void(T&)> f)
{
    return [f](void* p) { f(*static_cast<T*>(p)); };
}

// The reading counterpart of Fill, with the same demand on T.
template <typename T>
std::function<bool(void*)> Expect(std::function<bool(const T&)> f)
{
    return [f](void* p) { return f(*static_cast<const T*>(p)); };
}

// Appends byte by byte, so zero bytes are kept; each int should be in 0 to 255.
std::string Raw(const std::vector<int>& v)
{
    std::string s;
    for (int b : v)
        s += char(b);
    return s;
}

} // namespace

// Takes each value type through save, comparison with handwritten bytes, load and a load of a
// shortened record. The expected bytes don't come from the save code, so a mistake made alike in
// save and load still shows.
TEST_F(SaveStateTables, ValueRecordsAreTheirLayouts)
{
    // Multi-byte numbers are big-endian and floats are their IEEE bits: 1.5f is 3F C0 00 00 and
    // -2.0f is C0 00 00 00.
    const std::vector<ValueRow> table = {
        {"vec2", Fill<lmVector2>([](lmVector2& v) { v = {1.5f, -2.0f}; }), {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0},
         Expect<lmVector2>([](const lmVector2& v) { return v.x == 1.5f && v.y == -2.0f; })},
        {"vec3", Fill<lmVector3>([](lmVector3& v) { v = {1, 2, 3}; }),
         {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0},
         Expect<lmVector3>([](const lmVector3& v) { return v.x == 1 && v.y == 2 && v.z == 3; })},
        {"lm_time", Fill<lmTime>([](lmTime& t) { t.minutes = 1; t.seconds = 2; t.milliseconds = 3; }),
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         Expect<lmTime>([](const lmTime& t) { return t.minutes == 1 && t.seconds == 2 && t.milliseconds == 3; })},
        {"matrix2x2", Fill<lmMatrix2x2>([](lmMatrix2x2& m) { m = {1, 2, 3, -1}; }),
         {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0xBF, 0x80, 0, 0},
         Expect<lmMatrix2x2>([](const lmMatrix2x2& m) { return m == lmMatrix2x2(1, 2, 3, -1); })},
        {"lm_transform", Fill<lmTransform>([](lmTransform& t) { t = {lmMatrix2x2(3, 0, 0, 1), lmVector2(1, 2)}; }),
         {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0},
         Expect<lmTransform>([](const lmTransform& t) {
             // The record holds the vector (1, 2) first and then the matrix (3, 0, 0, 1), the
             // reverse of the constructor's order.
             return t == lmTransform(lmMatrix2x2(3, 0, 0, 1), lmVector2(1, 2));
         })},
        {"camera", Fill<lmCamera>([](lmCamera& c) { c = {1, 2, 3, 4, 2, 3}; }),
         {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0x40, 0x80, 0, 0},
         Expect<lmCamera>([](const lmCamera& c) {
             // Only four floats are recorded. The scales were filled with 2 and 3 but must come
             // back as 1, their default.
             return c.x == 1 && c.y == 2 && c.zoom == 3 && c.rotation == 4 && c.scale_x == 1 && c.scale_y == 1;
         })},
        {"lm_rectangle", Fill<lmRectangle<float>>([](lmRectangle<float>& r) { r = {1, 2, 3, 4}; }),
         {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0x40, 0x80, 0, 0},
         Expect<lmRectangle<float>>([](const lmRectangle<float>& r) { return r == lmRectangle<float>(1, 2, 3, 4); })},
        {"http_score",
         Fill<lmHttpResultScore>([](lmHttpResultScore& s) {
             // The string is a four-byte length of 2, its characters and one further zero byte.
             // score1 and score2 then take one byte each, score_uid eight, and the other numbers
             // four.
             s.user_name = "ab";
             s.rank = 1;
             s.user_uid = 2;
             s.replay_uid = 3;
             s.time = 4;
             s.score1 = 5;
             s.score2 = 6;
             s.score_uid = 7;
             s.character_id = 8;
         }),
         {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 7,
          0, 0, 0, 8},
         Expect<lmHttpResultScore>([](const lmHttpResultScore& s) {
             return s.user_name == "ab" && s.rank == 1 && s.user_uid == 2 && s.replay_uid == 3 && s.time == 4 &&
                    s.score1 == 5 && s.score2 == 6 && s.score_uid == 7 && s.character_id == 8;
         })},
        {"replay_state",
         Fill<lmSceneReplayIntentState>([](lmSceneReplayIntentState& s) {
             // Channel i gets i - 1, so the seven recorded ints run from -1 to 5, all different,
             // and swapped channels would show.
             for (unsigned i = 0; i < lmSceneReplayIntentState::kChannels; ++i)
                 s.Channel(i) = int32_t(i) - 1;
         }),
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5},
         Expect<lmSceneReplayIntentState>([](const lmSceneReplayIntentState& s) {
             return s.x_intent == -1 && s.heavy_intent == 5 && s.taunt_intent == 0 && s.mouse_x == 0 &&
                    s.mouse_y == 0 && s.mouse_state == 0;
         })},
        {"replay_frame",
         Fill<lmSceneReplayEntityFrame>([](lmSceneReplayEntityFrame& f) { f = {1, -1, 2, 3, 4, 1}; }),
         {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1},
         Expect<lmSceneReplayEntityFrame>([](const lmSceneReplayEntityFrame& f) {
             // is_valid takes a full four bytes here, unlike is_solid in tile_collision, which
             // takes one.
             return f.frame == 1 && f.x == -1 && f.y == 2 && f.x_speed == 3 && f.y_speed == 4 && f.is_valid == 1;
         })},
        {"tile_collision",
         Fill<lmSceneTileCollisionResult>([](lmSceneTileCollisionResult& t) { t = {1, 2, 0.5f, -0.5f, 3, 2, -45, true}; }),
         {0, 0, 0, 1, 0, 0, 0, 2, 0x3F, 0, 0, 0, 0xBF, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xD3, 1},
         Expect<lmSceneTileCollisionResult>([](const lmSceneTileCollisionResult& t) {
             // The angle is a signed 32-bit number: -45 is FF FF FF D3.
             return t.x == 1 && t.y == 2 && t.outside_x == 0.5f && t.outside_y == -0.5f && t.type == 3 &&
                    t.edge == 2 && t.angle == -45 && t.is_solid;
         })},
        {"tile_info",
         Fill<lmSceneTile>([](lmSceneTile& t) {
             // Each byte carries its own index, which makes the record's order readable: 0, 1, 2,
             // 11, 12, then 3 to 10. Byte 13 is not recorded.
             for (int i = 0; i < 14; ++i)
                 t.data.bytes[i] = uint8_t(0x10 + i);
             t.data.bytes[0] = 0x81;
         }),
         {0x81, 0x11, 0x12, 0x1B, 0x1C, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A},
         Expect<lmSceneTile>([](const lmSceneTile& t) {
             // Byte 13 was filled with 0x1D but reads back as 0. The shape pointers aren't in the
             // record either, so the load must look them up from the tile's bytes; 0x81 leads to
             // shape 1.
             return t.data.bytes[0] == 0x81 && t.data.bytes[12] == 0x1C && t.data.bytes[3] == 0x13 &&
                    t.data.bytes[13] == 0 && t.shape == lmSceneTileType::GetTileLookup(1) && t.shapeAgain == t.shape;
         })},
        {"tile_filth",
         Fill<lmSceneTileFilth>([](lmSceneTileFilth& f) {
             // As for tile_info, the bytes name their index: the record's order is 1, 0, 10, then
             // 2 to 9, and byte 11 is left out, so it reads back as 0.
             for (int i = 0; i < 12; ++i)
                 f.bytes[i] = uint8_t(0x20 + i);
         }),
         {0x21, 0x20, 0x2A, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29},
         Expect<lmSceneTileFilth>([](const lmSceneTileFilth& f) {
             return f.bytes[0] == 0x20 && f.bytes[1] == 0x21 && f.bytes[10] == 0x2A && f.bytes[2] == 0x22 &&
                    f.bytes[11] == 0;
         })},
        {"level_stats",
         Fill<lmSceneLevelStats>([](lmSceneLevelStats& s) { s = {1, 2, 3, 4, 5, 6, 7}; }),
         // filth_count, filth_count_total, filth_blocks, filth_blocks_total,
         // enemy_count, enemy_count_total, tile_edge_count
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7},
         Expect<lmSceneLevelStats>([](const lmSceneLevelStats& s) {
             return s.filth_count == 1 && s.filth_blocks == 3 && s.enemy_count == 5 && s.tile_edge_count == 7;
         })},
        {"lm_prop",
         Fill<lmSceneProp>([](lmSceneProp& p) {
             // Fields not set here are recorded as the factory left them. scaleX is therefore 0,
             // although a plain new lmSceneProp starts at 1.
             p.uid = 1;
             p.x = 2;
             p.scaleY = 0.5f;
             p.layerSub = 3;
             p.segmentY = -1;
         }),
         {0, 0, 0, 1, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         Expect<lmSceneProp>([](const lmSceneProp& p) {
             return p.uid == 1 && p.x == 2 && p.scaleX == 0 && p.scaleY == 0.5f && p.layerSub == 3 && p.segmentY == -1;
         })},
    };
    // Must come before the lookups below, which would otherwise add empty rows.
    host->InitCheckpointTypes();
    for (const ValueRow& row : table) {
        SCOPED_TRACE(row.name);
        asITypeInfo* type = engine->GetTypeInfoByName(row.name);
        ASSERT_NE(nullptr, type);
        const lmSaveStateRecord& record = host->saveStateTypes[row.name];
        const lmSaveStateFactory factory = host->saveStateFactories[row.name];
        ASSERT_TRUE(record.save && record.load && factory);
        // Without bytes the checkpoint collects what is saved; the ones built below with a string
        // as third argument read from it.
        lmCheckpoint out(nullptr, host);
        void* value = factory(out, type);
        ASSERT_NE(nullptr, value);
        row.fill(value);
        record.save(out, value);
        // Compared as hex, so a mismatch prints readable bytes.
        EXPECT_EQ(Hex(Raw(row.record)), Hex(std::string(out.GetData().begin(), out.GetData().end())));
        // The factory's value is the test's to give back, through the engine and with the type it
        // was made for.
        engine->ReleaseScriptObject(value, type);

        // Read back into a value made as a load makes it.
        lmCheckpoint in(nullptr, host, Raw(row.record));
        void* back = factory(in, type);
        // reset is optional. It runs before the load, as the load writes recorded fields only and
        // readBack expects defaults in the rest.
        if (record.reset)
            record.reset(back);
        EXPECT_TRUE(record.load(in, back));
        EXPECT_TRUE(row.readBack(back));
        // Cut by a byte, the record fails.
        lmCheckpoint cut(nullptr, host, Raw(row.record).substr(0, row.record.size() - 1));
        // The missing byte belongs to the last field, so the load must notice the end of the data
        // even there: vec2 gets 7 of its 8 bytes. What back holds afterwards is not looked at.
        EXPECT_FALSE(record.load(cut, back));
        engine->ReleaseScriptObject(back, type);
    }
}
