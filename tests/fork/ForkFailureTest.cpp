// Types a fork cannot copy, wherever they are held: the fork stops with one
// message (a script exception a script can catch, one line from outside any
// script), gives nothing, frees what it made and leaves the source as it was,
// on the main thread and on a worker alike.
#include "fork/lmForkWalk.h"
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"

#include <thread>

using namespace twfork;

namespace {

struct Unsupported {
    const char* type;
    const char* make;  // null: the default value
    bool byValue;
    const char* message;
    bool inDictionary;  // can a dictionary hold it
};

const Unsupported kUnsupported[] = {
    {"timedate", "localtime(0)", true, "Unknown type to copy: timedate", true},
    {"lm_heap_tracker", "lm_heap_tracker()", false, "Unknown type to allocate: lm_heap_tracker", true},
    {"lm_lock", "lm_lock()", false, "Unknown type to allocate: lm_lock", true},
    {"lm_sprite_builder", "lm_sprite_builder('fork')", false, "Unknown type to allocate: lm_sprite_builder", true},
    {"lm_font_builder", "lm_font_builder()", false, "Unknown type to allocate: lm_font_builder", true},
    {"lm_socket", "lm_socket(false)", false, "Unknown type to allocate: lm_socket", true},
    {"file", "file()", false, "Unknown type to allocate: file", true},
    // A dictionary takes what a dictionary value holds, never the value.
    {"dictionaryValue", nullptr, true, "Unknown type to copy: dictionaryValue", false},
};

const char* const kPlacements[] = {"member", "array", "dictionary"};

// A fork that may raise, and one that catches what it raises and carries on.
const char* const kForkers = R"(
string fork_it(serializable@ s) { serializable@ c = fork_object(s); return c is null ? 'null' : 'a copy'; }
string try_it(serializable@ s) {
  try { fork_object(s); return 'no exception'; } catch { return 'caught'; }
  return 'not here'; }
)";

// Per type: a class holding it in each place and a maker for each.
std::string Cases()
{
    std::string code = GameClasses() + kForkers;
    int i = 0;
    for (const Unsupported& u : kUnsupported) {
        const std::string n = std::to_string(i++);
        const std::string held = std::string(u.type) + (u.byValue ? "" : "@");
        const std::string make = u.make ? u.make : "";
        const std::string into = u.byValue ? make : "@" + make;
        // Each holds itself too: its half-made copy is then left in a cycle,
        // which the collector walks.
        for (const char* place : kPlacements) {
            const std::string cls = std::string(place) + "_" + n;
            const std::string member = std::string(place) == "member"  ? held + " x;"
                                       : std::string(place) == "array" ? "array<" + held + "> x;"
                                                                       : "dictionary x;";
            code += "class " + cls + " : serializable { Leaf@ keep = Leaf(1); " + cls + "@ self; " + member + " }\n";
        }
        code += "serializable@ make_member_" + n + "() { member_" + n + " m; @m.self = m; " +
                (u.make ? std::string(u.byValue ? "" : "@") + "m.x = " + make + ";" : "") + " return m; }\n";
        code += "serializable@ make_array_" + n + "() { array_" + n + " m; @m.self = m; m.x.resize(1); " +
                (u.make ? std::string(u.byValue ? "" : "@") + "m.x[0] = " + make + ";" : "") + " return m; }\n";
        code += "serializable@ make_dictionary_" + n + "() { dictionary_" + n + " m; @m.self = m; " +
                (u.inDictionary ? "m.x.set('x', " + into + ");" : "") + " return m; }\n";
    }
    return code;
}

// What a fork_it call on a context of its own gives.
std::string ForkOnContext(asIScriptEngine* engine, asIScriptModule* module, const char* function,
                          asIScriptObject* source)
{
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName(function));
    ctx->SetArgObject(0, source);
    const int r = ctx->Execute();
    std::string out = r == asEXECUTION_EXCEPTION ? std::string("exception: ") + ctx->GetExceptionString()
                      : r == asEXECUTION_FINISHED ? *static_cast<std::string*>(ctx->GetReturnObject())
                                                  : "ended with " + std::to_string(r);
    ctx->Release();
    return out;
}

// The first member of a source still holds what it was given.
bool KeepsItsLeaf(asIScriptObject* source)
{
    auto* leaf = *static_cast<asIScriptObject**>(source->GetAddressOfProperty(0));
    return leaf && *static_cast<int*>(leaf->GetAddressOfProperty(0)) == 1;
}

} // namespace

class ForkFailures : public ForkHost {};

TEST_F(ForkFailures, UnsupportedTypesStopTheForkWherever)
{
    ASSERT_TRUE(BuildGame(Cases()));
    for (int round = 0; round < 2; ++round) {
        int i = 0;
        for (const Unsupported& u : kUnsupported) {
            const std::string n = std::to_string(i++);
            for (const char* place : kPlacements) {
                if (std::string(place) == "dictionary" && !u.inDictionary)
                    continue;
                SCOPED_TRACE(std::string(u.type) + " in a " + place);
                const long before = twsave::LiveScriptBlocks();
                asIScriptObject* source = Make(("make_" + std::string(place) + "_" + n).c_str());
                ASSERT_NE(nullptr, source);
                const std::string raised = std::string("exception: ") + u.message;
                EXPECT_EQ(raised, ForkOnContext(engine, module, "fork_it", source)) << "main thread";
                EXPECT_EQ("caught", ForkOnContext(engine, module, "try_it", source));
                std::string onWorker;
                std::thread worker([&] {
                    onWorker = ForkOnContext(engine, module, "fork_it", source);
                    asThreadCleanup();
                });
                worker.join();
                EXPECT_EQ(raised, onWorker) << "worker";
                std::string printed;
                EXPECT_EQ(nullptr, Fork(source, &printed));
                EXPECT_EQ(std::string(u.message) + "\n", printed) << "outside any script";
                EXPECT_TRUE(KeepsItsLeaf(source));
                source->Release();
                CollectAll();
                if (round == 1) {
                    EXPECT_EQ(before, twsave::LiveScriptBlocks()) << "blocks left behind";
                }
            }
        }
    }
}

// What must change in the source only when a fork succeeds waits for the end.
TEST_F(ForkFailures, SourceChangesWaitForSuccess)
{
    ASSERT_TRUE(BuildGame(GameClasses() + R"(
class Good : serializable { Leaf@ keep = Leaf(1); }
class Bad : serializable { Leaf@ keep = Leaf(1); lm_lock@ lock = lm_lock(); }
serializable@ make_good() { return Good(); }
serializable@ make_bad() { return Bad(); }
)"));
    host->InitForkState();
    for (const bool good : {true, false}) {
        asIScriptObject* source = Make(good ? "make_good" : "make_bad");
        ASSERT_NE(nullptr, source);
        bool ran = false;
        lmForkWalk walk(nullptr, host);
        walk.OnSuccess([&] { ran = true; });
        void* copy = walk.ForkObject(source, source->GetObjectType());
        walk.Run();
        copy = walk.Finish(copy, source->GetObjectType());
        EXPECT_EQ(good, copy != nullptr);
        EXPECT_EQ(good, ran);
        if (copy)
            static_cast<asIScriptObject*>(copy)->Release();
        source->Release();
    }
    CollectAll();
}
