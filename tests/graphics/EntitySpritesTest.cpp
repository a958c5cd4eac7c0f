// Entity sprites: names to ids through shared copy-on-write maps of the game
// sprite cache, lookups before binding, stale ids, and drawing through the
// chosen buffer.
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using twtest::LogWatch;

// Declaration order matters here: the upload log must exist before the factory captures it, and
// the renderer before the sprite manager takes its address. Destruction runs the other way. The
// cache is a raw pointer given up in TearDown, which runs after a test body's own entity values
// are gone but before these members are destroyed.
struct EntitySprites : ::testing::Test {
    std::shared_ptr<twtest::UploadLog> uploads = std::make_shared<twtest::UploadLog>();
    lmRenderer renderer{4096, nullptr};
    lmSpriteManager sprites{&renderer, twtest::RecordingFactory(uploads)};
    lmGameSpriteCache* cache = new lmGameSpriteCache();

    void SetUp() override { twtest::Use1280x800(); }
    void TearDown() override { cache->Release(); }

    // A set of sprites, each with `frames` frames of one 10 x 10 piece and
    // `palettes` palettes; bounds grow with the frame index.
    lmSpriteSet* MakeSet(const char* name, std::initializer_list<const char*> names, uint32_t frames = 2,
                         uint8_t palettes = 1)
    {
        sprites.LoadSpriteSet(name, false);
        lmSpriteSet* set = sprites.GetSpriteSet(name);
        // Only a set that has no page yet gets one, so the pieces below, which name page 0, have a
        // page to refer to.
        if (set->GetPageCount() == 0) {
            lmBitmap page;
            page.Allocate(102, 102);
            page.Clear();
            set->GetPages().emplace_back();
            set->GetPages().back().CopyFromBitmap(page);
        }
        for (const char* n : names) {
            // Frames of all palettes lie in one flat array, so 3 frames with 2 palettes make 6
            // entries. They share the single piece.
            lmSprite* s = new lmSprite(frames * palettes, 1);
            // At most size - 1 characters are copied, so a long name is cut and the last byte of
            // the array is left alone.
            std::strncpy(s->name, n, sizeof(s->name) - 1);
            s->paletteCount = palettes;
            for (uint32_t f = 0; f < frames * palettes; ++f) {
                lmSpriteFrame frame;
                frame.pieceCount = 1;
                // The order is top, left, bottom, right. The unsigned f makes -5 - f wrap, and the
                // cast to short brings it back: f = 1 gives (-6, -5, 5, 6).
                frame.bounds = lmRectangle<short>(short(-5 - f), -5, 5, short(5 + f));
                s->SetFrame(&frame, f);
            }
            // After the page come top, left, bottom and right within it, then the x and y offset.
            // Offsets of -5 centre the 10 x 10 piece on the origin.
            s->pieces[0] = lmSpriteSub{0, 0, 0, 10, 10, -5, -5};
            // The set takes the sprite over, so nothing here deletes it. Tests read spriteId only
            // after this call.
            set->AppendSprite(s);
        }
        return set;
    }
    // Adds up the quads over the linked layers of chain 0. A null chain gives 0, which is how the
    // tests recognise that nothing was drawn.
    static size_t QuadCount(const lmRenderScene& s)
    {
        size_t n = 0;
        for (lmRenderLayer* c = s.GetChainBeingFilled(0); c; c = c->next)
            n += c->count;
        return n;
    }
};

// Nothing may read through the missing entry before Cache binds one.
TEST_F(EntitySprites, UnboundValueAnswersAsForUnknownNames)
{
    MakeSet("a", {"hero"});
    lmEntitySprites e(&sprites);
    EXPECT_FALSE(e.IsCached());
    EXPECT_EQ(nullptr, e.GetCache());
    // Id 0 means no sprite. The other fallbacks are a unit rectangle, length -1 and no palettes,
    // the same answers a bound value gives for an unmapped name.
    EXPECT_EQ(0u, e.GetSpriteId("hero"));
    EXPECT_EQ(lmRectangle<float>(0, 0, 1, 1), e.GetSpriteRectangle("hero", 0));
    EXPECT_EQ(-1, e.GetAnimationLength("hero"));
    EXPECT_EQ(0u, e.GetPaletteCount("hero"));
    // Created right before the call, so New() holds only what is logged from here on.
    LogWatch log;
    e.AddSpriteSet("a", 0.0f);
    EXPECT_NE(std::string::npos, log.New().find("not cached"));
    EXPECT_EQ(0u, e.GetSpriteId("hero"));
    // Set queries do not need an entry.
    EXPECT_EQ(1u, e.GetSpriteCount("a"));
    EXPECT_EQ("hero", e.GetSpriteName("a", 0));
    e.SetBuffer("font");  // none made: no buffer
    lmRenderScene scene(&renderer, &sprites, 1, 1);
    e.Draw(&scene, 0, 0, "hero", 0, 0, 0, 0, 0, 1, 1, 0xFFFFFFFFu);
    e.DrawTrailSprite(&scene, "hero", 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(0u, QuadCount(scene));

    // A default-constructed value (no sprite manager) is just as safe.
    lmEntitySprites bare;
    bare.AddSpriteSet("a");
    EXPECT_EQ(0u, bare.GetSpriteCount("a"));
    EXPECT_EQ("error_sprite", bare.GetSpriteName("a", 0));
    // A null cache leaves the value unbound instead of failing.
    bare.Cache(nullptr, "x");
    EXPECT_FALSE(bare.IsCached());
}

TEST_F(EntitySprites, ValuesBoundToOneEntryShareTheMapAndLaterSetsWin)
{
    lmSpriteSet* a = MakeSet("a", {"hero", "tile_a", "shared"});
    lmSpriteSet* b = MakeSet("b", {"shared", "tile_b", "tile_c"});
    lmEntitySprites one(&sprites), two(&sprites), other(&sprites);
    // The name picks the entry: both "enemy" values reach one map, while "player" gets its own.
    // The set added through one below is therefore visible through two, but not through other.
    one.Cache(cache, "enemy");
    two.Cache(cache, "enemy");
    other.Cache(cache, "player");
    one.AddSpriteSet("a", 1.0f);
    EXPECT_EQ(a->GetSprite(0)->spriteId, two.GetSpriteId("hero"));
    EXPECT_EQ(0u, other.GetSpriteId("hero"));
    // Copying a value copies its binding, so later additions made through one also show up in
    // copy.
    lmEntitySprites copy = two;
    EXPECT_EQ(copy.GetCache(), one.GetCache());

    one.AddSpriteSet("b");
    EXPECT_EQ(b->GetSprite(0)->spriteId, two.GetSpriteId("shared"));
    // Adding a set again moves it to the end of the list rather than listing it twice, giving b,
    // a. Its names are mapped afresh, so "shared" goes from b's sprite 0 back to a's sprite 2,
    // while names found only in b stay mapped.
    one.AddSpriteSet("a");
    EXPECT_EQ(a->GetSprite(2)->spriteId, copy.GetSpriteId("shared"));
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), one.GetCache()->setList);
    EXPECT_EQ(b->GetSprite(2)->spriteId, one.GetSpriteId("tile_c"));

    EXPECT_EQ(3u, one.GetSpriteCount("b"));
    // Two of the three sprites count as tiles: tile_b and tile_c, but not "shared".
    EXPECT_EQ(2u, one.GetTileCount("b"));
    EXPECT_EQ("tile_c", one.GetSpriteName("b", 2));
    LogWatch log;
    // Index 3 is one past the end of a three-sprite set. It yields the fallback name without
    // logging, unlike the unknown set added below.
    EXPECT_EQ("error_sprite", one.GetSpriteName("b", 3));
    EXPECT_EQ("", log.New());
    EXPECT_EQ("error_sprite", one.GetSpriteName("nope", 0));
    EXPECT_EQ(0u, one.GetSpriteCount("nope"));
    EXPECT_EQ(0u, one.GetTileCount("nope"));
    one.AddSpriteSet("nope");
    const std::string said = log.New();
    // A search rather than an exact match, because the text also covers anything logged by the
    // three queries before the add.
    EXPECT_NE(std::string::npos, said.find("Sprite set \"nope\" not found.\n"));
}

// A fork holding the entry's map keeps it unchanged when the live side adds.
TEST_F(EntitySprites, AddingToASharedMapCopiesItFirst)
{
    lmSpriteSet* a = MakeSet("a", {"hero"});
    MakeSet("b", {"hero", "villain"});
    lmEntitySprites live(&sprites);
    live.Cache(cache, "enemy");
    live.AddSpriteSet("a");
    lmGameSpriteCache::Entry forked = *cache->CacheEntitySprites("enemy");  // shares the map
    const lmEntitySpritesCache* before = forked.Get();
    live.AddSpriteSet("b");
    // An add can move the live side to a new map, so a pointer from GetCache must not be kept
    // across AddSpriteSet. The copy carries over the name and the earlier set list.
    EXPECT_NE(before, live.GetCache());
    EXPECT_EQ(before, forked.Get());
    EXPECT_EQ(a->GetSprite(0)->spriteId, forked->spriteMap.at("hero").spriteId);
    EXPECT_EQ(0u, forked->spriteMap.count("villain"));
    EXPECT_EQ((std::vector<std::string>{"a"}), forked->setList);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), live.GetCache()->setList);
    EXPECT_EQ("enemy", live.GetCache()->name);
    // Unshared, the map is changed in place.
    const lmEntitySpritesCache* now = live.GetCache();
    // Assigning an empty entry drops the fork's hold on the old map. The add that follows must
    // then keep the address read just before.
    forked = lmGameSpriteCache::Entry();
    live.AddSpriteSet("a");
    EXPECT_EQ(now, live.GetCache());
}

TEST_F(EntitySprites, FrameQueriesAndStaleIds)
{
    MakeSet("a", {"hero"}, 3, 2);
    lmEntitySprites e(&sprites);
    e.Cache(cache, "x");
    e.AddSpriteSet("a");
    // The 6 flat entries divided by 2 palettes give 3 frames.
    EXPECT_EQ(3, e.GetAnimationLength("hero"));
    EXPECT_EQ(2u, e.GetPaletteCount("hero"));
    EXPECT_EQ(lmRectangle<float>(-6, -5, 5, 6), e.GetSpriteRectangle("hero", 1));
    // Beyond the flat frame array: the last frame.
    EXPECT_EQ(lmRectangle<float>(-10, -5, 5, 10), e.GetSpriteRectangle("hero", 99));
    EXPECT_EQ(lmRectangle<float>(0, 0, 1, 1), e.GetSpriteRectangle("villain", 0));
    EXPECT_EQ(-1, e.GetAnimationLength("villain"));

    // The id is read before unloading because the map is not told about the unload. A nonzero id
    // therefore does not prove that the sprite still exists; the queries below fall back as they
    // do for unknown names.
    const uint32_t id = e.GetSpriteId("hero");
    sprites.UnloadSpriteSet("a");
    EXPECT_EQ(id, e.GetSpriteId("hero"));  // still mapped, but stale
    EXPECT_EQ(-1, e.GetAnimationLength("hero"));
    EXPECT_EQ(0u, e.GetPaletteCount("hero"));
    EXPECT_EQ(lmRectangle<float>(0, 0, 1, 1), e.GetSpriteRectangle("hero", 0));
}

TEST_F(EntitySprites, DrawNeedsABufferAndAMappedName)
{
    MakeSet("a", {"hero"});
    sprites.CreateSpriteBuffer("entities", 1024, 1024);
    lmEntitySprites e(&sprites);
    e.Cache(cache, "x");
    e.AddSpriteSet("a");
    lmRenderScene scene(&renderer, &sprites, 1, 1);

    LogWatch log;
    // The name is mapped, but no buffer has been chosen, so the draw logs the failure and adds no
    // quad.
    e.Draw(&scene, 0, 0, "hero", 0, 0, 0, 0, 0, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ("Failed to draw heroNo sprite buffer assigned to entity.\n", log.New());
    EXPECT_EQ(0u, QuadCount(scene));

    LogWatch missing;
    // An unknown buffer name logs and leaves the buffer null.
    e.SetBuffer("nope");
    EXPECT_EQ("SPRITE BUFFER \"nope\" NOT FOUND", missing.New());
    EXPECT_EQ(nullptr, e.GetBuffer());

    e.SetBuffer("entities");
    // Fatal on failure, because the buffer is dereferenced further down.
    ASSERT_EQ(sprites.GetSpriteBuffer("entities"), e.GetBuffer());
    e.Draw(&scene, 0, 0, "villain", 0, 0, 0, 0, 0, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(0u, QuadCount(scene));
    // Frame 1 has one piece, so exactly one quad is expected. The fatal check after it guards the
    // read of graphics[0].
    e.Draw(&scene, 0, 0, "hero", 1, 0, 0, 0, 0, 1, 1, 0xFFFFFFFFu);
    ASSERT_EQ(1u, QuadCount(scene));
    const lmGraphic& quad = scene.GetChainBeingFilled(0)->graphics[0];
    // The quad must use the texture of the chosen buffer, since the sprites are drawn from there.
    EXPECT_EQ(e.GetBuffer()->GetTextureId(), quad.material.GetTexture());
    EXPECT_EQ(LM_SHADER_MAIN, quad.material.GetTechnique());
}

} // namespace
