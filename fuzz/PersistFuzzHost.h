#pragma once
// One script host for a persistence fuzz target, built in a scratch folder
// from a module whose classes persist every kind of value, nested objects
// and an array of their own class included.
#include "script/lmScript.h"
#include "core/lmVector2.h"
#include "tests/support/ScratchScriptHost.h"

#include <angelscript.h>

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace twfuzz {

inline const char* PersistScript()
{
    return R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
class leaf { [persist] int a; [persist] string s; [persist] vec2 p; }
class rich {
    [persist] bool b; [persist] int i; [persist] uint u; [persist] float f; [persist] string s; [persist] vec2 v;
    [persist] array<bool> ab; [persist] array<int> ai; [persist] array<uint> au; [persist] array<float> af;
    [persist] array<string> as; [persist] array<vec2> av; [persist] leaf l; [persist] array<leaf> al;
    [persist] array<rich> kids; [persist] leaf@ h; [persist] double d;
}
)";
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

// A script host built in a scratch folder (never over a real game's
// sources), which is removed again once the module exists: reading records
// needs no files. `prepare` runs after registration, before the build; the
// module must hold the class `needed`.
inline lmScript* BuildScratchHost(const char* tag, const char* script, const char* needed,
                                  void (*prepare)(lmScript*))
{
    std::freopen("/dev/null", "w", stdout);
    std::string cwd;
    const std::string dir = twsupport::EnterScratchFolder(std::string("tw-fuzz-") + tag, &cwd);
    setenv("HOME", dir.c_str(), 1);
    if (!twsupport::WriteMainScript(script))
        std::abort();
    lmScript* h = twsupport::NewMainHost(prepare);
    if (!h->GetModule() || !h->GetModule()->GetTypeInfoByName(needed))
        std::abort();
    twsupport::LeaveScratchFolder(cwd);
    nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return h;
}

inline lmScript* PersistHost()
{
    // The fuzz targets do not link the script interface; its vec2 has this
    // layout.
    static lmScript* host = BuildScratchHost("persist", PersistScript(), "rich", [](lmScript* h) {
        asIScriptEngine* e = h->GetEngine();
        if (!e->GetTypeInfoByName("vec2")) {
            e->RegisterObjectType("vec2", sizeof(lmVector2),
                                  asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS);
            e->RegisterObjectProperty("vec2", "float x", asOFFSET(lmVector2, x));
            e->RegisterObjectProperty("vec2", "float y", asOFFSET(lmVector2, y));
        }
    });
    return host;
}

inline asIScriptObject* NewRich(lmScript* host)
{
    asITypeInfo* type = host->GetModule()->GetTypeInfoByName("rich");
    return static_cast<asIScriptObject*>(host->GetEngine()->CreateScriptObject(type));
}

} // namespace twfuzz
