#pragma once
// The graph of the save-state and fork figures: 10,000 script objects held by
// the root's array, each with primitives, a string, a vec2, a handle to
// another one (so that the graph has cycles) and an array of ints, made in a
// script host of its own.
#include "scriptapi/lmScriptInterface.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace twbench {

constexpr int kNodes = 10000;
// The node, its string and its array, and the root with its array.
constexpr double kRecords = 3.0 * kNodes + 2;

inline const char* Script()
{
    return R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
class Node { int a; float b; string name; vec2 at; Node@ next; array<int> values; }
class Root : serializable { array<Node@> nodes; }
serializable@ make(int n) {
  Root root; root.nodes.resize(n);
  for (int i = 0; i < n; i++) {
    Node node; node.a = i; node.b = i * 0.5f; node.name = 'node ' + i; node.at = vec2(i, -i);
    node.values = {i, i + 1, i + 2}; @root.nodes[i] = node;
  }
  for (int i = 0; i < n; i++)
    @root.nodes[i].next = root.nodes[(i * 7919 + 1) % n];
  return root;
}
)";
}

// A host of its own in a scratch folder, current only while these run.
inline lmScript* Host()
{
    static lmScript* host = [] {
        lmScript* previous = lmScript::_instance;
        auto* installed = lmScript::s_registerInterface;
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
            std::abort();
        char pattern[] = "/tmp/tw-savestate-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        for (const char* sub : {"content", "content_src", "content_src/scripts", "content_src/scripts/source"})
            mkdir(sub, 0700);
        FILE* f = std::fopen("content_src/scripts/source/main.cpp", "w");
        if (!f)
            std::abort();
        std::fputs(Script(), f);
        std::fclose(f);
        LmInstallScriptInterface();
        auto* h = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        h->Initialise();
        h->RegisterAll();
        h->BuildMain("main.cpp");
        if (!h->GetModule())
            std::abort();
        lmScript::s_registerInterface = installed;
        lmScript::_instance = previous;
        if (chdir(cwd) != 0)
            std::abort();
        return h;
    }();
    return host;
}

struct Current {
    explicit Current(lmScript* host) : previous(lmScript::_instance) { lmScript::_instance = host; }
    ~Current() { lmScript::_instance = previous; }
    lmScript* previous;
};

inline asIScriptObject* MakeGraph(lmScript* host)
{
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    ctx->Prepare(host->GetModule()->GetFunctionByName("make"));
    ctx->SetArgDWord(0, kNodes);
    if (ctx->Execute() != asEXECUTION_FINISHED)
        std::abort();
    auto* root = static_cast<asIScriptObject*>(ctx->GetReturnObject());
    root->AddRef();
    ctx->Release();
    return root;
}

} // namespace twbench
