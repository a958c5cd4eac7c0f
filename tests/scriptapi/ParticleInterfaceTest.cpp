// The interface checks of the particles and wind area: each type has exactly
// the members of its table with its reference or collector behaviours, each
// particle-type property sits on its field, and the area lies between the
// sprite types and the online types, its types declared in table order.
#include "effects/lmParticleType.h"
#include "tests/scriptapi/ApiTestSupport.h"
#include "tests/scriptapi/ParticleInterfaceTables.h"

#include <string>

using namespace twapi;

namespace {

class ParticleInterface : public ApiHost {};

TEST_F(ParticleInterface, EachTypeHasExactlyTheMembersOfItsTable)
{
    for (const ParticleType& table : ParticleTypes()) {
        SCOPED_TRACE(table.name);
        asITypeInfo* t = engine->GetTypeInfoByName(table.name);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(table.factories, t->GetFactoryCount());
        ExpectPropertiesInOrder(t, table.properties);
        ExpectMethodsInOrder(t, table.methods);
        ExpectReferenceBehaviours(t, table.collected);
    }
}

// Registered in script order, each at the offset of its own field: writing
// one through a script writes that field and no other.
TEST_F(ParticleInterface, ParticleTypePropertiesSitOnTheirFields)
{
    lmParticleType sample(nullptr, 0);
    const char* base = reinterpret_cast<const char*>(&sample);
    const std::pair<const char*, const void*> fields[] = {
        {"life", &sample.life},
        {"loop_animation", &sample.loop_animation},
        {"y_scale_end_add", &sample.y_scale_end_add},
        {"gravity", &sample.gravity},
        {"gravity_direction", &sample.gravity_direction},
        {"x_friction", &sample.x_friction},
        {"wind_scale_add", &sample.wind_scale_add},
        {"collision_tile", &sample.collision_tile},
        {"hitbox_emitter", &sample.hitbox_emitter},
    };
    asITypeInfo* t = engine->GetTypeInfoByName("lm_particle_type");
    ASSERT_NE(nullptr, t);
    for (const auto& field : fields) {
        bool found = false;
        for (asUINT i = 0; i < t->GetPropertyCount(); ++i) {
            const char* name = nullptr;
            int offset = -1;
            t->GetProperty(i, &name, nullptr, nullptr, nullptr, &offset);
            if (std::string(name) != field.first)
                continue;
            found = true;
            EXPECT_EQ(static_cast<const char*>(field.second) - base, offset) << field.first;
        }
        EXPECT_TRUE(found) << field.first;
    }
}

TEST_F(ParticleInterface, TheAreaLiesBetweenTheSpriteTypesAndTheOnlineTypes)
{
    int previous = TypeIndex(engine, "lm_entity_sprites");
    ASSERT_GE(previous, 0);
    for (const ParticleType& table : ParticleTypes()) {
        const int index = TypeIndex(engine, table.name);
        EXPECT_EQ(previous + 1, index) << table.name;
        previous = index;
    }
    EXPECT_EQ(previous + 1, TypeIndex(engine, "http_score"));
    EXPECT_NE(nullptr, host->cachedTypes[3]);
    EXPECT_EQ(engine->GetTypeInfoByName("lm_particle_engine"), host->cachedTypes[3]);
    EXPECT_EQ(engine->GetTypeInfoByName("lm_particle_emitter"), host->cachedTypes[4]);
    EXPECT_EQ(engine->GetTypeInfoByName("lm_global_emitter"), host->cachedTypes[5]);
}

} // namespace
