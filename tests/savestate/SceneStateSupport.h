#pragma once
// Shared by the scene state tests: the game code (an entity class, a root
// holding a scene, a hero and a shape, and the script functions the tests
// call), a host built on it, and whole states laid out record by record.
#include "audio/lmAudioScene.h"
#include "effects/lmFluid.h"
#include "graphics/lmRenderScene.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace twsave {

inline std::string SceneGame()
{
    return R"(
class entity : entity_base {
  lm_entity@ self; uint kind = 0; float x = 0; float y = 0; float angle = 0; int a = 0; int b = 0; int c = 0;
  bool d = false;
  entity() { @self = lm_entity(this); }
}
entity@ spawn(float x, float y) { entity e; e.x = x; e.y = y; return e; }
class Game : serializable { lm_scene@ scene; entity@ hero; lm_collision_shape@ shape; }
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + '\n'; }
serializable@ round_trip(serializable@ g) { return deserialize_object(serialize_object(g)); }

string check_flat(serializable@ r) {
  failures = ''; Game@ g = cast<Game>(r);
  check(g.scene.get_collision_rect(lm_rectangle(-100, -100, 100, 100), 4) == 1, 'the shape is found');
  check(g.scene.get_collision_index(0) is g.hero, 'as its entity');
  check(g.shape.get_entity() is g.hero, 'the entity of the shape');
  check(g.scene.get_entity_by_uid(12) is g.hero, 'the hero by its uid');
  check(g.scene.prepare_all() == 1, 'one entity to step');
  return failures;
}
)";
}

// A state whose records stand in the order given, each with its id; the
// directory lists them by id, as the writer does.
inline std::string StateInOrder(const std::vector<std::pair<uint32_t, Bytes>>& records)
{
    std::vector<std::pair<uint32_t, uint32_t>> directory;
    uint32_t offset = 0;
    for (const auto& r : records) {
        directory.emplace_back(r.first, offset);
        offset += uint32_t(r.second.size());
    }
    std::sort(directory.begin(), directory.end());
    Bytes out;
    out.u32(uint32_t(directory.size()));
    for (const auto& d : directory)
        out.u32(d.first).u32(d.second);
    out.u32(0);
    for (const auto& r : records)
        out.add(r.second);
    return out.bytes;
}

class SceneStateHost : public SaveStateHost {
public:
    int Position(const char* name) { return PositionOf(name); }

protected:
    void SetUp() override
    {
        SaveStateHost::SetUp();
        ASSERT_TRUE(BuildGame(SceneGame() + ExtraGame()));
        host->InitCheckpointTypes();
    }

    // More game code for one test file.
    virtual std::string ExtraGame() { return std::string(); }
};

} // namespace twsave
