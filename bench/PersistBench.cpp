// Writing and reading back a settings object of 1,000 persisted properties:
// the file image in memory, and the whole save and load through the user
// directory.
#include "script/lmScript.h"
#include "script/lmScriptSettings.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// 250 each of bool, int, float and string properties.
std::string SettingsScript()
{
    std::string s = "class entity { void on_load() {} }\n"
                    "void initialise() {}\nvoid main() {}\nvoid draw() {}\nvoid shutdown() {}\n"
                    "void thread_work(uint) {}\nclass settings {\n";
    for (int i = 0; i < 250; ++i) {
        const std::string n = std::to_string(i);
        s += "  [persist] bool flag_" + n + " = " + (i % 2 ? "true" : "false") + ";\n";
        s += "  [persist] int count_" + n + " = " + std::to_string(i * 37 - 4000) + ";\n";
        s += "  [persist] float scale_" + n + " = " + std::to_string(i) + ".25f;\n";
        s += "  [persist] string label_" + n + " = \"setting number " + n + "\";\n";
    }
    return s + "}\n";
}

// A host of its own in a scratch folder; the host that other benchmarks use
// stays the process's current one.
std::string& ScratchDir()
{
    static std::string dir;
    return dir;
}

lmScript* Host()
{
    static lmScript* host = [] {
        lmScript* previous = lmScript::_instance;
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
            std::abort();
        char pattern[] = "/tmp/tw-persist-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        ScratchDir() = dir;
        mkdir("content", 0700);
        mkdir("content_src", 0700);
        mkdir("content_src/scripts", 0700);
        mkdir("content_src/scripts/source", 0700);
        FILE* f = std::fopen("content_src/scripts/source/main.cpp", "w");
        if (!f)
            std::abort();
        std::fputs(SettingsScript().c_str(), f);
        std::fclose(f);
        auto* h = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        h->Initialise();
        h->RegisterAll();
        h->BuildMain("main.cpp");
        if (!h->GetModule() || h->GetEntityType("settings")->size() != 1000)
            std::abort();
        if (previous)
            lmScript::_instance = previous;
        if (chdir(cwd) != 0)
            std::abort();
        return h;
    }();
    return host;
}

asIScriptObject* NewSettings(lmScript* host)
{
    asITypeInfo* type = host->GetModule()->GetTypeInfoByName("settings");
    return static_cast<asIScriptObject*>(host->GetEngine()->CreateScriptObject(type));
}

void BM_Settings1000WriteAndReadBack(benchmark::State& state)
{
    lmScript* host = Host();
    asIScriptObject* written = NewSettings(host);
    asIScriptObject* read = NewSettings(host);
    const lmScriptSettingsFile file = lmScriptSettings::Config();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string image = lmScriptSettings::Encode(host, file, written);
        const bool ok = lmScriptSettings::Decode(host, file, reinterpret_cast<const unsigned char*>(image.data()),
                                                 unsigned(image.size()), read);
        benchmark::DoNotOptimize(ok);
        bytes = image.size();
    }
    state.counters["file_bytes"] = double(bytes);
    written->Release();
    read->Release();
}
BENCHMARK(BM_Settings1000WriteAndReadBack);

void BM_Settings1000SaveAndLoadFile(benchmark::State& state)
{
    lmScript* host = Host();
    asIScriptObject* written = NewSettings(host);
    asIScriptObject* read = NewSettings(host);
    // The settings file's format, in the scratch folder: another benchmark's
    // host may have fixed the user directory in another folder already.
    lmScriptSettingsFile file = lmScriptSettings::Config();
    file.path = ScratchDir() + "/tmconfig";
    for (auto _ : state) {
        lmScriptSettings::Save(host, file, written);
        lmScriptSettings::Load(host, file, read);
    }
    written->Release();
    read->Release();
}
BENCHMARK(BM_Settings1000SaveAndLoadFile);

} // namespace
