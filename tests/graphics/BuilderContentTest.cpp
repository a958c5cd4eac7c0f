// The sprite sets the build makes for the demo (editor, demo, fonts), read
// from the game's content/sprites in the build tree.
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/BuilderTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct BuiltContent : ::testing::Test {
    lmSpriteManager manager{nullptr};

    void SetUp() override
    {
        const fs::path built = fs::path(TW_GAME_BINARY).parent_path() / "content" / "sprites";
        ASSERT_TRUE(fs::exists(built / "fonts")) << "the tw_content target has not been built";
        fs::create_directories("content");
        fs::create_directory_symlink(built, "content/sprites");
    }
    lmSpriteSet* Load(const char* name)
    {
        manager.LoadSpriteSet(name, true);
        return manager.GetSpriteSet(name);
    }
};

// Thumbnail slots take 8 pieces from each of the first 16 frames of dummy_icon.
TEST_F(BuiltContent, EditorSetHoldsTheThumbnailIcon)
{
    lmSpriteSet* editor = Load("editor");
    const lmSprite* icon = editor->GetSpriteByName("dummy_icon");
    ASSERT_NE(nullptr, icon);
    ASSERT_GE(icon->GetFrameCount(), 16u);
    for (uint32_t f = 0; f < 16; ++f) {
        const lmSpriteFrame* frame = icon->GetFrame(f, 0);
        EXPECT_EQ(8u, frame->pieceCount) << f;
        EXPECT_EQ(0u, frame->blend) << f;
        EXPECT_EQ(lmRectangle<short>(-92, -192, 108, 208), frame->bounds) << f;
    }
}

TEST_F(BuiltContent, DemoSetHoldsTheSceneSprites)
{
    lmSpriteSet* demo = Load("demo");
    struct Want {
        const char* name;
        uint32_t frames;
    } wants[] = {{"hero", 3},   {"gem", 1},    {"dust", 4},   {"tile1", 30},  {"tile2", 30},
                                                   {"filth", 7}, {"spikes", 7}, {"tree_1", 1}, {"tree_2", 1},
                                                   {"lamp_1", 4}, {"star", 3}};
    for (const Want& w : wants) {
        const lmSprite* sprite = demo->GetSpriteByName(w.name);
        ASSERT_NE(nullptr, sprite) << w.name;
        EXPECT_EQ(w.frames, sprite->GetFrameCount()) << w.name;
        for (uint32_t p = 0; p < sprite->GetPieceCount(); ++p)
            ASSERT_LT(sprite->GetPageIndex(p), demo->GetPageCount());
    }
    // The hero stands on its origin: its feet reach y 0.
    EXPECT_EQ(2, demo->GetSpriteByName("hero")->GetFrameAny(0)->bounds.bottom);
    EXPECT_EQ(2u, demo->GetTileCount());
}

TEST_F(BuiltContent, FontsSetHoldsTheDefaultFont)
{
    lmSpriteSet* fonts = Load("fonts");
    lmSprite* sprite = fonts->GetSpriteByName("envy_bold_20");
    ASSERT_NE(nullptr, sprite);
    ASSERT_NE(nullptr, sprite->userData);
    lmSpriteFont font(sprite);
    EXPECT_EQ(20u, font.GetSize());
    EXPECT_GE(font.GetLineHeight(), 20u);
    for (uint32_t c : {uint32_t('A'), uint32_t('g'), uint32_t('0'), uint32_t(0xE9)}) {
        EXPECT_NE(0u, font.GetFrameFromUnicode(c)) << c;
        EXPECT_GT(font.GetOffsetFromUnicode(c), 0u) << c;
        EXPECT_LT(font.GetFrameFromUnicode(c), sprite->GetFrameCount()) << c;
    }
    EXPECT_GT(font.GetOffsetFromUnicode(' '), 0u);
    // Unknown code points and the line feed draw frame 0, which is empty.
    EXPECT_EQ(0u, font.GetFrameFromUnicode('\n'));
    const lmSpriteFrame* empty = sprite->GetFrameAny(0);
    EXPECT_LE(empty->bounds.GetWidth(), 5);
    // 'A' sits on the baseline: its bottom edge (plus the 2-pixel trim) is y 0.
    const lmSpriteFrame* a = sprite->GetFrameAny(font.GetFrameFromUnicode('A'));
    EXPECT_EQ(2, a->bounds.bottom);
    EXPECT_LT(a->bounds.top, -12);
}

} // namespace
