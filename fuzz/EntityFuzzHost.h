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
        std::freopen("/dev/null", "w", stdout);
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
            std::abort();
        char pattern[] = "/tmp/tw-fuzz-entity-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        setenv("HOME", dir, 1);
        mkdir("content", 0700);
        mkdir("content_src", 0700);
        mkdir("content_src/scripts", 0700);
        mkdir("content_src/scripts/source", 0700);
        FILE* f = std::fopen("content_src/scripts/source/main.cpp", "w");
        if (!f)
            std::abort();
        std::fputs(EntityScript(), f);
        std::fclose(f);
        LmInstallScriptInterface();
        auto* h = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        h->Initialise();
        h->RegisterAll();
        h->BuildMain("main.cpp");
        if (!h->GetModule() || !h->GetModule()->GetTypeInfoByName("gem"))
            std::abort();
        if (chdir(cwd) != 0)
            std::abort();
        nftw(dir, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        return h;
    }();
    return host;
}

} // namespace twfuzz
