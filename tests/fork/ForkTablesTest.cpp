// The fork tables: the vocabulary as the layout lists it (39 types a copy is
// made of, 24 of them made by an allocator), keyed by the main engine's type
// ids without their flag bits, built once per host; allocators of the types
// the collector tracks announce what they make.
#include "fork/lmForkRow.h"
#include "fork/lmForkWalk.h"
#include "tests/fork/ForkTestSupport.h"

#include <set>
#include <string>

using namespace twfork;

namespace {

// The fork tables are checked from two sides: the first test compares the rows with these names
// and with what InitForkState stores for each type id, the second calls the stored allocators and
// watches the collector's object count. Both name sets are written out by hand, so a row added,
// dropped or renamed fails until they are changed too.
const std::set<std::string> kCopied = {
    "vec2", "vec3", "lm_time", "matrix2x2", "lm_transform", "camera", "lm_rectangle", "replay_state",
    "replay_frame", "tile_collision", "tile_info", "tile_filth", "level_stats", "http_score", "lm_entity_sprites",
    "lm_sound", "lm_text_field", "lm_prop", "lm_http_request", "lm_data_cache", "lm_game_sprite_cache",
    "lm_script_api", "lm_linked_object", "lm_linked_function", "lm_remote_script_type", "lm_remote_script_object",
    "lm_generic_value", "lm_generic_struct", "lm_generic_array", "lm_scene", "lm_entity", "lm_collision_shape",
    "lm_render_scene", "lm_fluid", "lm_audio_scene", "lm_particle_engine", "lm_particle_type", "lm_global_emitter",
    "lm_particle_emitter"};

// The names in kCopied whose engine types carry asOBJ_REF. The other 15 must have no allocator.
const std::set<std::string> kAllocated = {
    "lm_sound", "lm_audio_scene", "lm_prop", "lm_text_field", "lm_http_request", "lm_render_scene", "lm_fluid",
    "lm_game_sprite_cache", "lm_scene", "lm_entity", "lm_collision_shape", "lm_particle_engine",
    "lm_particle_type", "lm_particle_emitter", "lm_global_emitter", "lm_data_cache", "lm_script_api",
    "lm_linked_object", "lm_generic_value", "lm_generic_struct", "lm_generic_array", "lm_linked_function",
    "lm_remote_script_type", "lm_remote_script_object"};

// Rows whose classes' forks are still to come.
const std::set<std::string> kLater = {};

} // namespace

class ForkTables : public ForkHost {};

TEST_F(ForkTables, RowsAsTheLayoutListsThem)
{
    std::set<std::string> names;
    for (const lmForkRow& row : LmForkRows())
        names.insert(row.name);
    EXPECT_EQ(kCopied, names);
    // The set above folds equal names into one, so only this count notices a row listed twice.
    EXPECT_EQ(39u, LmForkRows().size());

    host->InitForkState();
    const lmForkTables& tables = host->forkTables;
    std::set<std::string> references;
    for (const lmForkRow& row : LmForkRows()) {
        SCOPED_TRACE(row.name);
        asITypeInfo* type = engine->GetTypeInfoByName(row.name);
        ASSERT_NE(nullptr, type);
        const bool reference = (type->GetFlags() & asOBJ_REF) != 0;
        if (reference)
            references.insert(row.name);
        // The tables are keyed by the low 26 bits. A registered type's id also carries a flag
        // above them, so 0x04000012 is looked up as 0x12 and the unmasked id would miss.
        const int key = type->GetTypeId() & 0x3ffffff;
        if (kLater.count(row.name)) {
            EXPECT_EQ(0u, tables.copies.count(key));
            EXPECT_EQ(0u, tables.allocators.count(key));
            EXPECT_EQ(1u, tables.listed.count(key));
            continue;
        }
        ASSERT_EQ(1u, tables.copies.count(key));
        EXPECT_EQ(row.copy, tables.copies.at(key));
        EXPECT_EQ(reference ? 1u : 0u, tables.allocators.count(key));
    }
    EXPECT_EQ(kAllocated, references);
    // Each row was found above, so equal sizes also rule out entries that belong to no row.
    EXPECT_EQ(kCopied.size() - kLater.size(), tables.copies.size());

    // Built once: a second call leaves what is there.
    const auto first = *tables.copies.begin();
    // A rebuild would put the erased entry back; its absence after the second call shows that the
    // filled table was left alone. The pair was copied out first, so its key outlives the erase.
    host->forkTables.copies.erase(first.first);
    host->InitForkState();
    EXPECT_EQ(0u, host->forkTables.copies.count(first.first));
}

TEST_F(ForkTables, AllocatorsAnnounceCollectedTypes)
{
    ASSERT_TRUE(BuildGame("class Game : serializable {}"));
    host->InitForkState();
    lmForkWalk state(nullptr, host);
    for (const std::string& name : kAllocated) {
        if (kLater.count(name))
            continue;
        SCOPED_TRACE(name);
        asITypeInfo* type = engine->GetTypeInfoByName(name.c_str());
        const int key = type->GetTypeId() & 0x3ffffff;
        ASSERT_EQ(1u, host->forkTables.allocators.count(key));
        // Read afresh for each type, since objects released in earlier turns may still be on the
        // collector's list.
        asUINT before = 0, after = 0;
        engine->GetGCStatistics(&before);
        void* made = host->forkTables.allocators.at(key)(state, type);
        engine->GetGCStatistics(&after);
        ASSERT_NE(nullptr, made);
        // A collected type must raise the count by exactly one, any other by none.
        EXPECT_EQ((type->GetFlags() & asOBJ_GC) ? before + 1 : before, after);
        engine->ReleaseScriptObject(made, type);
    }
    // Frees the tracked objects, which the collector can still hold after their release above.
    CollectAll();
}
