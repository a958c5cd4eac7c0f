#pragma once
// Shared by the scene tests: a streamed scene without renderer or script
// host whose cameras keep a small window of segments loaded, helpers that
// write tiles by their parts, and a host with the script interface and a
// module of entity classes for the tests that need script entities.
#include "core/HackCout.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "scene/lmSceneTileType.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/support/ScratchScriptHost.h"
#include "tests/support/TestEnvironment.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

namespace twscene {

// A scene of 20 layers (the filth and collision layer is 19) on a level
// without a file, with a 4 x 4 window around segment (0, 0): segments -1..2
// on both axes are loaded.
inline lmScene* NewStreamedScene(lmScript* host = nullptr, int window = 4)
{
    auto* scene = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, "level", nullptr);
    scene->SetStreamSizes(window, window);
    scene->Update();
    return scene;
}

// A solid tile of a shape with sprite (set, tile), palette 0, written with
// edge updates on the collision layer.
inline void Put(lmScene* s, int x, int y, int shape, int set = 1, int tile = 1)
{
    s->SetTile(x, y, lmScene::kFilthLayer, true, short(shape), uint8_t(set), uint8_t(tile), 0);
}

inline lmSceneTileData At(lmScene* s, int x, int y)
{
    return s->GetTileData(x, y, lmScene::kFilthLayer);
}

// Runs body with the debug stream's standard output captured.
template <class F>
std::string CaptureDebug(F&& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Entity classes: the engine reads x, y (properties 2 and 3), an angle (4),
// three ints (5 to 7) and a bool (8); property 0 holds the entity's engine
// half, which the constructor makes.
inline const char* EntityScript()
{
    return R"(
class entity : entity_base {
    lm_entity@ self;
    uint kind = 0;
    float x = 0;
    float y = 0;
    float angle = 0;
    int layer = 0;
    int face = 0;
    int mode = 0;
    bool active = false;
    entity() { @self = lm_entity(this); }
    void on_load() { loads++; }
}
class gem : entity { [persist] int value = 3; [persist] string label = "gem"; }
class z_marker : entity {}
class enemy_wolf : entity {}
class enemy_unknown : entity {}
class enemy_bear : entity { int life_max = 9; }
class enemy_moth : entity { float life_max = 2; }
class enemy_rat : entity { int life_max_extra = 4; }
class bear : entity { int life_max = 9; }
class level_data : level_persist_base { [persist] uint n = 0; }
class level_more : level_persist_base { [persist] uint n = 0; [persist] int kept = 5; }
class wolf : entity {}
class entity_with_a_class_name_of_sixty_three_characters_to_fit_it_ok : entity {}
class entity_with_a_class_name_of_sixty_four_characters_for_its_limits : entity {}
class not_derived : entity_base { lm_entity@ self; uint kind; float x; float y; not_derived() { @self = lm_entity(this); } }
class no_engine_half : entity { no_engine_half() { @self = null; } }
class short_entity : entity_base { lm_entity@ self; uint kind; short_entity() { @self = lm_entity(this); } }
class mistyped : entity_base { lm_entity@ self; uint kind; int x = 7; float y = 2; mistyped() { @self = lm_entity(this); } }
uint loads = 0;
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
)";
}

// A script host with the whole interface and module "main" built from
// EntityScript and the test file's ExtraScript (in the test's own working
// directory).
class SceneHost : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(twsupport::WriteMainScript((EntityScript() + ExtraScript()).c_str()));
        LmInstallScriptInterface();
        host = twsupport::NewMainHost();
        ASSERT_NE(nullptr, host->GetModule());
        engine = host->GetEngine();
    }

    void TearDown() override
    {
        if (engine)
            engine->GarbageCollect(asGC_FULL_CYCLE);
        delete host;
        lmScript::s_registerInterface = nullptr;
    }

    // More script code for one test file, built into the same module.
    virtual std::string ExtraScript() { return std::string(); }

    asIScriptObject* NewObject(const char* className)
    {
        asITypeInfo* type = host->GetModule()->GetTypeInfoByName(className);
        EXPECT_NE(nullptr, type) << className;
        return type ? static_cast<asIScriptObject*>(engine->CreateScriptObject(type)) : nullptr;
    }

    // The engine half of a new script entity at (x, y), with a reference for
    // the caller; the entity keeps its script object alive.
    lmEntity* NewEntity(float x = 0, float y = 0, const char* className = "entity")
    {
        asIScriptObject* object = NewObject(className);
        if (!object)
            return nullptr;
        lmEntity* e = *static_cast<lmEntity**>(object->GetAddressOfProperty(0));
        e->AddRef();
        object->Release();
        e->SetPosition(lmVector2(x, y));
        return e;
    }

    int Loads() { return *static_cast<int*>(host->GetModule()->GetAddressOfGlobalVar(
                      host->GetModule()->GetGlobalVarIndexByName("loads"))); }

    lmScript* host = nullptr;
    asIScriptEngine* engine = nullptr;
};

} // namespace twscene
