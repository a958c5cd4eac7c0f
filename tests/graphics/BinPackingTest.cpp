/*
 * Checks the rectangle packer from single node inserts up to whole layouts. The node tests size a
 * free node by hand, insert into it and read back the edges of the node they get. The layout tests
 * pass input and output arrays and compare the returned area or cell count as well as the
 * placements. The last test packs seeded random sets and checks rules that hold for any layout
 * instead of fixed positions.
 */
#include "graphics/lmBinPacking.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Rect = lmRectangle<int>;

// Only the right and bottom edges are set; the tests rely on a new node having left and top at 0.
lmBinPackingNode* Root(lmBinPacking& p, int w, int h)
{
    lmBinPackingNode* n = p.GetFreeNode();
    n->right = w;
    n->bottom = h;
    return n;
}

Rect Of(const lmBinPackingNode* n)
{
    // Rect takes top, left, bottom, right, so Rect(0, 50, 100, 100) covers x 50 to 100 and y 0 to
    // 100.
    return Rect(n->top, n->left, n->bottom, n->right);
}

TEST(BinPacking, InsertCutsAlongTheLongerSlack)
{
    lmBinPacking p;
    lmBinPackingNode* root = Root(p, 100, 100);
    // A 50 x 100 insert leaves 50 units of slack across and none down, so the cut falls at x 50.
    // The second insert fills the other half exactly, and even 1 x 1 then finds no room.
    lmBinPackingNode* a = root->Insert(50, 100, &p);
    lmBinPackingNode* b = root->Insert(50, 100, &p);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Of(a), Rect(0, 0, 100, 50));
    EXPECT_EQ(Of(b), Rect(0, 50, 100, 100));
    EXPECT_EQ(root->Insert(1, 1, &p), nullptr);
}

TEST(BinPacking, InsertAlignedPadsOnlyWhenItSavesCellsOrTheFlagAsks)
{
    struct Case {
        unsigned w;
        bool flag;
        int expectedLeft;
    } cases[] = {{60, false, 100}, {40, false, 50}, {150, false, 50}, {150, true, 100}};
    for (const Case& c : cases) {
        lmBinPacking p;
        lmBinPackingNode* leaf = p.GetFreeNode();
        leaf->left = 50;
        leaf->right = 350;
        leaf->bottom = 300;
        lmBinPackingNode* placed = leaf->InsertAligned(c.w, c.w, &p, 100, c.flag);
        ASSERT_NE(placed, nullptr) << c.w;
        EXPECT_EQ(placed->left, c.expectedLeft) << c.w << " flag " << c.flag;
        EXPECT_EQ(placed->top, 0);
        EXPECT_EQ(placed->right - placed->left, int(c.w));
    }
}

TEST(BinPacking, LeastAreaLatticeAndDegenerateRectangles)
{
    lmBinPacking p;
    // The second rectangle is 7 high but has no width. It comes back as 1 x 1 at the origin, on
    // top of the first, so it adds nothing to the area of 100.
    Rect in[2] = {Rect(5, 5, 15, 15), Rect(0, 0, 7, 0)};
    Rect out[2];
    EXPECT_EQ(p.PackLeastArea(2, in, out, 100, 0, false), 100u);
    EXPECT_EQ(out[0], Rect(0, 0, 10, 10));
    EXPECT_EQ(out[1], Rect(0, 0, 1, 1));

    // With a = 512 the sides are 1, 16, 32, ...: a 17 x 3 rectangle needs 32 x 16.
    Rect wide[1] = {Rect(0, 0, 3, 17)};
    EXPECT_EQ(p.PackLeastArea(1, wide, out, 512, 0, false), 32u * 16u);

    // No rectangles give 1, which keeps 0 free to mean that nothing fitted.
    EXPECT_EQ(p.PackLeastArea(0, nullptr, nullptr, 512, 0, false), 1u);

    // Too big for any size: 0, and the caller's output stays.
    Rect huge[1] = {Rect(0, 0, 600, 10)};
    Rect keep[1] = {Rect(9, 9, 9, 9)};
    EXPECT_EQ(p.PackLeastArea(1, huge, keep, 512, 0, false), 0u);
    EXPECT_EQ(keep[0], Rect(9, 9, 9, 9));
}

TEST(BinPacking, LeastSquaresCountsCoveredCells)
{
    lmBinPacking p;
    std::vector<Rect> in(4, Rect(0, 0, 100, 100));
    std::vector<Rect> out(4);
    EXPECT_EQ(p.PackLeastSquares(4, in.data(), out.data(), 100, 4, false), 4u);
    // Two 40-unit squares side by side take 80 of the cell's 100 units, and a third fits below
    // them.
    in.assign(3, Rect(0, 0, 40, 40));
    out.assign(3, Rect());
    // Three small rectangles share one cell.
    EXPECT_EQ(p.PackLeastSquares(3, in.data(), out.data(), 100, 4, true), 1u);
}

// Property: whatever the input, placements never overlap, stay inside the
// enclosing size, and (aligned) span no more cells than their size needs.
TEST(BinPacking, RandomPackingsAreDisjointInsideAndAligned)
{
    // The fixed seed repeats the same inputs on each run, which keeps the count of packed rounds
    // at the end stable.
    std::mt19937 rng(1234);
    int packed = 0;
    for (int round = 0; round < 60; ++round) {
        const unsigned count = 1 + rng() % 24;
        // The alignment cycles with period 3 and the flag with period 2, so each of the six pairs
        // gets ten of the 60 rounds.
        const unsigned align = (round % 3 == 0) ? 0 : (round % 3 == 1 ? 16 : 100);
        const bool flag = round % 2 == 0;
        const unsigned maxSide = 512;
        std::vector<Rect> in(count), out(count);
        for (Rect& r : in)
            r = Rect(0, 0, 1 + int(rng() % 120), 1 + int(rng() % 120));
        const unsigned area = ([&] {
            lmBinPacking p;
            return p.PackLeastArea(count, in.data(), out.data(), maxSide, align, flag);
        })();
        if (area == 0)
            continue;  // may legitimately not fit; checked below that most do
        ++packed;
        int maxRight = 0, maxBottom = 0;
        for (unsigned i = 0; i < count; ++i) {
            const Rect& a = out[i];
            ASSERT_EQ(a.GetWidth(), in[i].GetWidth());
            ASSERT_EQ(a.GetHeight(), in[i].GetHeight());
            // These two checks must come before the span arithmetic below, where a negative edge
            // would wrap to a huge unsigned value.
            ASSERT_GE(a.left, 0);
            ASSERT_GE(a.top, 0);
            maxRight = std::max(maxRight, a.right);
            maxBottom = std::max(maxBottom, a.bottom);
            for (unsigned j = i + 1; j < count; ++j) {
                const Rect& b = out[j];
                // Right and bottom edges are exclusive, so rectangles that only touch, one ending
                // at 50 and the next starting there, count as apart.
                const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
                ASSERT_TRUE(apart) << "round " << round << " rects " << i << "," << j;
            }
            if (align) {
                const unsigned w = unsigned(a.GetWidth()), h = unsigned(a.GetHeight());
                // Counts cells from the first touched to the last. With cells of 100, a width of
                // 20 at left 90 gives 109 / 100 - 90 / 100 + 1 = 2, while its size needs only 1,
                // and would fail.
                const unsigned spanX = (a.left + w - 1) / align - a.left / align + 1;
                const unsigned spanY = (a.top + h - 1) / align - a.top / align + 1;
                ASSERT_EQ(spanX, (w + align - 1) / align) << round;
                ASSERT_EQ(spanY, (h + align - 1) / align) << round;
                if (flag && w > align) {
                    ASSERT_EQ(a.left % int(align), 0);
                }
            }
        }
        ASSERT_LE(unsigned(maxRight) * unsigned(maxBottom), area);
        ASSERT_LE(unsigned(maxRight), maxSide);
        ASSERT_LE(unsigned(maxBottom), maxSide);
    }
    // Rounds that do not fit are skipped above, so this bound keeps the test from passing with
    // hardly anything checked.
    EXPECT_GT(packed, 50);
}

} // namespace
