// The interface checks for the audio area: each of its types has exactly the
// methods of its table, the reference or collector behaviours and no
// factory; its globals are found by their declarations; and the area is
// registered, in the order of its tables, between the graphics globals and
// the sprite-set globals.
#include "tests/scriptapi/ApiTestSupport.h"
#include "tests/scriptapi/AudioInterfaceTables.h"

#include <string>
#include <vector>

using namespace twapi;

namespace {

class AudioInterface : public ApiHost {};

TEST_F(AudioInterface, EachTypeHasExactlyTheMembersOfItsTable)
{
    for (const AudioType& table : AudioTypes()) {
        SCOPED_TRACE(table.name);
        asITypeInfo* t = engine->GetTypeInfoByName(table.name);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(0u, t->GetPropertyCount());
        EXPECT_EQ(0u, t->GetFactoryCount());
        ExpectMethodsInOrder(t, table.methods);
        ExpectReferenceBehaviours(t, table.collected);
    }
}

TEST_F(AudioInterface, TheAreaComesBetweenTheGraphicsAndTheSpriteSetGlobalsInTableOrder)
{
    int previous = GlobalIndex(engine, "void set_sprite_buffer_scale(const string &in, uint)");
    ASSERT_GE(previous, 0);
    for (const char* decl : kAudioGlobals) {
        const int index = GlobalIndex(engine, decl);
        EXPECT_GT(index, previous) << decl;
        previous = index;
    }
    EXPECT_GT(GlobalIndex(engine, "void unload_sprite_set(const string &in)"), previous);

    const int scene = TypeIndex(engine, "lm_render_scene");
    const int sound = TypeIndex(engine, "lm_sound");
    const int audioScene = TypeIndex(engine, "lm_audio_scene");
    const int builder = TypeIndex(engine, "lm_sprite_builder");
    EXPECT_LT(scene, sound);
    EXPECT_LT(sound, audioScene);
    EXPECT_LT(audioScene, builder);
}

} // namespace
