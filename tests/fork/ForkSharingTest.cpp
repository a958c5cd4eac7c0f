// A copy shares nothing a write could reach: walking the source graph and
// its copy side by side (members, elements, dictionary entries, delegates'
// objects, engine objects' own reference walks) meets no object in both,
// meets the same functions, and finds every copy counting exactly the
// references its source counts.
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"
#include "tests/fork/GraphWalk.h"

using namespace twfork;


class ForkSharing : public ForkHost {};

TEST_F(ForkSharing, NothingMutableIsSharedAndEveryCopyCountsItsHolders)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameCases() + R"(
class All : serializable { array<serializable@> parts; All@ again; }
serializable@ make_all() {
  All all; @all.again = all;
  all.parts = {make_self(), make_shared(), make_derived(), make_interface(), make_delegate(), make_own_delegate(),
               make_arrays(), make_dictionary(), make_values(), make_value_types()};
  return all; }
)"));
    // A first round warms the engine's own caches up.
    for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const long before = twsave::LiveScriptBlocks();
    asIScriptObject* source = Make("make_all");
    ASSERT_NE(nullptr, source);
    // The temporaries of the making (initialisation lists) hold references
    // until the collector frees them.
    CollectAll();
    asIScriptObject* copy = Fork(source);
    ASSERT_NE(nullptr, copy);

    const size_t visited = ExpectApart(engine, source, copy);
    EXPECT_GT(visited, 80u);

    source->Release();
    copy->Release();
    CollectAll();
    if (round == 1) {
        EXPECT_EQ(before, twsave::LiveScriptBlocks()) << "blocks left behind";
    }
    }
}
