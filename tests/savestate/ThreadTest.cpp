// Two script threads saving and loading at once on one host: each save has
// its own queue, and the host's tables, built by whichever thread comes
// first, are built once.
#include "tests/savestate/SaveStateGame.h"
#include "tests/savestate/SaveStateTestSupport.h"
#include "tests/support/TwoScriptThreads.h"

using namespace twsave;

class SaveStateThreads : public SaveStateHost {};

TEST_F(SaveStateThreads, TwoThreadsSaveAndLoadAtOnce)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameGraphs() + R"(
string work(uint worker) {
  for (int i = 0; i < 25; i++) {
    serializable@ made = (worker + i) % 2 == 0 ? make_dictionary() : make_arrays();
    string s = serialize_object(made);
    if (s.length() == 0) return 'no state';
    serializable@ back = deserialize_object(s);
    if (back is null || back is made) return 'no new root';
    if (serialize_object(back) != s) return 'saved differently';
  }
  return '';
}
)"));
    asIScriptFunction* work = module->GetFunctionByName("work");
    ASSERT_NE(nullptr, work);
    testing::internal::CaptureStdout();
    const auto results = twsupport::RunOnTwoThreads(engine, work);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", results[0]);
    EXPECT_EQ("", results[1]);
    EXPECT_EQ("", printed);
    EXPECT_EQ(43u, host->saveStateTypes.size());
    CollectAll();
}
