#pragma once
// What every save state that loads must allow: the game it restores is
// played on (each restored scene's pending work runs, as the next frame's
// process_pending would, and the collector runs), then saved, and that save
// loads again. A state that loads but leaves a game whose saves no longer
// load would cost the player every later save.
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "tests/support/CollectAll.h"

#include <angelscript.h>

#include <set>
#include <string>
#include <vector>

namespace twtest {

// The scenes the engine's collector knows.
inline std::set<lmScene*> CollectedScenes(asIScriptEngine* engine)
{
    std::set<lmScene*> scenes;
    asITypeInfo* sceneType = engine->GetTypeInfoByName("lm_scene");
    asUINT count = 0;
    engine->GetGCStatistics(&count);
    for (asUINT i = 0; i < count; ++i) {
        void* object = nullptr;
        asITypeInfo* type = nullptr;
        if (engine->GetObjectInGC(i, nullptr, &object, &type) >= 0 && type == sceneType && object)
            scenes.insert(static_cast<lmScene*>(object));
    }
    return scenes;
}

// Loads the state, steps what it restored and saves it again: "" when the
// state is refused, or when the save of the stepped game loads; otherwise
// what went wrong. Leaves nothing of either load behind but garbage that
// one full collection frees.
inline std::string StatePlaysOn(asIScriptEngine* engine, const std::string& state)
{
    const std::set<lmScene*> before = CollectedScenes(engine);
    asIScriptObject* root = lmScript::DeserializeGame(state);
    if (!root)
        return std::string();
    std::vector<lmScene*> restored;
    for (lmScene* scene : CollectedScenes(engine)) {
        if (!before.count(scene)) {
            scene->AddRef();
            restored.push_back(scene);
        }
    }
    for (lmScene* scene : restored)
        scene->ProcessPending();
    for (lmScene* scene : restored)
        scene->Release();
    CollectAll(engine);
    const std::string again = lmScript::SerializeGame(root);
    root->Release();
    engine->GarbageCollect(asGC_FULL_CYCLE);
    if (again.empty())
        return "the game it restored, played on, saves no state";
    asIScriptObject* reloaded = lmScript::DeserializeGame(again);
    if (!reloaded)
        return "the game it restored, played on, saves a state that does not load";
    reloaded->Release();
    engine->GarbageCollect(asGC_FULL_CYCLE);
    return std::string();
}

} // namespace twtest
