// The sprite-set builder's sources, build decision, rebuilds and names.
#include "graphics/builder/LmContentPath.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "tests/graphics/BuilderTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace twtest;

// Checks how the builder turns names, paths and raw bytes into frames, and when it builds at all.
// Some cases call FindFrames, FindFilth or FindTiles directly on an element; the others queue
// sources, call Build or Rebuild and inspect the resulting set. The finders write their counts
// back into the element, which Read collects together with the number of frames. A source that
// yields nothing still leaves a sprite in the set, so sprite counts follow what was queued and not
// what was found.
struct Found {
    size_t frames;
    uint32_t palettes;
};

// Takes the element by value because FindFrames writes framesFound and paletteCount into it; the
// caller's element stays as it was. It also checks that frame indices run on without a gap from 0,
// across palettes too.
Found Read(lmSpriteBuilder& builder, lmSpriteSetAddElement element)
{
    const std::vector<lmSpriteSetFrameElement> frames = builder.FindFrames(element);
    EXPECT_EQ(frames.size(), element.framesFound);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(i, frames[i].frameIndex);
    return {frames.size(), element.paletteCount};
}

lmSpriteSetAddElement Element(const std::string& name, const std::string& path = "")
{
    lmSpriteSetAddElement e;
    e.name = name;
    e.path = path;
    return e;
}

TEST(BuilderSources, FrameFilesAndPalettes)
{
    lmSpriteManager manager(nullptr);
    lmSpriteBuilder builder("src", &manager, false);
    const lmBitmap dot = Solid(4, 4, 0xFFFFFFFFu);
    for (const char* f : {"p/run0001.png", "p/run0002.png", "p/run_1_0001.png", "pal/jump_1_0001.png",
                          "pal/jump_2_0001.png", "gap/hop0001.png", "gap/hop0003.png", "pal/skip_2_0001.png"})
        WriteSource(f, dot);
    // Files without a palette number are palette 0, and a number between underscores names the
    // palette. For "run", two files of palette 0 and one of palette 1 give three frames but a
    // palette count of 1. The count is 1 even when nothing is found.
    struct Case {
        const char* path;
        const char* name;
        size_t frames;
        uint32_t palettes;
    } cases[] = {
        {"p/", "run", 3, 1},    // palette 0 and palette 1 both count as 1
        {"pal/", "jump", 2, 2}, // palette 0 may be missing
        {"gap/", "hop", 1, 1},  // reading stops at the first missing number
        {"pal/", "skip", 0, 1}, // palette 1 missing: palette 2 is never read
        {"", "none", 0, 1},
    };
    for (const Case& c : cases) {
        const Found found = Read(builder, Element(c.name, c.path));
        EXPECT_EQ(c.frames, found.frames) << c.name;
        EXPECT_EQ(c.palettes, found.palettes) << c.name;
    }
}

TEST(BuilderSources, FrameNumbersArePaddedToFourDigits)
{
    lmSpriteManager manager(nullptr);
    lmSpriteBuilder builder("numbers", &manager, false);
    const lmBitmap dot = Solid(2, 2, 0xFF0000FFu);
    // Going past 9 shows that the number is padded to a fixed width: the tenth file is anim0010,
    // not anim00010.
    for (unsigned n = 1; n <= 12; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "anim%04u.png", n);
        WriteSource(file, dot);
    }
    EXPECT_EQ(12u, Read(builder, Element("anim")).frames);
    WriteSource("short1.png", dot);  // unpadded numbers are not sources
    EXPECT_EQ(0u, Read(builder, Element("short")).frames);
}

TEST(BuilderSources, RawBytesGiveOneFrameAtTheirOrigin)
{
    lmSpriteManager manager(nullptr);
    lmSpriteBuilder builder("raw", &manager, false);
    unsigned char* png = nullptr;
    unsigned size = 0;
    ASSERT_EQ(1, Solid(8, 6, 0xFF00FF00u).SavePngMemory(&png, &size));
    // The size is passed explicitly because PNG data contains zero bytes, which would end a plain
    // C string early.
    const std::string bytes(reinterpret_cast<char*>(png), size);
    std::free(png);

    builder.AddRaw(5, 4, "embed", bytes);
    // Bytes that do not decode, and no bytes at all, still give a sprite, but one without frames.
    builder.AddRaw(0, 0, "broken", "not a png");
    builder.AddRaw(0, 0, "empty", "");
    builder.Build();
    lmSpriteSet* set = builder.GetSpriteSet();
    ASSERT_EQ(3u, set->GetSpriteCount());
    const lmSprite* embed = set->GetSpriteByName("embed");
    ASSERT_EQ(1u, embed->GetFrameCount());
    // The 8 x 6 image grows by the two-pixel margin and is then moved by its origin (5, 4): top -2
    // - 4 = -6, left -2 - 5 = -7, bottom 6 + 2 - 4 = 4, right 8 + 2 - 5 = 5.
    EXPECT_EQ(lmRectangle<short>(-6, -7, 4, 5), embed->GetFrameAny(0)->bounds);
    EXPECT_EQ(0u, set->GetSpriteByName("broken")->GetFrameCount());
    EXPECT_EQ(0u, set->GetSpriteByName("empty")->GetFrameCount());
}

TEST(BuilderSources, FilthStripsAndShortSheets)
{
    lmSpriteManager manager(nullptr);
    WriteSource("filth/filth0001.png", Solid(200, 48, 0xFF884422u));
    lmSpriteBuilder builder("filth", &manager, false);
    lmSpriteSetAddElement e = Element("filth", "filth/");
    e.kind = LM_SPRITE_ELEMENT_FILTH;
    const std::vector<lmSpriteSetFrameElement> frames = builder.FindFilth(e);
    // The sheet is only 200 pixels wide, yet all seven frames are returned, so the frame numbers
    // do not depend on the sheet's length.
    ASSERT_EQ(7u, frames.size());
    EXPECT_EQ(48, frames[0].originX);
    EXPECT_EQ(24, frames[0].originY);
    EXPECT_EQ(0, frames[1].originX);
    // Frame 4 starts at column 192 and finds 8 columns of artwork; with the margin its right edge
    // is 8 + 2 = 10. Frame 6 lies wholly past the sheet and trims to the margin alone.
    EXPECT_EQ(lmRectangle<int>(-2, -2, 50, 10), frames[4].trim);  // 200 - 192 = 8 columns
    EXPECT_EQ(lmRectangle<int>(-2, -2, 2, 2), frames[6].trim);    // wholly transparent
    for (const auto& f : frames)
        EXPECT_EQ(0u, f.palette);

    builder.AddFilth();  // filth and spikes, the latter without a source
    builder.Build();
    lmSpriteSet* set = builder.GetSpriteSet();
    ASSERT_EQ(2u, set->GetSpriteCount());
    EXPECT_EQ(7u, set->GetSpriteByName("filth")->GetFrameCount());
    EXPECT_EQ(0u, set->GetSpriteByName("spikes")->GetFrameCount());
    EXPECT_STREQ("filth/", set->GetSpriteByName("spikes")->sourcePath);
}

TEST(BuilderSources, TileSheetLayoutAndPalettes)
{
    lmSpriteManager manager(nullptr);
    lmSpriteBuilder builder("tiles", &manager, false);
    // Each cell of the sheet filled with its own colour (row, column).
    const lmBitmap sheet = MakeImage(576, 480, [](unsigned x, unsigned y) { return 0xFF000000u | (y / 96) << 8 | x / 96; });
    WriteSource("t/tile3_1_0001.png", sheet);
    WriteSource("t/tile3_2_0001.png", sheet);
    WriteSource("t/tile4_2_0001.png", sheet);  // palette 1 missing
    lmSpriteSetAddElement e = Element("tile3", "t/");
    const std::vector<lmSpriteSetFrameElement> frames = builder.FindTiles(e, 2);
    // Two palettes of 30 frames each. The second palette's frames follow the first's, so frame 45
    // is cell 15 again and frame 30 is the first one of palette 2.
    ASSERT_EQ(60u, frames.size());
    EXPECT_EQ(2u, e.paletteCount);
    // Frames 0 to 14 are the faces, counted along rows 1 to 3 in columns 1 to 5: frame 14 is row 1
    // + 14 / 5 = 3, column 1 + 14 % 5 = 5. The edges follow, with the samples taken from row 0,
    // row 4 and then column 0, each with its own origin.
    struct Cell {
        unsigned frame, row, column;
        int ox, oy;
    } cells[] = {{0, 1, 1, 0, 0},   {4, 1, 5, 0, 0},    {5, 2, 1, 0, 0},  {14, 3, 5, 0, 0},   {15, 0, 1, 96, 48},
                 {16, 0, 2, 0, 48}, {20, 4, 1, 96, 48}, {24, 4, 5, 0, 48}, {25, 0, 0, 48, 96}, {29, 4, 0, 48, 0},
                 {45, 0, 1, 96, 48}};
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(0xFF000000u | c.row << 8 | c.column, frames[c.frame].bitmap.GetPixel(50, 50));
        EXPECT_EQ(c.ox, frames[c.frame].originX);
        EXPECT_EQ(c.oy, frames[c.frame].originY);
        EXPECT_EQ(c.frame, frames[c.frame].frameIndex);
    }
    EXPECT_EQ(2u, frames[30].palette);
    // Palette 2 exists for this tile, but without palette 1 no frame is returned.
    lmSpriteSetAddElement missing = Element("tile4", "t/");
    EXPECT_EQ(0u, builder.FindTiles(missing, 2).size());
}

TEST(BuilderSources, ForcedLengthsPadOrFoldFrames)
{
    lmSpriteManager manager(nullptr);
    // Each frame is one pixel wider than the one before, so the bounds of a stored frame reveal
    // which source it came from.
    for (unsigned n = 1; n <= 12; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "%s%04u.png", n <= 5 ? "five" : "x", n);
        if (n <= 5)
            WriteSource(file, Solid(4 + n, 4, 0xFF101010u * n));
        std::snprintf(file, sizeof file, "twelve%04u.png", n);
        WriteSource(file, Solid(4 + n, 4, 0xFF010101u * n));
    }
    lmSpriteBuilder builder("forced", &manager, false);
    builder.AddForceLength(0, 0, "five", 8);
    builder.AddForceLength(0, 0, "twelve", 8);
    builder.AddForceLength(0, 0, "nothing", 3);
    builder.Build();
    lmSpriteSet* set = builder.GetSpriteSet();

    const lmSprite* five = set->GetSpriteByName("five");
    ASSERT_EQ(8u, five->GetFrameCount());
    // The padding frames have their own numbers but share the pieces and bounds of the last source
    // frame, so no pixels are stored twice.
    for (unsigned f = 5; f < 8; ++f) {
        EXPECT_EQ(f, five->GetFrameAny(f)->frameNumber);
        EXPECT_EQ(five->GetFrameAny(4)->firstPiece, five->GetFrameAny(f)->firstPiece);
        EXPECT_EQ(five->GetFrameAny(4)->bounds, five->GetFrameAny(f)->bounds);
    }
    const lmSprite* twelve = set->GetSpriteByName("twelve");
    ASSERT_EQ(8u, twelve->GetFrameCount());
    // Twelve frames folded into eight keep source frame 6 at position 6 and put the last one, 11,
    // at position 7, so the animation still ends on its final picture.
    EXPECT_EQ(6u, twelve->GetFrameAny(6)->frameNumber);
    EXPECT_EQ(11u, twelve->GetFrameAny(7)->frameNumber);
    EXPECT_EQ(lmRectangle<short>(-2, -2, 6, 18), twelve->GetFrameAny(7)->bounds);  // 16 wide: frame 12
    EXPECT_EQ(12u, twelve->GetPieceCount());  // every source frame's pieces are stored
    EXPECT_EQ(11u, twelve->GetFrameAny(7)->firstPiece);
    const lmSprite* nothing = set->GetSpriteByName("nothing");
    // Without a source the forced length still holds: three numbered frames that have no pieces to
    // draw.
    ASSERT_EQ(3u, nothing->GetFrameCount());
    EXPECT_EQ(2u, nothing->GetFrameAny(2)->frameNumber);
    EXPECT_EQ(0u, nothing->GetFrameAny(2)->pieceCount);
}

// Build runs when the stored set holds fewer sprites than were queued, or
// always for a set without a file; otherwise the stored file is current.
TEST(BuilderSources, BuildDecisionFollowsTheStoredSpriteCount)
{
    WriteSource("a0001.png", Solid(10, 10, 0xFFFF0000u));
    WriteSource("b0001.png", Solid(10, 10, 0xFF00FF00u));
    {
        lmSpriteManager manager(nullptr);
        lmSpriteBuilder builder("deco", &manager, true);
        builder.Add(0, 0, "a");
        builder.Add(0, 0, "b");
        builder.Build();
        ASSERT_TRUE(FileExists("content/sprites/deco"));
    }
    struct stat before;
    ASSERT_EQ(0, stat("content/sprites/deco", &before));
    {
        lmSpriteManager manager(nullptr);
        lmSpriteBuilder builder("deco", &manager, true);
        // Nothing has been queued yet, so these two sprites come from the stored file, read when
        // the builder was made.
        ASSERT_EQ(2u, builder.GetSpriteSet()->GetSpriteCount());
        const lmSprite* stored = builder.GetSpriteSet()->GetSprite(0);
        builder.Add(0, 0, "a");
        builder.Add(0, 0, "b");
        // With the file gone, a write by the next Build would show up as a new file. The unchanged
        // sprite pointer below shows in the same way that the set in memory was left alone.
        std::filesystem::remove("content/sprites/deco");
        builder.Build();
        EXPECT_FALSE(FileExists("content/sprites/deco"));  // nothing written
        EXPECT_EQ(stored, builder.GetSpriteSet()->GetSprite(0));

        // Three queued sprites against two stored ones trigger the build. "c" has no source but
        // counts all the same; otherwise the set would stay one short and be rebuilt on every run.
        builder.Add(0, 0, "c");
        builder.Build();
        EXPECT_TRUE(FileExists("content/sprites/deco"));
        EXPECT_EQ(3u, builder.GetSpriteSet()->GetSpriteCount());
        EXPECT_EQ(0u, builder.GetSpriteSet()->GetSpriteByName("c")->GetFrameCount());
    }
    {
        lmSpriteManager manager(nullptr);
        lmSpriteBuilder builder("memory", &manager, false);
        builder.Add(0, 0, "a");
        builder.Build();
        const uint32_t firstId = builder.GetSpriteSet()->GetSprite(0)->spriteId;
        // This set has no file, so the same queue is built a second time. Sprite ids are not
        // reused, so code that kept an id from before would no longer match this sprite.
        builder.Build();
        EXPECT_GT(builder.GetSpriteSet()->GetSprite(0)->spriteId, firstId);  // rebuilt: new ids
        EXPECT_FALSE(FileExists("content/sprites/memory"));
    }
}

// A rebuild by the same builder starts again from the queued sources: no
// sprite, piece or page of the earlier build is carried over.
TEST(BuilderSources, SecondRebuildStartsFromTheSources)
{
    lmSpriteManager manager(nullptr);
    WriteSource("a0001.png", MakeImage(150, 120, Coded));
    WriteSource("a0002.png", Solid(40, 40, 0xFF00FF00u));
    WriteSource("b0001.png", Solid(60, 30, 0xFF0000FFu));
    lmSpriteBuilder builder("again", &manager, false);
    builder.Add(0, 0, "a");
    builder.Add(0, 0, "b");
    builder.Rebuild();
    lmSpriteSet* set = builder.GetSpriteSet();
    // Kept from the first rebuild as the reference. Leftovers would show as larger counts after
    // the second one, for example four entries in the build list in place of two, or four frames
    // found for "a".
    const uint32_t pages = set->GetPageCount(), pieces = set->GetSprite(0)->GetPieceCount();
    ASSERT_GT(pages, 0u);
    builder.Rebuild();
    EXPECT_EQ(2u, set->GetSpriteCount());
    EXPECT_EQ(2u, builder.GetBuildList().size());
    EXPECT_EQ(pages, set->GetPageCount());
    EXPECT_EQ(pieces, set->GetSprite(0)->GetPieceCount());
    EXPECT_EQ(2u, builder.GetAddList()[0].framesFound);
    for (uint32_t s = 0; s < 2; ++s) {
        const lmSprite* sprite = set->GetSprite(s);
        // A page index left over from the earlier build could point past the new page list.
        for (uint32_t p = 0; p < sprite->GetPieceCount(); ++p)
            EXPECT_LT(sprite->GetPageIndex(p), set->GetPageCount());
    }
    // The pixels are those of the sources, not a stale page's.
    const lmSpriteSub piece = set->GetSpriteByName("b")->GetSpriteSub(0);
    int px, py;
    PagePixelOf(piece, 10, 10, px, py);
    EXPECT_EQ(0xFF0000FFu, SetPage(set, piece.page).GetPixel(unsigned(px), unsigned(py)));
}

TEST(BuilderSources, NamesThatLeaveTheSourceFolderAreRefused)
{
    // The rule looks at path components and not at where the path ends up: "a..b" is an ordinary
    // name, while "a/.." is refused although it leads back to the folder itself. The explicit
    // length of 3 keeps the zero byte inside the last string.
    struct Case {
        std::string relative;
        bool contained;
    } cases[] = {
        {"", true},           {"run", true},          {"player/run", true},    {"a..b", true},
        {"..", false},        {"../evil", false},     {"/etc/passwd", false},  {"a/../../b", false},
        {"a/..", false},      {std::string("x\0y", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.contained, LmIsContainedPath(c.relative)) << c.relative;

    // A PNG just outside content_src/sprites is never read through a name.
    lmSpriteManager manager(nullptr);
    WriteSource("inside0001.png", Solid(4, 4, 0xFFFFFFFFu));
    // These files really exist, so finding no frames for their names below means they were refused
    // and not merely absent.
    WriteSource("../evil0001.png", Solid(4, 4, 0xFFFFFFFFu));
    WriteSource("../tiles/tile1_1_0001.png", Solid(576, 480, 0xFFFFFFFFu));
    // Created before the builder, so that the refusal messages fall into the part of the log it
    // returns.
    LogWatch log;
    lmSpriteBuilder builder("guard", &manager, false);
    builder.Add(0, 0, "../evil");
    builder.SetPath("../");
    builder.Add(0, 0, "evil");
    builder.AddTile(1);
    builder.AddFilth();
    builder.SetPath("/");
    builder.Add(0, 0, std::string(TW_SOURCE_DIR) + "/content_src/Tidewisp");
    builder.SetPath("");
    builder.Add(0, 0, "inside");
    builder.Build();
    lmSpriteSet* set = builder.GetSpriteSet();
    // Two names under "../", one tile, the filth and spikes pair, one absolute path and "inside"
    // make seven. The first six stay in the set without frames, and a refusal does not stop the
    // valid source after them from being built.
    ASSERT_EQ(7u, set->GetSpriteCount());
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(0u, set->GetSprite(i)->GetFrameCount()) << i;
    EXPECT_EQ(1u, set->GetSpriteByName("inside")->GetFrameCount());
    EXPECT_NE(std::string::npos, log.New().find("Sprite source refused, it leaves content_src/sprites"));
}

TEST(BuilderSources, LongNamesAreCutToTheSpriteFields)
{
    lmSpriteManager manager(nullptr);
    const std::string name(40, 'n');
    const std::string path = std::string(50, 'p') + "/";
    WriteSource(path + name + "0001.png", Solid(4, 4, 0xFFFFFFFFu));
    lmSpriteBuilder builder("long", &manager, false);
    builder.SetPath(path);
    builder.Add(0, 0, name);
    builder.Build();
    const lmSprite* sprite = builder.GetSpriteSet()->GetSprite(0);
    ASSERT_NE(nullptr, sprite);
    // The fields hold 31 and 47 characters, so the 40-character name and the 51-character path are
    // both cut. The frame is found all the same, because the source is looked up by the full
    // strings; the stored path has lost even its final slash and no longer names the folder.
    EXPECT_EQ(name.substr(0, 31), std::string(sprite->name));
    EXPECT_EQ(path.substr(0, 47), std::string(sprite->sourcePath));
    EXPECT_EQ(1u, sprite->GetFrameCount());
}

} // namespace
