// Graphs saved, loaded and saved again: every kind of value a state carries,
// each graph rebuilt behind a new root, the old one untouched, the same bytes
// from every save of it, and nothing left behind once the roots are released.
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SaveStateGame.h"
#include "tests/savestate/SaveStateTestSupport.h"

using namespace twsave;

namespace {

// The reference count of the object a handle property of the root holds,
// without the reference taken to read it.
int HeldCount(asIScriptObject* root, const char* property)
{
    for (asUINT i = 0; i < root->GetPropertyCount(); ++i) {
        if (std::string(root->GetPropertyName(i)) != property)
            continue;
        auto* held = *static_cast<asIScriptObject**>(root->GetAddressOfProperty(i));
        const int count = held ? held->AddRef() - 1 : 0;
        if (held)
            held->Release();
        return count;
    }
    return -1;
}

const char* const kGraphs[] = {"self",       "shared", "interface", "derived", "arrays", "empty",
                               "dictionary", "delegate", "values",  "prop"};

} // namespace

class SaveStateGraphs : public SaveStateHost {};

TEST_F(SaveStateGraphs, EachGraphComesBackWhole)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameGraphs()));
    for (int round = 0; round < 2; ++round) {
        for (const char* graph : kGraphs) {
            SCOPED_TRACE(graph);
            const long before = LiveScriptBlocks();
            asIScriptObject* root = Make((std::string("make_") + graph).c_str());
            ASSERT_NE(nullptr, root);
            std::string printed;
            const std::string state = Save(root, &printed);
            ASSERT_FALSE(state.empty()) << printed;
            EXPECT_EQ(state, Save(root)) << "a second save of the same graph";

            asIScriptObject* loaded = Load(state, &printed);
            ASSERT_NE(nullptr, loaded) << printed;
            EXPECT_NE(root, loaded);
            EXPECT_EQ("", Check(loaded, (std::string("check_") + graph).c_str()));
            EXPECT_EQ(state, Save(root)) << "the old graph changed";
            // Every handle the load stored counts, and nothing more.
            EXPECT_EQ(HeldCount(root, "self"), HeldCount(loaded, "self"));
            EXPECT_EQ(HeldCount(root, "leaf"), HeldCount(loaded, "leaf"));
            EXPECT_EQ(Hex(state), Hex(Save(loaded))) << "the loaded graph saves to other bytes";

            root->Release();
            loaded->Release();
            CollectAll();
            // The first round warms the engine's own caches up.
            if (round == 1) {
                EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
            }
        }
    }
}
