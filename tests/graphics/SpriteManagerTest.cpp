/*
 * Exercises a sprite manager that has no renderer and checks what it hands out: ids, set indices,
 * log messages, packed offsets and thumbnail pages. Tests add sets and sprites in memory, then
 * look them up again by id, index or name while sets come and go. The thumbnail tests share a
 * fixture that makes the editor set first and builds the virtual space second, before a screenshot
 * call needs its slots. Level files are written under relative names and read back through the
 * manager. One load runs in a forked child whose address space is limited.
 */
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using twtest::LogWatch;
using twtest::MakeEditor;
using twtest::Named;

TEST(SpriteManager, ErrorSpriteAndSetExistFromTheStart)
{
    lmSpriteManager m(nullptr);
    lmSprite* error = m.GetSprite(0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error, m.GetErrorSprite());
    EXPECT_EQ(m.GetSprite(1), nullptr);
    // An id too large for 16 bits gives null as well, not some sprite whose id equals its low bits
    // (70000 - 65536 = 4464).
    EXPECT_EQ(m.GetSprite(70000), nullptr);
    lmSpriteSet* set = m.GetSpriteSet(0u);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), "error");
    // The error set carries the name "error", but a lookup by that name does not find it. Index 0
    // does.
    EXPECT_EQ(m.GetSpriteSet("error"), nullptr);
    EXPECT_EQ(error->spriteSet, set);
    EXPECT_EQ(set->GetPageCount(), 1u);
    ASSERT_NE(error->GetFrame(0, 0), nullptr);
    EXPECT_EQ(error->GetFrame(0, 0)->pieceCount, 1u);
    // Unloading the error set does not free the manager's error sprite.
    set->Unload();
    EXPECT_EQ(m.GetSprite(0), error);
}

TEST(SpriteManager, IdsAndIndicesAreNeverReused)
{
    lmSpriteManager m(nullptr);
    EXPECT_EQ(m.LoadSpriteSet("a", false), 1);
    // Loading a name that is already loaded also returns 1 but adds nothing: the count stays at 2,
    // the error set plus "a".
    EXPECT_EQ(m.LoadSpriteSet("a", false), 1);
    EXPECT_EQ(m.GetSpriteSetCount(), 2u);
    lmSpriteSet* a = m.GetSpriteSet("a");
    ASSERT_TRUE(a->AppendSprite(Named("x")));
    ASSERT_TRUE(a->AppendSprite(Named("y")));
    // The first sprite a set adds gets id 2, so "x" is 2 and "y" is 3.
    EXPECT_EQ(a->GetSprite(1)->spriteId, 3u);

    // The comma expression creates the buffer and then fetches it by name. At 204 x 102 it has the
    // area of two 102 x 102 pages.
    lmSpriteBuffer* buffer = (m.CreateSpriteBuffer("b", 204, 102), m.GetSpriteBuffer("b"));
    // The set needs a page with real pixel data before the buffer can be asked for it, so a
    // cleared bitmap is stored as page 0.
    a->GetPages().emplace_back();
    lmBitmap page;
    page.Allocate(102, 102);
    page.Clear();
    a->GetPages()[0].CopyFromBitmap(page);
    buffer->UpdatePriorities();
    ASSERT_NE(buffer->RequirePage(0, a), nullptr);

    m.UnloadSpriteSet("a");
    EXPECT_EQ(m.GetSprite(2), nullptr);
    EXPECT_EQ(m.GetSprite(3), nullptr);
    EXPECT_EQ(m.GetSpriteSet("a"), nullptr);
    // Unloading the set also reaches into the buffer: the cell that held its page goes back to age
    // -1, so no stale page of a dead set stays in use.
    EXPECT_EQ(buffer->GetCell(0)->age, -1);
    // Unloading a name that was never loaded must be harmless.
    m.UnloadSpriteSet("never-loaded");

    m.LoadSpriteSet("a", false);
    lmSpriteSet* again = m.GetSpriteSet("a");
    EXPECT_NE(again, a);
    // The reloaded set gets index 2, although index 1 is vacant, and its first sprite gets id 4,
    // although 2 and 3 are vacant. An old id therefore keeps giving null instead of reaching an
    // unrelated sprite.
    EXPECT_EQ(again->GetIndex(), 2u);
    ASSERT_TRUE(again->AppendSprite(Named("x")));
    EXPECT_EQ(again->GetSprite(0)->spriteId, 4u);
}

// A name's sprite is the newest set's, and what is remembered of it follows
// sets and sprites coming and going.
TEST(SpriteManager, NewestSpriteOfANameFollowsSetsAndSprites)
{
    lmSpriteManager m(nullptr);
    m.LoadSpriteSet("old", false);
    lmSprite* first = Named("x");
    ASSERT_TRUE(m.GetSpriteSet("old")->AppendSprite(first));
    EXPECT_EQ(first, m.FindNewestSprite("x"));
    // The repeated call checks that a remembered answer equals the one first searched for.
    EXPECT_EQ(first, m.FindNewestSprite("x"));
    // This miss matters later: once a "y" is added, the lookup has to find it and not repeat the
    // earlier null.
    EXPECT_EQ(nullptr, m.FindNewestSprite("y"));
    m.LoadSpriteSet("new", false);
    // A newer set without an "x" does not hide the "x" of the older one.
    EXPECT_EQ(first, m.FindNewestSprite("x"));
    lmSprite* second = Named("x");
    ASSERT_TRUE(m.GetSpriteSet("new")->AppendSprite(second));
    EXPECT_EQ(second, m.FindNewestSprite("x"));
    lmSprite* y = Named("y");
    // The sprite goes into the older set while a newer one exists, so a lookup must not stop at
    // the newest set.
    ASSERT_TRUE(m.GetSpriteSet("old")->AppendSprite(y));
    EXPECT_EQ(y, m.FindNewestSprite("y"));
    // With the newest "x" gone, the name falls back to the older set's sprite, and after that set
    // goes too, to null.
    m.UnloadSpriteSet("new");
    EXPECT_EQ(first, m.FindNewestSprite("x"));
    m.UnloadSpriteSet("old");
    EXPECT_EQ(nullptr, m.FindNewestSprite("x"));
}

TEST(SpriteManager, FullTablesAreNeverWrittenPast)
{
    lmSpriteManager m(nullptr);
    m.LoadSpriteSet("many", false);
    lmSpriteSet* set = m.GetSpriteSet("many");
    // Fills the table to its limit through one set. The count includes the ids taken before this
    // set was loaded, so fewer than kMaxSprites sprites are appended.
    while (m.GetSpriteCount() < lmSpriteManager::kMaxSprites)
        ASSERT_TRUE(set->AppendSprite(new lmSprite(0, 0)));
    lmSprite* extra = new lmSprite(0, 0);
    LogWatch log;
    // A refused sprite stays with the caller, which is why the test deletes it. Its id remains 0,
    // and slot 0 must still hold the error sprite.
    EXPECT_FALSE(set->AppendSprite(extra));
    EXPECT_EQ(extra->spriteId, 0u);
    EXPECT_EQ(m.GetSprite(0), m.GetErrorSprite());
    EXPECT_NE(log.New().find("Sprite table full"), std::string::npos);
    delete extra;

    // Each name is made from the current set count, which grows with each load, so no name repeats
    // and the loop reaches the limit.
    while (m.GetSpriteSetCount() < lmSpriteManager::kMaxSets)
        m.LoadSpriteSet("s" + std::to_string(m.GetSpriteSetCount()), false);
    // A full set table still returns 1. The caller learns of the refusal from the lookup, which
    // gives null.
    EXPECT_EQ(m.LoadSpriteSet("one-too-many", false), 1);
    EXPECT_EQ(m.GetSpriteSet("one-too-many"), nullptr);
    EXPECT_EQ(m.GetSpriteSet(1024u), nullptr);
}

TEST(VirtualSpace, MessagesOffsetsAndThumbnailSlots)
{
    lmSpriteManager m(nullptr);
    LogWatch log;
    // Without an editor set, the build logs its first line and nothing more.
    m.BuildVirtualSpace();
    EXPECT_EQ(log.New(), "Building virtual space\n");
    EXPECT_EQ(m.GetEditorSet(), nullptr);

    lmSpriteSet* editor = MakeEditor(m);
    m.LoadSpriteSet("wide", false);
    lmSpriteSet* wide = m.GetSpriteSet("wide");
    wide->AppendSprite(Named("w"));
    wide->GetPages().resize(2);
    wide->GetPages()[1].x = 511;  // 513 pages wide: cannot fit the 512-page space
    m.CreateSpriteBuffer("b", 102, 102);

    // A second watch separates this build's log text from the first build's.
    LogWatch second;
    m.BuildVirtualSpace();
    const std::string text = second.New();
    EXPECT_NE(text.find("Total pages: 10\n"), std::string::npos) << text;
    // The logged box runs from 2, 2 to 515, 4. It is 513 wide, from page x 511 plus 2, and 2 high,
    // so its right edge lies beyond 512.
    EXPECT_NE(text.find("FUUUUUUUUUUUUUUUUUUUUUUUUUUUCK\n [ 2, 2, 515, 4 ]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Clearing sprite buffers\n"), std::string::npos);
    EXPECT_EQ(m.GetEditorSet(), editor);
    // The wide set cannot fit, so the whole packing fails: every offset is 0.
    EXPECT_EQ(editor->GetVirtualOffsetX(), 0);
    EXPECT_EQ(wide->GetVirtualOffsetX(), 0);
    EXPECT_EQ(wide->GetSprite(0)->virtualX, 0);

    const lmSpriteThumbnailSlot& slot3 = m.GetThumbnailSlot(3);
    EXPECT_EQ(slot3.count, 8u);
    EXPECT_EQ(slot3.pages[5], 5u);
    // Piece 5 starts at 100 * 5 - 192 = 308, since each piece is 100 further right than the one
    // before it.
    EXPECT_EQ(slot3.pieces[5].x, 500 - 192);
    // The last frame claims 8 pieces, but only 5 exist.
    EXPECT_EQ(m.GetThumbnailSlot(15).count, 5u);
}

TEST(VirtualSpace, SetsArePackedApartAndRepeatable)
{
    lmSpriteManager m(nullptr);
    for (const char* name : {"a", "b", "c"}) {
        m.LoadSpriteSet(name, false);
        lmSpriteSet* s = m.GetSpriteSet(name);
        s->AppendSprite(Named(name));
        s->GetPages().resize(1);
    }
    // Moving the only page to x 20 makes this set 22 pages wide (20 + 2), so the packer has to
    // handle unequal boxes.
    m.GetSpriteSet("c")->GetPages()[0].x = 20;
    m.BuildVirtualSpace();
    // Reads the offsets afresh on each call, so the same lambda serves before and after the second
    // build.
    auto offsets = [&] {
        std::vector<std::pair<int, int>> o;
        for (const char* name : {"a", "b", "c"})
            o.emplace_back(m.GetSpriteSet(name)->GetVirtualOffsetX(), m.GetSpriteSet(name)->GetVirtualOffsetY());
        return o;
    };
    const auto first = offsets();
    // A sprite carries its set's offset: its virtualX equals the set's horizontal offset after the
    // build.
    EXPECT_EQ(m.GetSpriteSet("a")->GetSprite(0)->virtualX, first[0].first);
    // 2 x 2 pages for a and b, 22 x 2 for c: no two overlap.
    const int widths[3] = {2, 2, 22};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            // Two boxes are apart if one ends at or before the start of the other on at least one
            // axis. Touching is allowed: a box at 0 with width 2 and a box at 2 pass, as 0 + 2 <=
            // 2. Each set is 2 high.
            const bool apart = first[i].first + widths[i] <= first[j].first ||
                               first[j].first + widths[j] <= first[i].first ||
                               first[i].second + 2 <= first[j].second || first[j].second + 2 <= first[i].second;
            EXPECT_TRUE(apart) << i << "," << j;
        }
    m.BuildVirtualSpace();
    // Building again without changes must give the same offsets, so they may not depend on the
    // previous result.
    EXPECT_EQ(offsets(), first);
}

// The editor pointer belongs to the manager, which is a member here, so both last for exactly one
// test.
struct Thumbnails : ::testing::Test {
    lmSpriteManager m{nullptr};
    lmSpriteSet* editor = nullptr;
    void SetUp() override
    {
        editor = MakeEditor(m);
        m.BuildVirtualSpace();
    }
    // Decodes the stored page on each call, so it shows what the set holds and not a buffer cell's
    // copy.
    uint32_t PagePixel(uint32_t page, unsigned x, unsigned y)
    {
        lmBitmap b;
        editor->GetPage(page)->CopyToBitmap(b);
        return b.GetPixel(x, y);
    }
    // A 382 x 182 thumbnail whose pixel (u, v) is 0xFF000000 + u * 256 + v.
    static std::string Thumbnail()
    {
        return twtest::MakeRgbaPng(382, 182, [](unsigned u, unsigned v) { return 0xFF000000u + u * 256 + v; });
    }
    // Builds a 48-byte header with the version at offset 6 and the image length at offset 44, low
    // byte first, then the image and some filler. The declared length is separate from the real
    // one so that a test can make them disagree.
    static std::string LevelFile(unsigned version, const std::string& png, uint32_t declared, size_t tail)
    {
        std::string f(48, '\0');
        f[6] = char(version);
        f[7] = char(version >> 8);
        for (int i = 0; i < 4; ++i)
            f[44 + i] = char(declared >> (8 * i));
        return f + png + std::string(tail, 'x');
    }
};

TEST_F(Thumbnails, PngIsCutIntoTheSlotPagesAndBuffersReload)
{
    m.CreateSpriteBuffer("b", 102, 102);
    lmSpriteBuffer* b = m.GetSpriteBuffer("b");
    b->UpdatePriorities();
    lmBitmap blank;
    blank.Allocate(102, 102);
    blank.Clear();
    editor->GetPages()[1].CopyFromBitmap(blank);
    // Page 1 must already sit in a cell before the screenshot arrives, or there would be nothing
    // to reload.
    ASSERT_NE(b->RequirePage(1, editor), nullptr);
    b->UpdateTexture();

    const std::string png = Thumbnail();
    m.SetScreenshotSlotPng(reinterpret_cast<const uint8_t*>(png.data()), uint32_t(png.size()), 2);
    // Piece j has offset (100 j - 192, -92): page j shows image columns from 100 j.
    EXPECT_EQ(PagePixel(0, 0, 0), 0xFF000000u);
    // Column 5 of page 1 is image column 100 + 5 = 105. Pages are 102 wide but start 100 apart, so
    // neighbours share two columns.
    EXPECT_EQ(PagePixel(1, 5, 7), 0xFF000000u + 105 * 256 + 7);
    // Column 81 of page 3 is image column 381, the last of the 382.
    EXPECT_EQ(PagePixel(3, 81, 0), 0xFF000000u + 381 * 256);
    EXPECT_EQ(PagePixel(3, 82, 0), 0u);  // beyond the image
    EXPECT_EQ(PagePixel(1, 0, 101), 0xFF000000u + 100 * 256 + 101);
    EXPECT_EQ(b->GetCell(0)->age, 0);  // the cell holding page 1 reloads
    EXPECT_EQ(b->GetCell(0)->bitmap.GetPixel(5, 7), 0xFF000000u + 105 * 256 + 7);

    // Bytes that do not decode blank the pages; slot 16 and null data do nothing.
    m.SetScreenshotSlotPng(reinterpret_cast<const uint8_t*>("nonsense"), 8, 0);
    // Slot 0 blanks the page that slot 2 filled, because the slots of this editor set share their
    // pages.
    EXPECT_EQ(PagePixel(1, 5, 7), 0u);
    m.SetScreenshotSlotPng(reinterpret_cast<const uint8_t*>(png.data()), uint32_t(png.size()), 16);
    m.SetScreenshotSlotPng(nullptr, 10, 0);
    EXPECT_EQ(PagePixel(1, 5, 7), 0u);
}

TEST_F(Thumbnails, LevelFileLengthChecks)
{
    const std::string png = Thumbnail();
    const uint32_t n = uint32_t(png.size());
    struct Case {
        const char* file;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"ok.lvl", LevelFile(44, png, n, 1), true},
        {"exact48.lvl", std::string(48, '\0'), false},
        {"v43.lvl", LevelFile(43, png, n, 1), false},
        {"reaches-end.lvl", LevelFile(44, png, n, 0), false},
        {"wraps.lvl", LevelFile(44, png, 0xFFFFFFF0u, 100), false},
    };
    for (const Case& c : cases) {
        // Emptying the page first shows whether a refused file wrote to it, and keeps a success
        // from resting on the previous case.
        editor->GetPages()[1].compressed.clear();
        ASSERT_TRUE(twtest::WriteFile(c.file, c.bytes));
        LogWatch log;
        m.LoadLevelScreenshotFile(c.file, 1);
        if (c.loads) {
            EXPECT_EQ(log.New(), "") << c.file;
            EXPECT_EQ(PagePixel(1, 5, 7), 0xFF000000u + 105 * 256 + 7);
        } else {
            EXPECT_EQ(log.New(), std::string("Unable to load screenshot from ") + c.file + "\n");
            EXPECT_TRUE(editor->GetPages()[1].compressed.empty()) << c.file;
        }
    }
    // Missing, or no regular file: a FIFO is refused at once, not waited on.
    ASSERT_EQ(0, mkfifo("fifo.lvl", 0600));
    for (const char* file : {"absent.lvl", "fifo.lvl"}) {
        LogWatch log;
        const auto start = std::chrono::steady_clock::now();
        m.LoadLevelScreenshotFile(file, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(log.New(), std::string("Load screenshot: Failed to open file ") + file + "\n");
    }
}

// A declared length just below 4 GiB: in 32 bits, length + 48 wraps to 10,
// which the file holds, and the loader would then try to read 4 GiB. In a
// process that may not map that much, the 64-bit check refuses it quietly.
TEST_F(Thumbnails, LengthThatWrapsIn32BitsIsRefusedWithoutAllocatingIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address space limits do not apply under the sanitizers";
#else
    // The declared length is 0xFFFFFFDA. Adding 48 gives 0x10000000A, whose low 32 bits are 10,
    // while the file has 148 bytes.
    ASSERT_TRUE(twtest::WriteFile("wraps32.lvl", LevelFile(44, std::string(100, 'x'), 0xFFFFFFFFu - 47u + 10u, 0)));
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    // The limit is set in a child because it cannot be raised again without privilege and would
    // otherwise hamper the tests that follow.
    const pid_t pid = fork();
    if (pid == 0) {
        long pages = 0;
        // The first number in statm is the size of the process in pages. If it cannot be read,
        // pages stays 0.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // Allows 512 MiB beyond what is mapped now: enough for ordinary work, far too little for a
        // 4 GiB read buffer.
        const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        m.LoadLevelScreenshotFile("wraps32.lvl", 1);
        // Leaves at once, without running the exit handlers and test reporting inherited from the
        // parent. A failed huge allocation would keep the child from getting here.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // A child ended by a signal or with another exit code fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

} // namespace
