// Two script threads forking at once on a new host: the host's tables,
// built by whichever fork comes first, are built once, and each fork keeps
// its own map, list and stack.
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"
#include "tests/support/TwoScriptThreads.h"

using namespace twfork;

class ForkThreads : public ForkHost {};

TEST_F(ForkThreads, TwoWorkersForkFirstAtOnce)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameCases() + R"(
// Checked without the module's globals, which both threads would write.
string work(uint worker) {
  for (int i = 0; i < 25; i++) {
    Node@ made = cast<Node>((worker + i) % 2 == 0 ? make_dictionary() : make_arrays());
    Node@ copy = cast<Node>(fork_object(made));
    if (copy is null || copy is made) return 'no copy';
    Node@ other; Node@ root;
    if ((worker + i) % 2 == 0) {
      if (!copy.dict.get('node', @other) || other !is copy.other || other is made.other) return 'dictionary handle';
      if (!copy.dict.get('root', @root) || root !is copy) return 'dictionary root';
    } else {
      if (copy.nodes[1] !is copy.nodes[2] || copy.nodes[1] is made.nodes[1] || copy.grid[2][0] != 3) return 'arrays';
    }
  }
  return '';
}
)"));
    asIScriptFunction* work = module->GetFunctionByName("work");
    ASSERT_NE(nullptr, work);
    const auto results = twsupport::RunOnTwoThreads(engine, work);
    EXPECT_EQ("", results[0]);
    EXPECT_EQ("", results[1]);
    EXPECT_EQ(39u, host->forkTables.copies.size());
    CollectAll();
}
