// Graphs of script values forked from a script root: each copy has the
// shape of its source (cycles, shared objects, derived classes, delegates,
// arrays, dictionaries, values), shares nothing a write could reach, and
// goes without a trace with its source.
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"

using namespace twfork;

namespace {

const char* const kCases[] = {"self",   "shared", "derived",    "interface", "delegate",   "own_delegate",
                              "arrays", "dictionary", "values", "value_types"};

} // namespace

class ForkGraphs : public ForkHost {};

TEST_F(ForkGraphs, EachCaseIsCopiedWholeAndApart)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameCases()));
    for (int round = 0; round < 2; ++round) {
        for (const char* name : kCases) {
            SCOPED_TRACE(name);
            const long before = twsave::LiveScriptBlocks();
            asIScriptObject* source = Make((std::string("make_") + name).c_str());
            ASSERT_NE(nullptr, source);
            std::string printed;
            asIScriptObject* copy = Fork(source, &printed);
            ASSERT_NE(nullptr, copy) << printed;
            EXPECT_EQ("", printed);
            EXPECT_EQ("", Compare(std::string("check_") + name, source, copy));
            source->Release();
            copy->Release();
            CollectAll();
            // The first round warms the engine's own caches up.
            if (round == 1) {
                EXPECT_EQ(before, twsave::LiveScriptBlocks()) << "blocks left behind";
            }
        }
    }
}

TEST_F(ForkGraphs, FromAScript)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameCases() + R"(
string from_script() {
  failures = '';
  check(fork_object(null) is null, 'null gives null');
  Node@ n = cast<Node>(make_self());
  Node@ c = cast<Node>(fork_object(n));
  check(c !is null && c !is n && c.self is c && c.a == 7, 'a fork made by a script');
  return failures; }
)"));
    EXPECT_EQ("", RunGame("from_script"));
    EXPECT_EQ(nullptr, Fork(nullptr));
}
