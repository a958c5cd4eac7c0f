// Sprite set-up, the prop lookup and the prop, backdrop prop and star passes,
// read back from the render scene.
#include "scene/LmPositionHash.h"
#include "streaming/lmSceneProp.h"
#include "tests/scene/DrawTestSupport.h"

#include <cmath>
#include <set>

namespace {

using twdraw::FramesSprite;
using twdraw::WorldQuad;

// Binds sprites to tile, filth, prop and star slots by name, draws the passes and checks the quads
// they leave in the render scene. SetUp fills one sprite set and binds it as prop set 2; a test
// then registers a group, which enters the set's numbered sprites in the lookup table, and adds
// props that name set, group and index. A draw pass turns these into quads, read back by layer and
// sublayer. Frame f of torch_1 lies on page 100 + f, so a quad's page tells which frame was drawn.
struct PropDraw : twdraw::DrawScene {
    void SetUp() override
    {
        DrawScene::SetUp();
        sprites->LoadSpriteSet("props", false);
        props = sprites->GetSpriteSet("props");
        // Of these names, registering the group pillar takes 1, 2 and 3, the last despite its
        // suffix. A missing number, the number 0, a letter in its place or a longer base name
        // keeps a sprite out.
        for (const char* name : {"pillar_1", "pillar_2", "pillar_3_broken", "pillar", "pillarx_4", "pillar_0",
                                 "pillar_x", "vase_1"})
            props->AppendSprite(FramesSprite(name, 1, 0, 0, 0, 8, 8));
        // 20 frames, frame f on page 100 + f.
        props->AppendSprite(FramesSprite("torch_1", 20, 100, -4, -4, 8, 8));
        // Two palettes but one frame: no frame per palette.
        props->AppendSprite(FramesSprite("broken_1", 1, 0, 0, 0, 8, 8, 2));
        scene->SPRITE_SetPropSetIndex("props", 2);
        scene->SPRITE_SetSpriteBufferProps("tile_buffer");
    }

    lmSceneProp* AddProp(float x, float y, unsigned group, unsigned index, unsigned uid, unsigned layer = 10)
    {
        auto* p = new lmSceneProp();
        p->x = x;
        p->y = y;
        p->uid = uid;
        p->propSet = 2;
        p->propGroup = group;
        p->propIndex = index;
        p->layerGroup = layer;
        p->layerSub = 3;
        scene->AddProp(p);
        // Gives up the creator's reference once the scene has the prop. The returned pointer is
        // borrowed and good only while the scene keeps the prop.
        p->Release();
        return p;
    }

    uint32_t Id(const char* name) { return props->GetSpriteByName(name)->GetSpriteIndex(); }

    lmSpriteSet* props = nullptr;
};

TEST_F(PropDraw, TileSetIndexBindsNumberedTilesAndTheFilthOfTheSet)
{
    sprites->LoadSpriteSet("few", false);
    lmSpriteSet* few = sprites->GetSpriteSet("few");
    for (const char* name : {"tile1", "tile5", "filth"})
        few->AppendSprite(FramesSprite(name, 1, 0, 0, 0, 8, 8));
    // The value 77 marks slots beforehand, so a slot that is cleared can be told from one that is
    // left alone. Binding the set turns entry 2 and filth slot 11 from 77 to 0, while entry 0
    // keeps its 77.
    scene->SetTileSprite(3, 0, 77);
    scene->SetTileSprite(3, 2, 77);
    scene->SetFilthSprite(11, 77);
    scene->SPRITE_SetTileSetIndex("few", 3);
    EXPECT_EQ(few->GetSpriteByName("tile1")->GetSpriteIndex(), scene->GetTileSprite(3, 1));
    EXPECT_EQ(few->GetSpriteByName("tile5")->GetSpriteIndex(), scene->GetTileSprite(3, 5));
    for (unsigned t : {2u, 3u, 4u, 6u, 63u})
        EXPECT_EQ(0u, scene->GetTileSprite(3, t)) << t;
    EXPECT_EQ(77u, scene->GetTileSprite(3, 0));  // entry 0 is never looked up
    EXPECT_EQ(few->GetSpriteByName("filth")->GetSpriteIndex(), scene->GetFilthSprite(3));
    EXPECT_EQ(0u, scene->GetFilthSprite(11));

    // A set that is not loaded clears; indexes beyond the tables are ignored.
    scene->SPRITE_SetTileSetIndex("missing", 3);
    EXPECT_EQ(0u, scene->GetTileSprite(3, 1));
    scene->SPRITE_SetFilthIndex("few", 9);
    EXPECT_EQ(few->GetSpriteByName("filth")->GetSpriteIndex(), scene->GetFilthSprite(9));
    scene->SPRITE_SetFilthIndex("few", 16);
    scene->SPRITE_SetTileSetIndex("few", 64);
    EXPECT_EQ(0u, scene->GetFilthSprite(16));
    scene->SPRITE_SetPropSetIndex("props", 64);
    EXPECT_EQ(0u, scene->GetPropSet(64));
    scene->SPRITE_SetPropSetIndex("missing", 5);
    EXPECT_EQ(0u, scene->GetPropSet(5));

    // The star sprite changes only when both names are found.
    scene->SPRITE_SetStarSprite("props", "vase_1");
    scene->SPRITE_SetStarSprite("props", "nothing");
    scene->SPRITE_SetStarSprite("missing", "vase_1");
    EXPECT_EQ(Id("vase_1"), scene->GetStarSprite());
}

TEST_F(PropDraw, GroupsRegisterNumberedSpritesOfEveryBoundSet)
{
    // The set sits above bit 24, the group in bits 12 to 23 and the index in bits 0 to 11. Larger
    // values are cut, not refused: group 0x1fff becomes 0xfff and index 0xfabc becomes 0xabc, so
    // they share a key with the shorter number.
    EXPECT_EQ(0x02003004u, lmScene::SPRITE_GetPropLookup(2, 3, 4));
    EXPECT_EQ(0x05fffabcu, lmScene::SPRITE_GetPropLookup(5, 0x1fff, 0xfabc));  // 12-bit fields
    scene->SPRITE_SetPropGroupIndex("pillar", 7);
    const std::map<uint32_t, uint32_t> want = {{lmScene::SPRITE_GetPropLookup(2, 7, 1), Id("pillar_1")},
                                               {lmScene::SPRITE_GetPropLookup(2, 7, 2), Id("pillar_2")},
                                               {lmScene::SPRITE_GetPropLookup(2, 7, 3), Id("pillar_3_broken")}};
    EXPECT_EQ(want, scene->GetPropLookupTable());
    // A lookup of a missing key enters it with the error sprite.
    EXPECT_EQ(0u, scene->LookupPropSprite(2, 7, 9));
    // The table grew from 3 entries to 4, so a lookup is not a pure read: code walking the table
    // must not look up keys at the same time.
    EXPECT_EQ(4u, scene->GetPropLookupTable().size());
    EXPECT_EQ(1u, scene->GetPropLookupTable().count(lmScene::SPRITE_GetPropLookup(2, 7, 9)));
    // Bounds of frame 0: the registered sprite's, the error sprite's for the rest.
    const lmRectangle<short> r = scene->SPRITE_GetPropRect(2, 7, 1);
    EXPECT_EQ(lmRectangle<short>(0, 0, 8, 8), r);
    EXPECT_EQ(sprites->GetErrorSprite()->GetFrameAny(0)->bounds, scene->SPRITE_GetPropRect(2, 8, 1));
}

TEST_F(PropDraw, PropsAnimateWithTheTimerInAPhaseOfTheirOwn)
{
    scene->SPRITE_SetPropGroupIndex("torch", 1);
    AddProp(100, 50, 1, 1, 500);
    AddProp(100, 50, 1, 1, 501);
    auto frames = [&] {
        std::vector<uint32_t> out;
        for (const WorldQuad& q : Quads(10, 3))
            out.push_back(q.page - 100);
        return out;
    };
    Look(0, 0, 1);
    scene->DrawProps(0.0f);
    const std::vector<uint32_t> start = frames();
    ASSERT_EQ(2u, start.size());
    std::set<uint32_t> want;
    // The starting frame comes from the whole-number position 50 ^ 100 = 86, the uid and the
    // layer. The props differ only in uid, which alone must separate their phases. Sets are
    // compared because the draw order is not part of the rule.
    for (uint32_t uid : {500u, 501u})
        want.insert(LmPositionHash(uint32_t(50 ^ 100), uid, 10) / 613 % 20);
    EXPECT_EQ(want, std::set<uint32_t>(start.begin(), start.end()));
    EXPECT_NE(start[0], start[1]);
    // One timer unit is twelve frames on.
    Look(0, 0, 1);
    scene->DrawProps(1.0f);
    EXPECT_FLOAT_EQ(1.0f, scene->GetPropTimer());
    const std::vector<uint32_t> later = frames();
    ASSERT_EQ(2u, later.size());
    // The phase is kept and the sum wraps at 20 frames: a prop that started on frame 15 is now on
    // frame 7.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ((start[i] + 12) % 20, later[i]);
}

TEST_F(PropDraw, ZoomedOutKeepsBackdropPropsAndTheTimerOnly)
{
    scene->SPRITE_SetPropGroupIndex("torch", 1);
    scene->SPRITE_SetStarSprite("props", "vase_1");
    AddProp(0, 0, 1, 1, 600, 10);
    AddProp(0, 0, 1, 1, 601, 2);  // a backdrop prop
    for (float zoom : {0.1f, 0.0f}) {
        SCOPED_TRACE(zoom);
        Look(0, 0, zoom);
        const float before = scene->GetPropTimer();
        scene->DrawProps(0.5f);
        scene->DrawBackdropProps();
        scene->DrawStars(1, 0);
        // The timer has to advance even when the props are too small to draw, or their animation
        // would stand still while zoomed out.
        EXPECT_FLOAT_EQ(before + 0.5f, scene->GetPropTimer());
        EXPECT_EQ(0u, Quads(10, 3).size());
        EXPECT_EQ(0u, Quads(1, 0).size());
        // The backdrop prop is drawn at any zoom.
        EXPECT_EQ(1u, Quads(2, 3).size());
    }
}

TEST_F(PropDraw, APropWithoutAFramePerPaletteDrawsNothing)
{
    scene->SPRITE_SetPropGroupIndex("broken", 4);
    AddProp(0, 0, 4, 1, 700);
    // One frame shared by two palettes is 1 / 2 = 0 in whole numbers. Picking a frame modulo that
    // count would divide by zero, so the prop has to be skipped first.
    scene->DrawProps(0.25f);
    EXPECT_EQ(0u, QuadCount());
}

TEST_F(PropDraw, StarsAreTwoPerCellTheSameEveryFrameAndFadeByTheGradient)
{
    scene->SPRITE_SetStarSprite("props", "torch_1");
    scene->SetStarScaleTop(1);
    scene->SetStarScaleMiddle(1);
    scene->SetStarScaleBottom(1);
    auto draw = [&] {
        Look(5000, -3000, 0.25f);
        scene->DrawStars(1, 0);
        return Quads(1, 0);
    };
    const std::vector<WorldQuad> first = draw(), second = draw();
    const lmRectangle<float> view = scene->GetCameraRect(1, 0);
    // Cells over the view plus one on each side; the quads the screen shows.
    const int cols = int(std::floor(view.right / 2048) - std::floor(view.left / 2048)) + 3;
    const int rows = int(std::floor(view.bottom / 2048) - std::floor(view.top / 2048)) + 3;
    EXPECT_GE(size_t(2 * cols * rows), first.size());
    ASSERT_LT(0u, first.size());
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].page, second[i].page);
        EXPECT_TRUE(first[i].p[0].x == second[i].p[0].x && first[i].p[0].y == second[i].p[0].y);
        // The page is unsigned, so a page below 100 would wrap to a huge number and fail too; one
        // comparison checks both ends.
        EXPECT_GE(2u, first[i].page - 100);  // frames 0 to 2
    }
    // Cell (2, -2) holds its stars at the hash's place, 350 units on.
    const uint32_t v = LmPositionHash(2, uint32_t(-2), 0);
    // The low 16 bits of the hash place the star across the cell and the high 16 bits down it,
    // each scaled to 0 to 2048. The cell's corner is (2 * 2048, -2 * 2048) = (4096, -4096).
    const lmVector2 star(float(v & 0xffff) / 65535 * 2048 + 4096 + 350, float(v >> 16) / 65535 * 2048 - 4096 + 350);
    bool found = false;
    for (const WorldQuad& q : first)
        found = found || (std::fabs(q.Centre().x - star.x) < 0.5f && std::fabs(q.Centre().y - star.y) < 0.5f);
    EXPECT_TRUE(found);

    // All scales 0: no stars; a gradient line on the view's edge stays finite.
    scene->SetStarScaleTop(0);
    scene->SetStarScaleMiddle(0);
    scene->SetStarScaleBottom(0);
    EXPECT_EQ(0u, draw().size());
    scene->SetStarScaleTop(1);
    // At 0 or 1 the line lies on an edge of the view, so the distance from line to edge is zero on
    // one side, and dividing by it would give infinity or NaN.
    for (float g : {0.0f, 1.0f}) {
        scene->SetStarGradientMiddle(g);
        for (const WorldQuad& q : draw())
            EXPECT_TRUE(std::isfinite(q.colour.w) && q.colour.w >= 0.0f && q.colour.w <= 1.0f);
    }
    // Top 0, middle 1, bottom 0: brightness falls off linearly from the
    // line to nothing at the view's top and bottom.
    scene->SetStarScaleTop(0);
    scene->SetStarScaleMiddle(1);
    scene->SetStarGradientMiddle(0.5f);
    const float line = (view.top + view.bottom) / 2, half = (view.bottom - view.top) / 2;
    float brightest = 0;
    for (const WorldQuad& q : draw()) {
        // The shift of 350 is taken off again because the fade follows the star's place before the
        // shift. With d = 0.25 a star may be at most 0.75 bright, plus the tolerance.
        const float d = std::fabs(q.Centre().y - 350 - line) / half;
        if (d > 1.0f)
            continue;
        EXPECT_GE(1.0f - d + 0.01f, q.colour.w) << d;
        brightest = std::max(brightest, q.colour.w);
    }
    // Without this, stars that are all black would pass the upper bound above.
    EXPECT_LT(0.0f, brightest);
}

TEST_F(PropDraw, AGoneSpriteManagerIsNeverReached)
{
    // Scripts may keep a scene past the renderer that owns the manager.
    scene->SPRITE_SetPropGroupIndex("torch", 1);
    scene->SPRITE_SetStarSprite("props", "torch_1");
    AddProp(0, 0, 1, 1, 800);
    PutTile(0, 0, 0, 15, 15, 15, 15);
    // The props pointer was obtained through this manager, so Id() must not be called from here
    // on. The tile and prop added above give the passes something they would otherwise draw.
    manager.reset();
    sprites = nullptr;
    scene->SPRITE_SetTileSetIndex("tiles", 2);
    scene->SPRITE_SetPropSetIndex("props", 3);
    scene->SPRITE_SetPropGroupIndex("torch", 2);
    scene->SPRITE_SetStarSprite("props", "vase_1");
    scene->SPRITE_SetSpriteBuffer("tile_buffer");
    EXPECT_EQ(0u, scene->GetTileSprite(2, 1));
    EXPECT_EQ(nullptr, scene->GetTileSpriteBuffer());
    // With no manager there is no error sprite to take bounds from, so a fixed 48 x 48 rectangle
    // is returned.
    EXPECT_EQ(lmRectangle<short>(0, 0, 48, 48), scene->SPRITE_GetPropRect(2, 1, 1));
    scene->DrawTiles(0, 20, true);
    scene->DrawProps(0.1f);
    scene->DrawBackdropProps();
    scene->DrawStars(1, 0);
    EXPECT_EQ(0u, QuadCount());
}

} // namespace
