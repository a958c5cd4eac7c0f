#pragma once
// One script host with the whole script interface for the entity-record
// fuzz target, built in a scratch folder from a module of entity classes
// with persisted values of every kind.
#include "fuzz/PersistFuzzHost.h"
#include "scriptapi/lmScriptInterface.h"

namespace twfuzz {

inline const char* EntityScript()
{
    return R"(
class entity : entity_base {
    lm_entity@ self; uint kind; float x; float y; float angle; int a; int b; int c; bool d;
    entity() { @self = lm_entity(this); }
    void on_load() {}
}
class leaf { [persist] int a; [persist] string s; [persist] vec2 p; }
class gem : entity { [persist] int value; [persist] string label; [persist] array<float> weights; [persist] leaf l; }
class z_marker : entity { [persist] bool on; }
class enemy_wolf : entity { [persist] uint life_max = 5; }
class plain { lm_entity@ self; }
class level_data : level_persist_base { [persist] uint n; [persist] string s; [persist] array<int> a; }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
)";
}

inline lmScript* EntityHost()
{
    static lmScript* host = [] {
        LmInstallScriptInterface();
        return BuildScratchHost("entity", EntityScript(), "gem", nullptr);
    }();
    return host;
}

} // namespace twfuzz
