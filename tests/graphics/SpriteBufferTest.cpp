// The page cache's state machine, frame by frame, through the texture seam.
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The members of a sprite quad that the page cache touches.
struct Quad {
    uint32_t page = 0;
    lmVector2 uv[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    bool padded = false;
    void AddUvOffset(const lmVector2& d)
    {
        for (lmVector2& v : uv)
            v += d;
    }
    void PadForHalfSize() { padded = true; }
};

struct Cache : ::testing::Test {
    std::shared_ptr<twtest::UploadLog> log = std::make_shared<twtest::UploadLog>();
    lmSpriteManager manager{nullptr, twtest::RecordingFactory(log)};
    lmSpriteSet* set = nullptr;

    void SetUp() override
    {
        manager.LoadSpriteSet("pages", false);
        set = manager.GetSpriteSet("pages");
        lmBitmap b;
        b.Allocate(102, 102);
        for (unsigned i = 0; i < 120; ++i) {
            b.Fill(0xFF000000u + i);
            set->GetPages().emplace_back();
            set->GetPages().back().CopyFromBitmap(b);
        }
        set->GetPages().emplace_back();  // page 120 has no image
    }
    lmSpriteBuffer* Make(unsigned w, unsigned h)
    {
        manager.CreateSpriteBuffer("b", w, h);
        return manager.GetSpriteBuffer("b");
    }
    Quad Draw(lmSpriteBuffer* buffer, uint32_t page)
    {
        Quad q;
        q.page = page;
        buffer->AddGraphicPage(&q, set);
        return q;
    }
    void EndFrame()
    {
        manager.UpdateSpriteBufferPriorities();
        manager.DuplicatePageInfo();
        manager.UpdatePageBufferTextures();
    }
    int AgeOf(lmSpriteBuffer* buffer, uint32_t page)
    {
        const lmSpriteBufferPageInfo* c = buffer->FindPage((set->GetIndex() << 16) | page);
        return c ? c->age : -100;
    }
};

TEST_F(Cache, GeometryTextureIdAndFirstFrameAllocation)
{
    lmSpriteBuffer* b = Make(1024, 1024);
    EXPECT_EQ(b->GetCellCount(), 100u);
    EXPECT_EQ(b->GetTextureId(), 1u);
    const Quad q = Draw(b, 0);
    EXPECT_EQ(q.uv[0], lmVector2(0.5f, 0.5f));
    const Quad q2 = Draw(b, 1);
    EXPECT_EQ(q2.uv[2], lmVector2(102 + 10.5f, 10.5f));
    EndFrame();
    EXPECT_EQ(log->allocations, std::vector<unsigned>{1});
    ASSERT_EQ(log->uploads.size(), 0u);  // the allocation on the first step emptied the cells
    Draw(b, 0);
    Draw(b, 9);
    EndFrame();
    ASSERT_EQ(log->uploads.size(), 2u);
    EXPECT_EQ(log->uploads[0].firstPixel, 0xFF000000u);
    EXPECT_EQ(log->uploads[1].firstPixel, 0xFF000009u);
    // Emptying kept the use order: cells 0 and 1 were used last, so cells 2 and 3 fill.
    EXPECT_EQ(log->uploads[0].x, 204u);
    EXPECT_EQ(log->uploads[1].x, 306u);
    EXPECT_EQ(log->uploads[1].width, 102u);
}

TEST_F(Cache, RendererTexturesComeFirstThenBuffersAndTheTableNeverOverflows)
{
    char a, b, c;
    EXPECT_EQ(manager.AddTexture(reinterpret_cast<lmTexture*>(&a)), 1);
    EXPECT_EQ(manager.AddTexture(reinterpret_cast<lmTexture*>(&b)), 2);
    EXPECT_EQ(manager.AddTexture(reinterpret_cast<lmTexture*>(&c)), 3);
    lmSpriteBuffer* buffer = Make(204, 102);
    EXPECT_EQ(buffer->GetTextureId(), 4);
    EXPECT_NE(manager.GetTexture(4), nullptr);
    while (manager.GetTextureCount() < lmSpriteManager::kMaxTextures)
        manager.AddTexture(reinterpret_cast<lmTexture*>(&a));
    EXPECT_EQ(manager.AddTexture(reinterpret_cast<lmTexture*>(&a)), 0);
    EXPECT_EQ(Make(204, 102)->GetTextureId(), 0);
    EXPECT_EQ(manager.GetTexture(1024), nullptr);
}

TEST_F(Cache, HitsLoadOnceAndAFullFrameLeavesQuadsUntranslated)
{
    lmSpriteBuffer* b = Make(1024, 1024);
    EndFrame();
    Draw(b, 5);
    const Quad again = Draw(b, 5);
    EXPECT_EQ(again.uv[0], lmVector2(0.5f, 0.5f));
    for (uint32_t p = 0; p < 100; ++p)
        if (p != 5)
            Draw(b, p);
    const Quad overflow = Draw(b, 100);
    EXPECT_EQ(overflow.uv[0], lmVector2(0, 0));
    EXPECT_EQ(AgeOf(b, 100), -100);
    EndFrame();
    EXPECT_EQ(log->uploads.size(), 100u);
}

TEST_F(Cache, AgesFollowTheFrameSteps)
{
    lmSpriteBuffer* b = Make(204, 102);  // two cells
    EndFrame();
    Draw(b, 0);
    Draw(b, 1);
    EXPECT_EQ(AgeOf(b, 0), 0);
    EndFrame();
    EXPECT_EQ(AgeOf(b, 0), 1);  // uploaded: cannot be taken in the next draw
    EXPECT_EQ(Draw(b, 2).uv[0], lmVector2(0, 0));
    EndFrame();
    // Not drawn in that frame: age 2 during the next draw, still mapped and reused without reloading.
    EXPECT_EQ(AgeOf(b, 0), 2);
    const size_t uploads = log->uploads.size();
    Draw(b, 0);
    EXPECT_EQ(AgeOf(b, 0), 1);
    // Page 1 is least recently used at age 2: page 2 takes its cell.
    EXPECT_EQ(Draw(b, 2).uv[0], lmVector2(102.5f, 0.5f));
    EXPECT_EQ(AgeOf(b, 1), -100);
    EndFrame();
    EXPECT_EQ(log->uploads.size(), uploads + 1);
}

TEST_F(Cache, EmptyCellBehindAFreshOneIsNotTakenAndPagesWithoutBytesAreNeverLoaded)
{
    lmSpriteBuffer* b = Make(306, 102);  // three cells
    EndFrame();
    Draw(b, 0);
    // Cell 1 is now least recently used and empty; page 120 has no image.
    EXPECT_EQ(Draw(b, 120).uv[0], lmVector2(0, 0));
    Draw(b, 1);  // cell 2, the first cell that is still empty
    // The least recently used cell now holds page 0 at age 0: nothing more loads.
    EXPECT_EQ(Draw(b, 3).uv[0], lmVector2(0, 0));
    EXPECT_EQ(AgeOf(b, 3), -100);
    EXPECT_EQ(b->GetCell(1)->age, -1);
    // Pages past the end of the set are treated like pages without bytes.
    EXPECT_EQ(Draw(b, 5000).uv[0], lmVector2(0, 0));
    EXPECT_EQ(Draw(b, 0x10000).uv[0], lmVector2(0, 0));
}

TEST_F(Cache, HalfSizeReloadsAndUploadsHalvedCellsEvenBeyondTheSharedScratch)
{
    lmSpriteBuffer* b = Make(102 * 25, 102);  // 25 columns, more than the 20 shared scratch bitmaps
    EndFrame();
    for (uint32_t p = 0; p < 25; ++p)
        Draw(b, p);
    manager.SetSpriteBufferScale("b", 2);
    manager.SetSpriteBufferScale("nobody", 2);
    EndFrame();  // the scale change empties every cell before upload
    EXPECT_EQ(log->allocations, (std::vector<unsigned>{1, 2}));
    EXPECT_TRUE(log->uploads.empty());
    for (uint32_t p = 0; p < 25; ++p) {
        const Quad q = Draw(b, p);
        EXPECT_TRUE(q.padded);
    }
    EndFrame();
    ASSERT_EQ(log->uploads.size(), 25u);
    EXPECT_EQ(log->uploads[24].x, 102u * 24 / 2);
    EXPECT_EQ(log->uploads[24].width, 51u);
    EXPECT_EQ(log->uploads[24].firstPixel, 0xFF000018u);
}

TEST_F(Cache, ClearingSetsPagesAndEverything)
{
    lmSpriteBuffer* b = Make(306, 102);
    EndFrame();
    Draw(b, 0);
    Draw(b, 1);
    EndFrame();
    const size_t uploads = log->uploads.size();
    lmBitmap red;
    red.Allocate(102, 102);
    red.Fill(0xFFFF0000u);
    set->GetPages()[1].CopyFromBitmap(red);
    b->ClearPage(1, &set->GetPages()[1], set);
    b->ClearPage(7, &set->GetPages()[7], set);  // held by no cell: nothing happens
    EXPECT_EQ(AgeOf(b, 1), 0);
    manager.UpdatePageBufferTextures();
    ASSERT_EQ(log->uploads.size(), uploads + 1);
    EXPECT_EQ(log->uploads.back().firstPixel, 0xFFFF0000u);

    manager.UnloadSpriteSetFromBuffers(set);
    EXPECT_EQ(AgeOf(b, 0), -100);
    EXPECT_EQ(b->GetCell(0)->age, -1);
    Draw(b, 4);
    manager.ClearSpriteBuffers();
    EXPECT_EQ(AgeOf(b, 4), -100);
}

TEST_F(Cache, ReplacedBufferStaysUsableButIsNoLongerStepped)
{
    lmSpriteBuffer* old = Make(204, 102);
    EndFrame();
    lmSpriteBuffer* fresh = Make(204, 102);
    EXPECT_NE(old, fresh);
    EXPECT_EQ(manager.GetSpriteBuffer("b"), fresh);
    Draw(old, 0);
    EndFrame();
    EXPECT_EQ(old->GetCell(0)->age, 0);  // never uploaded
}

} // namespace
