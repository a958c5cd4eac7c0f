// States shaped to make the scene and its media cost more than their bytes:
// text that lays out a line for each newline, emitters that never stop or
// that their engines list twice, more cameras than a script may give a
// scene, replay channels whose index lies past their bytes, running totals
// at the ends of the int range, and global and live emitters that outlive
// the engine they name. Each is refused, held to a stated limit or paid for
// out of the load's budget; where the cost comes every frame, the loaded
// objects are stepped and their work counted against what a live game
// allows.
#include "core/lmCheckpoint.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEngine.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderScene.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/savestate/MediaTestSupport.h"
#include "tests/savestate/ParticleStateSupport.h"
#include "tests/savestate/SceneStateSupport.h"
#include "tests/savestate/StateBudget.h"
#include "tests/support/AddressLimit.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace twsave;

namespace {

const std::string kInflation = "inflation of object failed\n";

}  // namespace

// ---- text fields ---------------------------------------------------------------------

class HostileTextFields : public MediaHost {
protected:
    void SetUp() override
    {
        MediaHost::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(BuildGame("class TextHolder : serializable { lm_text_field@ text; }"));
    }

    // A root holding one text field in the test font, its fields as given.
    std::string TextState(uint32_t width, uint32_t align, const std::string& text)
    {
        const Bytes field = Bytes().u32(1).indexed(PositionOf("lm_text_field")).u32(width).u32(0).u32(align).u32(0)
                                .str("tiny").u32(20).u32(20).u32(0xFFFFFFFFu).str(text);
        return State({RootRecord(2), Bytes().u32(1).indexed(PositionOf("TextHolder")).u32(3), field});
    }

    static lmTextField* TextOf(asIScriptObject* root)
    {
        return *static_cast<lmTextField**>(root->GetAddressOfProperty(0));
    }
};

// A newline is a line of 64 glyph places when laid out, hundreds of times
// its byte: the load pays for the lines before it lays them out.
TEST_F(HostileTextFields, ManyLinesArePaidForBeforeTheyAreLaidOut)
{
    struct Row {
        const char* what;
        std::string state;
        bool loads;
        unsigned lines;
    };
    std::vector<Row> table = {
        {"800,000 newlines", TextState(0, 0, std::string(800000, '\n')), false, 0},
        {"40,000 newlines", TextState(0, 0, std::string(40000, '\n')), true, 40001},
        {"one line", TextState(0, 0, "AB"), true, 1},
    };
    // The refused load in a child that may map its budget, twice the state
    // and 64 MiB more: laying the lines out would take 620 MB.
    if (twtest::AddressLimit::Applies()) {
        PositionOf("TextHolder");
        const Row& row = table[0];
        const uint64_t room = LoadBudget(row.state.size()) + 2 * row.state.size() + (uint64_t(64) << 20);
        EXPECT_TRUE(twtest::AddressLimit::RunWithin(room, [&] {
            asIScriptObject* root = lmScript::DeserializeGame(row.state);
            return root == nullptr;
        })) << "the load took more than " << (room >> 20) << " MiB";
    }
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(row.state, &printed);
        EXPECT_EQ(row.loads, root != nullptr);
        if (!row.loads) {
            EXPECT_EQ(LoadBudgetLine(row.state.size(), "text lines") + kInflation, printed);
        } else if (root) {
            EXPECT_EQ(row.lines, TextOf(root)->GetLineCount()) << "laid out in the font loaded now";
        }
        if (root)
            root->Release();
        CollectAll();
    }
}

// Widths are any 32-bit word (a script's set_width, a state's record): a
// line aligned to the right end of a field 2^31 wide, or centred in one
// 2^32 - 1 wide, is drawn there, near x = 2^31, which a camera there sees.
TEST_F(HostileTextFields, LinesAlignedInTheWidestFieldsAreDrawnWhereTheyBelong)
{
    struct Row {
        const char* what;
        uint32_t width;
        uint32_t align;
    };
    const Row table[] = {
        {"right end of 2^31", 0x80000000u, lmTextField::ALIGN_RIGHT},
        {"centre of 2^32 - 1", 0xFFFFFFFFu, lmTextField::ALIGN_CENTRE},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        std::string printed;
        asIScriptObject* root = Load(TextState(row.width, row.align, "ABBC"), &printed);
        ASSERT_NE(nullptr, root) << printed;
        lmTextField* field = TextOf(root);
        ASSERT_EQ(1u, field->GetLineCount());
        lmRenderScene* scene = new lmRenderScene(renderer, sprites, 1, 1);
        scene->SetCamera(lmCamera(2147483648.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f));
        field->Draw(scene, 0, 0, 0.0f, 0.0f);
        size_t quads = 0;
        for (lmRenderLayer* c = scene->GetFirstChunk(0); c; c = c->next)
            quads += c->count;
        EXPECT_EQ(4u, quads) << "every glyph in view, the last past x = 2^31 too";
        scene->Release();
        root->Release();
        CollectAll();
    }
}
