#pragma once
// A script host whose tests play levels: scenes on levels by name, released
// when the test ends, and the script's level object ("level_data") that
// their loads and saves carry, with its first property n.
#include "tests/scene/SceneTestSupport.h"

#include <string>
#include <vector>

namespace twscene {

class LevelHost : public SceneHost {
protected:
    void SetUp() override
    {
        SceneHost::SetUp();
        object = NewObject("level_data");
    }
    void TearDown() override
    {
        for (lmScene* s : scenes)
            s->Release();
        object->Release();
        SceneHost::TearDown();
    }
    // A scene on the level of that name (kind 0), its window 4 x 4 around
    // segment (0, 0).
    lmScene* Level(const std::string& name)
    {
        auto* s = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, name, object);
        s->SetStreamSizes(4, 4);
        s->Update();
        scenes.push_back(s);
        return s;
    }
    uint32_t N() { return *static_cast<uint32_t*>(object->GetAddressOfProperty(0)); }
    void SetN(uint32_t n) { *static_cast<uint32_t*>(object->GetAddressOfProperty(0)) = n; }

    asIScriptObject* object = nullptr;
    std::vector<lmScene*> scenes;
};

}  // namespace twscene
