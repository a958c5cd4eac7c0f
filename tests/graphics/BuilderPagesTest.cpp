// Golden checks of the sprite-set builder's packing and pages on small
// generated sources.
#include "graphics/sprites/lmSpriteManager.h"
#include "tests/graphics/BuilderTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace twtest;

// Builds small sprite sets and compares their pages, pieces and frame bounds with values worked
// out by hand. Sources are written as PNG files, queued on a builder and turned into a set by
// Build; the split case fills the build list itself and calls GeneratePages alone. Three
// coordinate systems meet here: frame pixels, positions on the packing sheet, and pixels of a
// page, which shows 100 sheet pixels each way inside a one-pixel border. Rectangles list top,
// left, bottom, right, with bottom and right exclusive.
TEST(BuilderPages, OpaqueFrameLandsThreePixelsIntoItsPage)
{
    lmSpriteManager manager(nullptr);
    WriteSource("box0001.png", MakeImage(96, 96, Coded));
    lmSpriteBuilder builder("golden", &manager, false);
    builder.Add(0, 0, "box");
    builder.Build();

    lmSpriteSet* set = builder.GetSpriteSet();
    ASSERT_EQ(1u, set->GetSpriteCount());
    ASSERT_EQ(1u, set->GetPageCount());
    EXPECT_EQ(0u, set->GetPage(0)->x);
    EXPECT_EQ(0u, set->GetPage(0)->y);
    const lmSprite* sprite = set->GetSpriteByName("box");
    ASSERT_NE(nullptr, sprite);
    ASSERT_EQ(1u, sprite->GetPieceCount());
    const lmSpriteSub piece = sprite->GetSpriteSub(0);
    EXPECT_EQ(0, piece.page);
    // 96 artwork pixels plus a two-pixel margin on both sides make 100, exactly one page, so one
    // piece is enough.
    EXPECT_EQ(lmRectangle<int>(0, 0, 100, 100), lmRectangle<int>(piece.top, piece.left, piece.bottom, piece.right));
    // A piece's x and y are the frame coordinate at its page's first column and row inside the
    // border. The margin starts at -2, so frame pixel 0 lands on page pixel 0 + 2 + 1 = 3.
    EXPECT_EQ(-2, piece.x);
    EXPECT_EQ(-2, piece.y);
    const lmSpriteFrame* frame = sprite->GetFrame(0, 0);
    EXPECT_EQ(lmRectangle<short>(-2, -2, 98, 98), frame->bounds);
    EXPECT_EQ(lmRectangle<short>(0, 0, 100, 100), frame->virtualRect);
    EXPECT_EQ(0u, frame->blend);

    const lmBitmap page = SetPage(set, 0);
    EXPECT_EQ(Coded(0, 0), page.GetPixel(3, 3));
    EXPECT_EQ(Coded(95, 95), page.GetPixel(98, 98));
    EXPECT_EQ(Coded(17, 60), page.GetPixel(20, 63));
    // A sprite frame is not bled: the margin stays clear.
    for (unsigned i : {0u, 1u, 2u, 99u, 100u, 101u}) {
        EXPECT_EQ(0u, page.GetPixel(i, 50)) << i;
        EXPECT_EQ(0u, page.GetPixel(50, i)) << i;
    }
}

// A frame at sheet x 150..260 touches columns 1 and 2; both pages carry the
// pixels of the other's first column or row in their border.
TEST(BuilderPages, FrameAcrossAPageBoundaryIsSplit)
{
    lmSpriteManager manager(nullptr);
    TestBuilder builder("split", &manager, false);
    lmSpriteSetBuildElement element;
    lmSpriteSetFrameElement frame;
    frame.bitmap = MakeImage(106, 50, Coded);
    frame.ComputeTrim();
    ASSERT_EQ(lmRectangle<int>(-2, -2, 52, 108), frame.trim);
    // The packing step does not run here, so the frame's place in its element and the element's
    // place on the sheet are set by hand. Both are 110 x 54, the size of the trim above.
    frame.packed = lmRectangle<int>(0, 0, 54, 110);
    element.frames.push_back(std::move(frame));
    element.placement = lmRectangle<int>(0, 150, 54, 260);
    builder.GetBuildList().push_back(std::move(element));
    builder.SetSheetExtent(lmRectangle<int>(0, 0, 54, 260));
    builder.GeneratePages();

    const lmSpriteSetFrameElement& f = builder.GetBuildList()[0].frames[0];
    ASSERT_EQ(2u, f.pieces.size());
    EXPECT_EQ(2u, builder.GetBuildList()[0].pieceCount);
    const lmSpriteSub a = f.pieces[0], b = f.pieces[1];
    EXPECT_EQ(0, a.page);
    EXPECT_EQ(1, b.page);
    // Page column 1 covers sheet x 100 to 199, so the part from 150 on becomes 50 to 100. The
    // other 60 columns, 200 to 259, become 0 to 60 on the next page.
    EXPECT_EQ(50, a.left);
    EXPECT_EQ(100, a.right);
    EXPECT_EQ(0, b.left);
    EXPECT_EQ(60, b.right);
    EXPECT_EQ(0, a.top);
    EXPECT_EQ(54, a.bottom);
    EXPECT_EQ(lmRectangle<int>(0, 150, 54, 260), f.sheetRect);
    ASSERT_EQ(2u, builder.GetPages().size());
    // Column 0 is not touched and gets no page, so a page's index in this list is not its column
    // in the grid.
    EXPECT_EQ(1u, builder.GetPages()[0].x);
    EXPECT_EQ(2u, builder.GetPages()[1].x);

    lmBitmap left, right;
    builder.GetPages()[0].CopyToBitmap(left);
    builder.GetPages()[1].CopyToBitmap(right);
    // Sheet x 200 is frame pixel 48: page 1's right border and page 2's first column.
    int px, py;
    // Frame pixel 0 sits at sheet x 152, behind the margin. The page starts at sheet x 100, which
    // is frame coordinate -52, so pixel 48 gives 48 + 52 + 1 = 101.
    PagePixelOf(a, 48, 10, px, py);
    EXPECT_EQ(101, px);
    EXPECT_EQ(Coded(48, 10), left.GetPixel(101, unsigned(py)));
    // This page starts at frame coordinate 48: pixel 48 gives column 1, pixel 47 falls into border
    // column 0, and the last pixel gives 105 - 48 + 1 = 58.
    PagePixelOf(b, 48, 10, px, py);
    EXPECT_EQ(1, px);
    EXPECT_EQ(Coded(48, 10), right.GetPixel(1, unsigned(py)));
    EXPECT_EQ(Coded(47, 10), right.GetPixel(0, unsigned(py)));
    EXPECT_EQ(Coded(105, 10), right.GetPixel(58, unsigned(py)));
    // The frame's bitmap is released once it is paged.
    EXPECT_EQ(0u, f.bitmap.GetPixel(0, 0));
}

// Tile faces are bled on all sides, edge strips only along the strip.
TEST(BuilderPages, TileFramesBleedTheirEdges)
{
    lmSpriteManager manager(nullptr);
    // Sheet of 6 x 5 cells of 96: face 0 at cell (1, 1), top edge 16 at cell (0, 2).
    lmBitmap sheet = Solid(576, 480, 0);
    const lmBitmap face = MakeImage(96, 96, Coded);
    sheet.CopyRect(face, lmRectangle<int>(0, 0, 96, 96), 96, 96);
    sheet.CopyRect(face, lmRectangle<int>(0, 0, 96, 96), 192, 0);
    WriteSource("tiles/tile1_1_0001.png", sheet);
    lmSpriteBuilder builder("tiles", &manager, false);
    builder.AddTile(1);
    builder.Build();

    const lmSprite* tile = builder.GetSpriteSet()->GetSpriteByName("tile1");
    ASSERT_NE(nullptr, tile);
    EXPECT_STREQ("tiles/", tile->sourcePath);
    // One palette yields all 30 frames, although 28 cells of this sheet are empty.
    ASSERT_EQ(30u, tile->GetFrameCount());

    struct Case {
        unsigned frame;
        int originX, originY;
        bool sides;  // bled above and below too
    };
    // Both cells hold the same image, so differences come from the kind of frame alone. Frame 16
    // has its origin 48 rows down, which moves its vertical bounds from -2..98 to -50..50.
    for (const Case& c : {Case{0, 0, 0, true}, Case{16, 0, 48, false}}) {
        SCOPED_TRACE(c.frame);
        const lmSpriteFrame* frame = tile->GetFrameAny(c.frame);
        EXPECT_EQ(lmRectangle<short>(short(-2 - c.originY), short(-2 - c.originX), short(98 - c.originY),
                                     short(98 - c.originX)),
                  frame->bounds);
        ASSERT_EQ(1u, frame->pieceCount);
        const lmSpriteSub piece = tile->GetSpriteSub(frame->firstPiece);
        const lmBitmap page = SetPage(builder.GetSpriteSet(), piece.page);
        int x0, y0;
        // Source pixel (0, 0) lies at minus the origin in sprite coordinates, so this finds where
        // the artwork starts on the page.
        PagePixelOf(piece, -c.originX, -c.originY, x0, y0);
        ASSERT_EQ(3, x0);
        ASSERT_EQ(3, y0);
        EXPECT_EQ(Coded(0, 0), page.GetPixel(3, 3));
        // Along the row: the edge column repeats on both sides.
        EXPECT_EQ(Coded(0, 40), page.GetPixel(2, 43));
        // The artwork fills page columns 3 to 98. Only columns 2 and 99 repeat it; the outer
        // margin column stays clear, as the next check shows for column 1.
        EXPECT_EQ(Coded(95, 40), page.GetPixel(99, 43));
        EXPECT_EQ(0u, page.GetPixel(1, 43));
        // Across: only faces repeat their top and bottom rows and corners.
        EXPECT_EQ(c.sides ? Coded(40, 0) : 0u, page.GetPixel(43, 2));
        EXPECT_EQ(c.sides ? Coded(40, 95) : 0u, page.GetPixel(43, 99));
        EXPECT_EQ(c.sides ? Coded(0, 0) : 0u, page.GetPixel(2, 2));
        EXPECT_EQ(c.sides ? Coded(95, 95) : 0u, page.GetPixel(99, 99));
    }
    // Faces without artwork are transparent and blend.
    EXPECT_EQ(1u, tile->GetFrameAny(1)->blend);
    EXPECT_EQ(0u, tile->GetFrameAny(0)->blend);
}

TEST(BuilderPages, PagesAreStoredPremultiplied)
{
    lmSpriteManager manager(nullptr);
    WriteSource("glow0001.png", Solid(10, 10, 0x80FF0000u));
    lmSpriteBuilder builder("glow", &manager, false);
    builder.Add(0, 0, "glow");
    builder.Build();
    const lmSprite* sprite = builder.GetSpriteSet()->GetSpriteByName("glow");
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(1u, sprite->GetFrame(0, 0)->blend);
    int px, py;
    PagePixelOf(sprite->GetSpriteSub(0), 5, 5, px, py);
    // Alpha 0x80 scales red once, from 0xFF to 0x80. A second multiplication would leave about
    // 0x40.
    EXPECT_EQ(0x80800000u, SetPage(builder.GetSpriteSet(), 0).GetPixel(unsigned(px), unsigned(py)));
}

// Several sprites and frames: every frame's pieces show its own pixels, and
// no two frames' sheet rectangles overlap.
TEST(BuilderPages, PackedFramesDoNotOverlapAndReadBack)
{
    lmSpriteManager manager(nullptr);
    const unsigned sizes[][2] = {{30, 20}, {120, 90}, {250, 40}, {60, 160}};
    for (unsigned i = 0; i < 4; ++i) {
        WriteSource("s" + std::to_string(i) + "0001.png", MakeImage(sizes[i][0], sizes[i][1], Coded));
        // The second frame swaps width and height, so tall and wide rectangles such as 40 x 250
        // and 250 x 40 have to share the sheet.
        WriteSource("s" + std::to_string(i) + "0002.png", Solid(sizes[i][1], sizes[i][0], 0xFF102030u + i));
    }
    lmSpriteBuilder builder("many", &manager, false);
    for (unsigned i = 0; i < 4; ++i)
        builder.Add(7, 3, "s" + std::to_string(i));
    builder.Build();
    lmSpriteSet* set = builder.GetSpriteSet();
    ASSERT_EQ(4u, set->GetSpriteCount());

    std::vector<lmRectangle<short>> rects;
    for (unsigned i = 0; i < 4; ++i) {
        const lmSprite* sprite = set->GetSprite(i);
        ASSERT_EQ(2u, sprite->GetFrameCount());
        for (unsigned f = 0; f < 2; ++f)
            rects.push_back(sprite->GetFrameAny(f)->virtualRect);
        // Every piece of frame 0 shows the coded pixel its offset names.
        const lmSpriteFrame* frame = sprite->GetFrameAny(0);
        for (uint32_t p = 0; p < frame->pieceCount; ++p) {
            const lmSpriteSub piece = sprite->GetSpriteSub(frame->firstPiece + p);
            ASSERT_LT(piece.page, set->GetPageCount());
            const lmBitmap page = SetPage(set, piece.page);
            for (int v = piece.top; v < piece.bottom; v += 7)
                for (int u = piece.left; u < piece.right; u += 7) {
                    // u + piece.x is relative to the sprite's origin, so adding the origin (7, 3)
                    // gives the source pixel. For a frame that starts on a page's first column
                    // piece.x is -9, and u = 0 gives -2, a margin column that must read 0.
                    const int fx = u + piece.x + 7, fy = v + piece.y + 3;  // source pixel
                    const uint32_t want = (fx >= 0 && fy >= 0 && fx < int(sizes[i][0]) && fy < int(sizes[i][1]))
                                              ? Coded(unsigned(fx), unsigned(fy)) : 0u;
                    ASSERT_EQ(want, page.GetPixel(unsigned(u + 1), unsigned(v + 1))) << i << " " << u << "," << v;
                }
        }
    }
    for (size_t a = 0; a < rects.size(); ++a)
        for (size_t b = a + 1; b < rects.size(); ++b) {
            // The rectangles are half-open, so two frames that share an edge still count as apart.
            const bool apart = rects[a].right <= rects[b].left || rects[b].right <= rects[a].left ||
                               rects[a].bottom <= rects[b].top || rects[b].bottom <= rects[a].top;
            EXPECT_TRUE(apart) << a << " " << b;
        }
}

TEST(BuilderPages, DebugSheetOnlyForSetsSpanningRowsAndColumns)
{
    lmSpriteManager manager(nullptr);
    WriteSource("big0001.png", Solid(300, 300, 0xFF00FF00u));
    // The same source goes into both sets, so only the set's name can explain why one of them gets
    // no debug sheet.
    for (const char* setName : {"wide", "script"}) {
        lmSpriteBuilder builder(setName, &manager, false);
        builder.Add(0, 0, "big");
        builder.Build();
        // With its margin the frame is 304 pixels each way, more than three pages of 100, so nine
        // pages is a lower bound wherever it is packed.
        ASSERT_GE(builder.GetSpriteSet()->GetPageCount(), 9u);
    }
    lmBitmap sheet;
    ASSERT_EQ(1, sheet.LoadFile("content_src/sprites_debug/wide.png"));
    EXPECT_EQ(0xFF00FF00u, sheet.GetPixel(150, 150));  // artwork as it was
    // The outline runs along the frame's rectangle including the margin, so it is on row 0 while
    // the artwork starts at row 2.
    EXPECT_EQ(0xFF000000u, sheet.GetPixel(150, 0));    // the frame's outline
    EXPECT_FALSE(FileExists("content_src/sprites_debug/script.png"));

    lmSpriteBuilder small("small", &manager, false);
    small.Add(0, 0, "box");  // no sources: no page, no sheet
    small.Build();
    EXPECT_FALSE(FileExists("content_src/sprites_debug/small.png"));
}

} // namespace
