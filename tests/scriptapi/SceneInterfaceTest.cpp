// The interface checks for the scene area: each type has exactly the members
// of its table, in registration order, with the right kind, size, flags and
// behaviours (the replay values a default constructor, the other values
// none); tile_collision's properties sit at the offsets of its fields.
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntentState.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileFilth.h"
#include "streaming/lmSceneLevelStats.h"
#include "tests/scriptapi/ApiTestSupport.h"
#include "tests/scriptapi/SceneInterfaceTables.h"

#include <cstddef>

using namespace twapi;

namespace {

// Compares what the script engine reports about the scene and replay types with two sources: the
// interface tables and the C++ structs themselves. The first test walks the tables and checks
// members, factories and behaviours type by type. The second reads property offsets back from the
// engine and compares them with the real field positions, since a script reads and writes those
// bytes directly. The last compares type pointers held by the host with the engine's own. No
// script is built or run here.
class SceneInterface : public ApiHost {};

TEST_F(SceneInterface, EachTypeHasExactlyTheMembersOfItsTableInOrder)
{
    for (const SceneAreaType& table : SceneAreaTypes()) {
        SCOPED_TRACE(table.name);
        asITypeInfo* t = engine->GetTypeInfoByName(table.name);
        // A missing type ends the whole test, so the tables after it are not checked in that run.
        ASSERT_NE(nullptr, t);
        ExpectPropertiesInOrder(t, table.properties);
        ExpectMethodsInOrder(t, table.methods);
        EXPECT_EQ(table.factories, t->GetFactoryCount());
        switch (table.kind) {
        case SceneAreaType::kCollected:
        case SceneAreaType::kRef:
            ExpectReferenceBehaviours(t, table.kind == SceneAreaType::kCollected);
            break;
        case SceneAreaType::kValue:
        case SceneAreaType::kIntValue:
            // The mask limits the comparison to the flags that decide how a value is stored and
            // passed to native code. asOBJ_REF and asOBJ_APP_CLASS_ALLFLOATS are in the mask but
            // not in the expected value, so a type that carries either one fails. Flags outside
            // the mask are ignored.
            EXPECT_EQ(asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS |
                          (table.kind == SceneAreaType::kIntValue ? asDWORD(asOBJ_APP_CLASS_ALLINTS) : 0u),
                      t->GetFlags() & (asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_REF |
                                       asOBJ_APP_CLASS_ALLINTS | asOBJ_APP_CLASS_ALLFLOATS));
            // Together the two counts leave room for constructors alone: a type with one
            // constructor and a destructor would report two behaviours and fail here.
            EXPECT_EQ(table.constructors, t->GetBehaviourCount());
            EXPECT_EQ(int(table.constructors), CountBehaviours(t, asBEHAVE_CONSTRUCT));
            if (table.constructors) {
                // Behaviour 0 has to be the constructor without parameters, the one a plain
                // declaration in a script uses.
                asEBehaviours which;
                asIScriptFunction* f = t->GetBehaviourByIndex(0, &which);
                ASSERT_NE(nullptr, f);
                EXPECT_EQ(asBEHAVE_CONSTRUCT, which);
                EXPECT_EQ(0u, f->GetParamCount());
            }
            break;
        }
    }
}

TEST_F(SceneInterface, ValuesHaveTheirEngineLayouts)
{
    // The engine allocates and copies a POD value by its registered size, so a size smaller than
    // the struct would cut off its last fields.
    EXPECT_EQ(int(sizeof(lmSceneTileCollisionResult)), engine->GetTypeInfoByName("tile_collision")->GetSize());
    EXPECT_EQ(int(sizeof(lmSceneTile)), engine->GetTypeInfoByName("tile_info")->GetSize());
    EXPECT_EQ(int(sizeof(lmSceneTileFilth)), engine->GetTypeInfoByName("tile_filth")->GetSize());
    // Registered in another order than they lie: each at its own field.
    asITypeInfo* t = engine->GetTypeInfoByName("tile_collision");
    struct Field {
        const char* name;
        int offset;
    };
    // The rows follow the order of registration because the loop below pairs row i with property
    // i. A newly registered property needs its row here at the same position.
    const Field fields[] = {{"x", int(offsetof(lmSceneTileCollisionResult, x))},
                            {"y", int(offsetof(lmSceneTileCollisionResult, y))},
                            {"outside_x", int(offsetof(lmSceneTileCollisionResult, outside_x))},
                            {"outside_y", int(offsetof(lmSceneTileCollisionResult, outside_y))},
                            {"is_solid", int(offsetof(lmSceneTileCollisionResult, is_solid))},
                            {"type", int(offsetof(lmSceneTileCollisionResult, type))},
                            {"angle", int(offsetof(lmSceneTileCollisionResult, angle))},
                            {"edge", int(offsetof(lmSceneTileCollisionResult, edge))}};
    for (asUINT i = 0; i < t->GetPropertyCount(); ++i) {
        const char* name = nullptr;
        // Starts at -1 so that a call that fills in nothing cannot pass for a field at offset 0.
        int offset = -1;
        t->GetProperty(i, &name, nullptr, nullptr, nullptr, &offset);
        EXPECT_STREQ(fields[i].name, name);
        EXPECT_EQ(fields[i].offset, offset) << name;
    }
    // The loop compares the registration with offsetof, and both move when the struct changes. The
    // fixed number for is_solid also pins the struct itself.
    EXPECT_EQ(28, fields[4].offset);

    // level_stats: registered filth, enemies, blocks; lying filth, blocks,
    // enemies, then the edges.
    asITypeInfo* stats = engine->GetTypeInfoByName("level_stats");
    EXPECT_EQ(int(sizeof(lmSceneLevelStats)), stats->GetSize());
    // Indexed by registration order: properties 2 and 3, the enemies, lie at 16 and 20, while
    // properties 4 and 5, the blocks, lie at 8 and 12.
    const int statOffsets[] = {0, 4, 16, 20, 8, 12, 24};
    for (asUINT i = 0; i < stats->GetPropertyCount(); ++i) {
        int offset = -1;
        stats->GetProperty(i, nullptr, nullptr, nullptr, nullptr, &offset);
        EXPECT_EQ(statOffsets[i], offset) << i;
    }

    // The replay values: every property at its member's offset.
    using RS = lmSceneReplayIntentState;
    using RF = lmSceneReplayEntityFrame;
    EXPECT_EQ(int(sizeof(RS)), engine->GetTypeInfoByName("replay_state")->GetSize());
    EXPECT_EQ(int(sizeof(RF)), engine->GetTypeInfoByName("replay_frame")->GetSize());
    asITypeInfo* state = engine->GetTypeInfoByName("replay_state");
    // Serves only to measure addresses; its values are not looked at.
    RS probe{};
    for (asUINT i = 0; i < state->GetPropertyCount(); ++i) {
        int offset = -1;
        state->GetProperty(i, nullptr, nullptr, nullptr, nullptr, &offset);
        // The distance from the start of the object to channel i is the offset property i must
        // have, so the properties have to be registered in the order in which Channel counts.
        const int member =
            int(reinterpret_cast<char*>(&probe.Channel(i)) - reinterpret_cast<char*>(&probe));
        EXPECT_EQ(member, offset) << state->GetPropertyDeclaration(i);
    }
    int validAt = -1;
    engine->GetTypeInfoByName("replay_frame")->GetProperty(0, nullptr, nullptr, nullptr, nullptr, &validAt);
    EXPECT_EQ(int(offsetof(RF, is_valid)), validAt);
}

TEST_F(SceneInterface, TheHostKeepsTheEntityAndSceneTypes)
{
    // Compares pointers, not names: the host must hold the very type objects of this engine. The
    // slot numbers are part of the check, with the scene in 1 and the collision shape in 2.
    EXPECT_EQ(engine->GetTypeInfoByName("lm_entity"), host->entityType);
    EXPECT_EQ(engine->GetTypeInfoByName("lm_scene"), host->cachedTypes[1]);
    EXPECT_EQ(engine->GetTypeInfoByName("lm_collision_shape"), host->cachedTypes[2]);
}

} // namespace
