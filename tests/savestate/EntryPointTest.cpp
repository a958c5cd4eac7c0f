// "serialize_object" and "deserialize_object" as scripts call them: what the
// compiler lets through, states of a null root, types a state cannot carry
// (no state at all, after one line), and a state re-saved by a second
// process of this program.
#include "tests/savestate/SaveStateGame.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <unistd.h>

#include <cstdlib>

using namespace twsave;

// Drives saving and loading from both sides: compiled script text shows what the entry points
// accept and return, while C++ code makes a root through a make_ function, saves it and compares
// bytes or printed text. One test runs in two processes that hand states to each other as files in
// the work directory. The last one skips the entry points, writes references straight into a
// checkpoint and reads back its queue and data. Script source is built before a root is made or a
// type looked up, because the classes come from it.
class SaveStateEntryPoints : public SaveStateHost {};

TEST_F(SaveStateEntryPoints, OnlyASerializableRootCompiles)
{
    for (const char* call : {"serialize_object(p);", "set_thread_game(p);"}) {
        SCOPED_TRACE(call);
        std::string messages;
        EXPECT_FALSE(Build(std::string("class Plain {}\nvoid f() { Plain p; ") + call + " }", &messages));
        // The two messages tell a refused argument from an unknown function. "No matching
        // signatures to" means the name is registered but does not take a Plain; "No matching
        // symbol" would mean the name itself is missing, and the failed build would then prove
        // nothing about the argument.
        EXPECT_NE(std::string::npos, messages.find("No matching signatures to")) << messages;
        EXPECT_EQ(std::string::npos, messages.find("No matching symbol")) << messages;
    }
    // The same calls must build with a serializable Game, so the failures above come from the
    // missing base and not from the way the calls are written.
    std::string messages;
    EXPECT_TRUE(Build("class Game : serializable {}\n"
                      "void f() { Game g; string s = serialize_object(g); serializable@ r = deserialize_object(s); "
                      "set_thread_game(g); }",
                      &messages))
        << messages;
}

TEST_F(SaveStateEntryPoints, ScriptsSaveAndLoadTheirGame)
{
    // g and h hold each other, so back.next.next has to lead to back itself and not to a further
    // copy. The last check expects the loaded pair, made of new objects, to give the bytes of s
    // again.
    ASSERT_TRUE(BuildGame(CheckHelpers() + R"(
class Game : serializable { int score = 0; Game@ next; }
string run() {
  string none = serialize_object(null);
  check(none.length() == 24, 'a null root is 24 bytes');
  check(deserialize_object(none) is null, 'and loads as null');
  check(deserialize_object('') is null && deserialize_object('abc') is null, 'too short for a state');
  Game g; g.score = 12; Game h; @g.next = h; @h.next = g;
  string s = serialize_object(g);
  Game@ back = cast<Game>(deserialize_object(s));
  check(back !is null && back !is g && back.score == 12, 'the root comes back as a new object');
  check(back.next !is null && back.next.next is back, 'with its cycle');
  check(serialize_object(back) == s, 'and saves alike');
  return failures;
}
)"));
    EXPECT_EQ("", RunString("run"));
}

TEST_F(SaveStateEntryPoints, ATypeThatCannotComeBackGivesNoState)
{
    // WithEngineMethod also holds an lm_lock, which is refused by itself in the "lock" row. Its
    // own row expects the line for ACTION and no second one; act is declared ahead of l.
    ASSERT_TRUE(BuildGame(R"(
funcdef void ACTION();
class WithTime : serializable { timedate t; }
class WithLock : serializable { lm_lock@ l = lm_lock(); }
class WithFile : serializable { file@ f = file(); }
class WithTracker : serializable { lm_heap_tracker@ t = lm_heap_tracker(); }
class WithArrayEntry : serializable { dictionary d; WithArrayEntry() { array<int> a = {1}; d.set('a', a); } }
class WithEngineMethod : serializable { ACTION@ act; lm_lock@ l = lm_lock(); WithEngineMethod() { @act = ACTION(l.lock); } }
serializable@ make_time() { return WithTime(); }
serializable@ make_lock() { return WithLock(); }
serializable@ make_file() { return WithFile(); }
serializable@ make_tracker() { return WithTracker(); }
serializable@ make_array_entry() { return WithArrayEntry(); }
serializable@ make_engine_method() { return WithEngineMethod(); }
)"));
    struct Row {
        const char* graph;
        const char* type;
    };
    // A value type and reference types without a record, an array held by
    // value in a dictionary (made by no engine factory on load), a delegate
    // of an engine method.
    const Row table[] = {{"time", "timedate"},      {"lock", "lm_lock"},           {"file", "file"},
                         {"tracker", "lm_heap_tracker"}, {"array_entry", "array"},
                         {"engine_method", "ACTION"}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.graph);
        asIScriptObject* root = Make((std::string("make_") + row.graph).c_str());
        ASSERT_NE(nullptr, root);
        std::string printed;
        // Both halves matter: the state is empty, and the printed text is exactly one line, so a
        // second message or a different type name fails the row.
        EXPECT_EQ("", Save(root, &printed));
        EXPECT_EQ(std::string("unhandled type ") + row.type + "\n", printed);
        root->Release();
    }
}

// The same graphs saved here, loaded in a second process of this program
// (started on this test alone), and saved there again.
TEST_F(SaveStateEntryPoints, ASecondProcessSavesALoadedStateAlike)
{
    // Both processes run this build, since the child needs the same classes before it can load
    // what the parent saved.
    ASSERT_TRUE(BuildGame(GameClasses() + GameGraphs()));
    const char* graphs[] = {"shared", "arrays", "dictionary", "delegate", "values", "prop"};
    // The variable decides the role. The child finds it set, writes a ".again" file next to each
    // state and returns before the code that would start another child.
    if (const char* dir = std::getenv("TW_SAVESTATE_RESAVE")) {
        for (const char* graph : graphs) {
            const std::string path = std::string(dir) + "/" + graph;
            asIScriptObject* root = Load(twtest::ReadFile(path));
            ASSERT_NE(nullptr, root) << graph;
            ASSERT_TRUE(twtest::WriteFile(path + ".again", Save(root)));
            root->Release();
        }
        return;
    }
    for (const char* graph : graphs) {
        asIScriptObject* root = Make((std::string("make_") + graph).c_str());
        ASSERT_NE(nullptr, root);
        ASSERT_TRUE(twtest::WriteFile(twtest::WorkDir() + "/" + graph, Save(root)));
        root->Release();
    }
    // /proc/self/exe is the running test binary on Linux. The filter repeats this test's name and
    // must follow a rename: gtest exits with 0 when a filter matches nothing, and the mistake
    // would show up only later as a missing ".again" file.
    const twtest::ChildResult child = twtest::Run(
        {"/proc/self/exe", "--gtest_filter=SaveStateEntryPoints.ASecondProcessSavesALoadedStateAlike"},
        {{"TW_SAVESTATE_RESAVE", twtest::WorkDir()}}, 60000);
    ASSERT_EQ(0, child.status) << child.output;
    for (const char* graph : graphs) {
        SCOPED_TRACE(graph);
        bool ok = false;
        const std::string again = twtest::ReadFile(twtest::WorkDir() + "/" + graph + ".again", &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Hex(twtest::ReadFile(twtest::WorkDir() + "/" + graph)), Hex(again));
    }
}

// What an engine object's record does with the script objects it holds: the
// id in its record, the object queued under the type of the declaration.
TEST_F(SaveStateEntryPoints, AQueuedReferenceIsItsIdAndQueuedUnderItsType)
{
    ASSERT_TRUE(BuildGame("class Leaf : serializable {}"));
    host->InitCheckpointTypes();
    lmCheckpoint out(nullptr, host);
    // Plain ints serve as the objects because just their addresses are compared, so the pointer
    // has to be queued without a look at what it points to. The fourth is kept for the unknown
    // type below.
    int objects[4];
    struct Row {
        const char* declaration;
        void* object;
        asITypeInfo* type;  // queued under; null: nothing queued
    };
    const Row table[] = {
        {"lm_prop", &objects[0], engine->GetTypeInfoByName("lm_prop")},
        {"lm_prop", nullptr, nullptr},
        {"Leaf", &objects[1], module->GetTypeInfoByName("Leaf")},
        {"array<int>", &objects[2], module->GetTypeInfoByDecl("array<int>")},
    };
    Bytes ids;
    size_t queued = 0;
    for (const Row& row : table) {
        SCOPED_TRACE(row.declaration);
        WriteQueuedReference(out, row.declaration, row.object);
        // Ids count queued objects from 1, and null is written as 0 without using one up. The four
        // rows therefore give 1, 0, 2, 3. Had the null row queued something, the size check of the
        // Leaf row, which expects 2, would fail.
        ids.u32(row.object ? uint32_t(queued + 1) : 0);
        if (row.type) {
            ASSERT_EQ(queued + 1, out.GetQueue().size());
            EXPECT_EQ(row.object, out.GetQueue()[queued].first);
            EXPECT_EQ(row.type, out.GetQueue()[queued].second);
            ++queued;
        }
    }
    EXPECT_EQ(Hex(ids.bytes), Hex(std::string(out.GetData().begin(), out.GetData().end())));
    EXPECT_FALSE(out.IsIncomplete());

    // This comes after the data and the flag have been checked, because it marks the same
    // checkpoint incomplete.
    testing::internal::CaptureStdout();
    WriteQueuedReference(out, "no_such_type", &objects[3]);
    EXPECT_EQ("unhandled type no_such_type\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(out.IsIncomplete()) << "a save that reaches it gives no state";
}
