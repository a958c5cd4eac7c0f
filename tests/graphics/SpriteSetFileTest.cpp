// The TW_SPR reader and writer against a fixture written byte by byte from the
// file layout, so that a reader and writer wrong in the same way cannot pass.
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

using twtest::LogWatch;

// Appends values low byte first, so u16(0xBEEF) adds EF BE. Each call returns the object, which
// lets a record be written as one chain in file order. Negative values are cast to uint16_t by the
// caller: -2 becomes FE FF.
struct Bytes {
    std::string b;
    Bytes& u8(unsigned v) { b += char(v); return *this; }
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& s(const std::string& t) { b += t; return *this; }
};

// One page of a single colour, 102 x 102 pixels of 4 bytes (41616 in all), as a zlib stream.
std::string PagePixels()
{
    std::string page;
    for (unsigned i = 0; i < 102 * 102; ++i)
        page += std::string("\x33\x22\x11\xFF", 4);  // 0xFF112233, blue byte first
    // compressBound gives the largest possible result, and compress2 then sets n to the real
    // length, to which the string is cut.
    uLongf n = compressBound(uLong(page.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(page.data()), uLong(page.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(n);
    return out;
}

// Keeps the two streams apart so that a test can damage or resize one before the header is built.
struct Fixture {
    std::string sprites, pages;
    // The header with the three ignored fields as the given values.
    std::string File(unsigned ignored = 0, unsigned version = 44) const
    {
        // Header layout by offset: magic 0, version 6, sprite count 8, page count 10, three
        // ignored fields 12 to 17, sprite stream length 18, page stream length 22. The sprite
        // stream starts at 26. Tests patch these offsets directly.
        Bytes h;
        h.s("TW_SPR").u16(version).u16(2).u16(2);
        // With 0 the fields get 100, 1 and 0, the values the writer produces. Any other number
        // fills all three, to show that the reader pays no attention to them.
        if (ignored)
            h.u16(ignored).u16(ignored).u16(ignored);
        else
            h.u16(100).u16(1).u16(0);
        // The lengths are taken from the streams at the time of the call, so an edited stream
        // still gets a matching header.
        h.u32(uint32_t(sprites.size())).u32(uint32_t(pages.size()));
        return h.b + sprites + pages;
    }
};

// Frame reserved halves are 0xBEEF here; the writer puts 0 back.
Fixture MakeFixture(unsigned frameReserved = 0xBEEF)
{
    Bytes s;
    // Sprite "hero": 2 frames, 3 pieces, user data "abc".
    s.u8(4).s("hero").u8(5).s("src/h").u32(3).s("abc");
    // Frame count, piece count, the three signed reserved values and the palette count: 11 bytes.
    s.u16(2).u16(3).u16(uint16_t(-2)).u16(5).u16(7).u8(1);
    // A frame takes 27 bytes: number, reserved half, bounds, virtual rectangle, first piece, piece
    // count and blend. This one is frame number 3 and uses pieces 0 and 1.
    s.u16(3).u16(frameReserved).u16(uint16_t(-10)).u16(uint16_t(-20)).u16(30).u16(40);
    s.u16(1).u16(2).u16(3).u16(4).u32(0).u16(2).u8(1);
    s.u16(4).u16(frameReserved).u16(0).u16(0).u16(5).u16(5);
    // The second frame starts at piece 2 and uses one piece, so the two frames cover all three.
    s.u16(0).u16(0).u16(5).u16(5).u32(2).u16(1).u8(0);
    // A piece takes 10 bytes: its page, four one-byte edges in the order top, left, bottom, right,
    // then a signed x and y.
    s.u16(0).u8(1).u8(2).u8(3).u8(4).u16(uint16_t(-5)).u16(6);
    s.u16(1).u8(0).u8(0).u8(100).u8(100).u16(0).u16(0);
    s.u16(1).u8(10).u8(20).u8(30).u8(40).u16(7).u16(uint16_t(-8));
    // Sprite "tile1": 1 frame, 1 piece, no path or user data, 2 palettes.
    s.u8(5).s("tile1").u8(0).u32(0);
    s.u16(1).u16(1).u16(0).u16(0).u16(0).u8(2);
    s.u16(0).u16(frameReserved).u16(0).u16(0).u16(1).u16(1).u16(0).u16(0).u16(1).u16(1).u32(0).u16(1).u8(0);
    s.u16(0).u8(0).u8(0).u8(1).u8(1).u16(0).u16(0);
    Bytes p;
    const std::string pixels = PagePixels();
    // A page record is x, y, the compressed length and the data. The second page, at 3, 1, has
    // length 0 and so no pixels.
    p.u8(0).u8(0).u32(uint32_t(pixels.size())).s(pixels);
    p.u8(3).u8(1).u32(0);
    return {s.b, p.b};
}

// The mkdir results are ignored because the folders may exist from an earlier test. A failed write
// ends just this helper and marks the test as failed; the caller carries on.
void PutFile(const std::string& name, const std::string& bytes)
{
    mkdir("content", 0755);
    mkdir("content/sprites", 0755);
    ASSERT_TRUE(twtest::WriteFile("content/sprites/" + name, bytes));
}

TEST(SpriteSetFile, ReadsEveryFieldOfAHandWrittenFile)
{
    // The ignored header fields hold 9 here and the frames' reserved halves 0xBEEF, so the file
    // must load in spite of both.
    PutFile("fix", MakeFixture().File(9));
    lmSpriteManager manager(nullptr);
    manager.LoadSpriteSet("fix", true);
    lmSpriteSet* set = manager.GetSpriteSet("fix");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSpriteCount(), 2u);
    EXPECT_EQ(set->GetIndex(), 1u);
    const lmSprite* hero = set->GetSpriteByName("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_STREQ(hero->sourcePath, "src/h");
    // Loading from a file hands out ids just as appending does: the first sprite gets 2.
    EXPECT_EQ(hero->spriteId, 2u);
    EXPECT_EQ(manager.GetSprite(2), hero);
    EXPECT_EQ(hero->spriteSet, set);
    ASSERT_EQ(hero->userDataSize, 3u);
    EXPECT_EQ(std::string(static_cast<const char*>(hero->userData), 3), "abc");
    EXPECT_EQ(hero->reservedA, -2);
    EXPECT_EQ(hero->reservedB, 5);
    EXPECT_EQ(hero->reservedC, 7);
    const lmSpriteFrame* f = hero->GetFrameAny(0);
    EXPECT_EQ(f->frameNumber, 3u);
    EXPECT_EQ(f->bounds, lmRectangle<short>(-10, -20, 30, 40));
    EXPECT_EQ(f->virtualRect, lmRectangle<short>(1, 2, 3, 4));
    EXPECT_EQ(f->pieceCount, 2u);
    EXPECT_EQ(f->blend, 1u);
    EXPECT_EQ(hero->GetFrameAny(1)->firstPiece, 2u);
    // Piece 2 is the last record, so correct values here also show that the records before it were
    // read at the right size.
    const lmSpriteSub p = hero->GetSpriteSub(2);
    EXPECT_EQ(p.page, 1);
    EXPECT_EQ(p.top, 10);
    EXPECT_EQ(p.right, 40);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, -8);
    EXPECT_EQ(hero->GetSpriteSub(0).x, -5);
    EXPECT_EQ(set->GetSpriteByName("tile1")->paletteCount, 2);
    EXPECT_EQ(set->GetTileCount(), 1u);

    ASSERT_EQ(set->GetPageCount(), 2u);
    EXPECT_EQ(set->GetPage(1)->x, 3u);
    EXPECT_EQ(set->GetPage(1)->y, 1u);
    EXPECT_TRUE(set->GetPage(1)->compressed.empty());
    // The rectangle is top, left, bottom, right in page units. Pages at 0, 0 and 3, 1 give bottom
    // 1 and right 3, the last page's own position and not one past it.
    EXPECT_EQ(set->GetPageBounds(), lmRectangle<int>(0, 0, 1, 3));
    lmBitmap page;
    set->GetPage(0)->CopyToBitmap(page);
    ASSERT_EQ(page.GetWidth(), 102u);
    // The bytes 33 22 11 FF, read low byte first, form 0xFF112233.
    EXPECT_EQ(page.GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(page.GetPixel(101, 101), 0xFF112233u);
}

TEST(SpriteSetFile, WritesBackTheSameBytesWithIgnoredFieldsNormalised)
{
    PutFile("fix", MakeFixture().File(9));
    lmSpriteManager manager(nullptr);
    manager.LoadSpriteSet("fix", true);
    ASSERT_EQ(manager.GetSpriteSet("fix")->WriteFile(), 1);
    // The whole file is compared, so the compressed page bytes must come back unchanged too. The
    // expected file has zeros in the reserved halves and the normal header values.
    EXPECT_EQ(twtest::ReadFile("content/sprites/fix"), MakeFixture(0).File());
}

TEST(SpriteSetFile, EveryTruncationIsRefusedAndTakesNothing)
{
    const std::string file = MakeFixture().File();
    lmSpriteManager manager(nullptr);
    manager.LoadSpriteSet("mem", false);
    lmSpriteSet* set = manager.GetSpriteSet("mem");
    // Cuts the file at each length from 0 up to one byte short, which puts the end inside each
    // field once.
    for (size_t n = 0; n < file.size(); ++n) {
        // The copy holds exactly n bytes, so a memory checker can notice a read past the cut.
        std::vector<unsigned char> cut(file.begin(), file.begin() + n);
        ASSERT_EQ(set->ParseSpriteSet(cut.data(), n), -1) << n;
    }
    EXPECT_EQ(set->GetSpriteCount(), 0u);
    EXPECT_EQ(set->GetPageCount(), 0u);
    // The manager's count is still 2, its value before any set adds a sprite, so the failed
    // attempts used up no ids.
    EXPECT_EQ(manager.GetSpriteCount(), 2u);
    // After all those failures the same set still accepts the complete file.
    EXPECT_EQ(set->ParseSpriteSet(reinterpret_cast<const unsigned char*>(file.data()), file.size()), 1);
    EXPECT_EQ(set->GetSpriteCount(), 2u);
}

TEST(SpriteSetFile, DamagedRecordsAreRefused)
{
    const Fixture good = MakeFixture();
    struct Case {
        const char* what;
        size_t offset;  // into the sprite stream
        std::string bytes;
    } cases[] = {
        {"name longer than 31", 0, std::string("\x20", 1)},
        {"palette count 0", 1 + 4 + 1 + 5 + 4 + 3 + 10, std::string("\x00", 1)},
        {"first piece past the pieces", 1 + 4 + 1 + 5 + 4 + 3 + 11 + 27 + 20, std::string("\x03\x00\x00\x00", 4)},
        {"stream length past the file", size_t(-1), ""},
    };
    for (const Case& c : cases) {
        Fixture bad = good;
        std::string file;
        // The offset -1 marks the case that damages the header and not the sprite stream.
        if (c.offset == size_t(-1)) {
            file = bad.File();
            // Sets the lowest and highest byte of the length, which makes it about 2 GiB while the
            // file stays small.
            file[22] = char(0xFF);  // page stream length
            file[25] = char(0x7F);
        } else {
            // The replacement is as long as what it overwrites, so the records after it stay in
            // place and just the one field is bad.
            bad.sprites.replace(c.offset, c.bytes.size(), c.bytes);
            file = bad.File();
        }
        lmSpriteManager manager(nullptr);
        manager.LoadSpriteSet("mem", false);
        lmSpriteSet* set = manager.GetSpriteSet("mem");
        LogWatch log;
        EXPECT_EQ(set->ParseSpriteSet(reinterpret_cast<const unsigned char*>(file.data()), file.size()), -1)
            << c.what;
        EXPECT_EQ(log.New(), "Sprite set \"mem\" is damaged and was not loaded\n") << c.what;
        EXPECT_EQ(set->GetSpriteCount(), 0u) << c.what;
    }
}

TEST(SpriteSetFile, MagicVersionAndMissingFileMessages)
{
    PutFile("old", MakeFixture().File(0, 43));
    // Swaps the six magic bytes and leaves the rest valid, so nothing but the magic can cause the
    // refusal.
    PutFile("junk", "TW_LVL" + MakeFixture().File().substr(6));
    lmSpriteManager manager(nullptr);
    LogWatch log;
    manager.LoadSpriteSet("old", true);
    manager.LoadSpriteSet("junk", true);
    manager.LoadSpriteSet("missing", true);
    // A wrong version has its own message, while a wrong magic is reported just like a missing
    // file.
    EXPECT_EQ(log.New(), "Sprite set \"old\" file format out of date, rebuilding...\n"
                         "Could not open sprite set junk\n"
                         "Could not open sprite set missing\n");
    for (const char* name : {"old", "junk", "missing"}) {
        // A failed load still registers the set, empty, under its name.
        ASSERT_NE(manager.GetSpriteSet(name), nullptr);
        EXPECT_EQ(manager.GetSpriteSet(name)->GetSpriteCount(), 0u);
    }
}

TEST(SpriteSetFile, ZeroSpritesStillReadsPagesButEmptySetsAreNeverWritten)
{
    Fixture f = MakeFixture();
    std::string file = f.File();
    // Clearing the low byte is enough, since the count is 2. The pages can be found only if the
    // reader moves on by the sprite stream's declared length.
    file[8] = 0;  // sprite count 0: the sprite stream is skipped by its length
    PutFile("pagesonly", file);
    lmSpriteManager manager(nullptr);
    manager.LoadSpriteSet("pagesonly", true);
    lmSpriteSet* set = manager.GetSpriteSet("pagesonly");
    EXPECT_EQ(set->GetSpriteCount(), 0u);
    EXPECT_EQ(set->GetPageCount(), 2u);
    // The 0 means there was nothing to write, as opposed to 1 for a written file and -1 for a
    // refused name. The pages alone do not count, and the file on disk stays as it was.
    EXPECT_EQ(set->WriteFile(), 0);
    EXPECT_EQ(twtest::ReadFile("content/sprites/pagesonly"), file);
}

TEST(SpriteSetFile, LaterDuplicateNameWins)
{
    Fixture f = MakeFixture();
    f.sprites.replace(f.sprites.find("tile1"), 5, "hero_");
    // Replaces the length byte and the five-letter name with length 4 and "hero", one byte
    // shorter. Searching for "hero_" skips the first sprite, whose name is followed by a length
    // byte.
    f.sprites.replace(f.sprites.find("hero_") - 1, 6, std::string("\x04hero", 5));
    std::string file = f.File();
    file.replace(18, 4, Bytes().u32(uint32_t(f.sprites.size())).b);
    lmSpriteManager manager(nullptr);
    manager.LoadSpriteSet("mem", false);
    lmSpriteSet* set = manager.GetSpriteSet("mem");
    ASSERT_EQ(set->ParseSpriteSet(reinterpret_cast<const unsigned char*>(file.data()), file.size()), 1);
    // Both sprites stay in the set with their own ids. Just the lookup by name prefers the later
    // one.
    EXPECT_EQ(set->GetSpriteByName("hero"), set->GetSprite(1));
    EXPECT_EQ(set->GetSprite(0)->spriteId, 2u);
    EXPECT_EQ(set->GetSprite(1)->spriteId, 3u);
}

TEST(SpriteSetFile, NamesCannotLeaveTheSpritesFolder)
{
    // The path resolves to content/x. Because that file is valid, a loader that followed the name
    // would end up with two sprites, and the check for 0 would catch it.
    PutFile("../x", MakeFixture().File());  // a valid file one level up
    ASSERT_TRUE(twtest::FileExists("content/x"));
    lmSpriteManager manager(nullptr);
    // The name with a zero byte is 8 characters long. Code that treated it as a C string would see
    // "fix", a name other tests write to disk.
    for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string("..x"),
                                    std::string("fix\0../x", 8), std::string("")}) {
        manager.LoadSpriteSet(name, true);
        ASSERT_NE(manager.GetSpriteSet(name), nullptr);
        EXPECT_EQ(manager.GetSpriteSet(name)->GetSpriteCount(), 0u) << name;
    }
    // Writing a set with an unsafe name writes nothing anywhere.
    lmSpriteSet* set = manager.GetSpriteSet("../x");
    // The set gets a sprite and a page because an empty one would return 0 before its name
    // mattered.
    lmSprite* sprite = new lmSprite(1, 1);
    ASSERT_TRUE(set->AppendSprite(sprite));
    set->GetPages().resize(1);
    const std::string before = twtest::ReadFile("content/x");
    EXPECT_EQ(set->WriteFile(), -1);
    EXPECT_EQ(twtest::ReadFile("content/x"), before);
}

TEST(SpriteSetFile, DamagedPageStreamLeavesTheBitmapClear)
{
    lmSpriteSetPage page;
    // The first two bytes are a valid zlib header and the rest is broken, so decoding starts and
    // then fails.
    page.compressed = {0x78, 0x9C, 0xFF, 0xFF, 0x00};
    lmBitmap b;
    b.Allocate(102, 102);
    // Filled with white beforehand, so a bitmap that was merely left alone would fail the check
    // for 0.
    b.Fill(0xFFFFFFFFu);
    page.CopyToBitmap(b);
    EXPECT_EQ(b.GetPixel(50, 50), 0u);
    EXPECT_EQ(b.GetPixel(0, 0), 0u);
}

} // namespace
