// Level files and level diffs: the fixtures read field by field and written
// again, the version gates and their messages, files that are refused whole
// and a bad region inside a good file, the level hash, and the metadata
// block alone and in its stand-alone file.
#include "core/lmBinaryObject.h"
#include "core/lmImmutableRefBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "streaming/lmSceneLevelCheck.h"
#include "streaming/lmSceneLevelHash.h"
#include "streaming/lmSceneMetadata.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/scene/LevelFixtures.h"
#include "tests/scene/SceneTestSupport.h"

#include <scriptarray/scriptarray.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace twscene;
using twlevel::Bytes;

namespace {

Bytes Screenshot()
{
    return {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5};
}

class LevelFiles : public SceneHost {
protected:
    void SetUp() override
    {
        SceneHost::SetUp();
        scene = NewStreamedScene(host);
        manager = scene->GetStreaming()->GetRegionManager();
        object = NewObject("level_data");
    }
    void TearDown() override
    {
        if (object)
            object->Release();
        scene->Release();
        SceneHost::TearDown();
    }
    // The level object of twlevel::RegionlessLevel().
    std::string ExtraScript() override
    {
        return "class level_record : level_persist_base { [persist] string title; [persist] uint gems; "
               "[persist] uint secrets; [persist] array<uint> times; }\n";
    }
    uint32_t N() { return *static_cast<uint32_t*>(object->GetAddressOfProperty(0)); }
    void SetN(uint32_t n) { *static_cast<uint32_t*>(object->GetAddressOfProperty(0)) = n; }
    bool Read(const Bytes& b, bool diff) { return manager->LoadFromBinary(b.data(), uint32_t(b.size()), diff, object); }
    Bytes Write(bool diff)
    {
        uint32_t size = 0;
        uint8_t* data = manager->SaveToBinary(&size, diff, object);
        Bytes b(data, data + size);
        std::free(data);
        return b;
    }
    lmSceneRegion* FixtureRegion() { return manager->GetRegion(-1, 2, false); }

    lmScene* scene = nullptr;
    lmSceneRegionManager* manager = nullptr;
    asIScriptObject* object = nullptr;
};

TEST_F(LevelFiles, LevelFixturesReadFieldByFieldAndTheWriterWritesThem)
{
    struct Row {
        uint16_t version;
        Bytes screenshot;
    };
    const Row rows[] = {{45, Screenshot()}, {44, Screenshot()}, {43, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        manager->UnloadAll();
        scene->nextEntityUid = 5;
        scene->nextPropUid = 6;
        scene->SetScreenshotData(Screenshot().data(), 9);
        SetN(0);
        const Bytes file = twlevel::LevelFile(false, row.version, row.screenshot);
        ASSERT_TRUE(Read(file, false));
        EXPECT_EQ(40u, scene->nextEntityUid);
        EXPECT_EQ(300u, scene->nextPropUid);
        EXPECT_EQ(7u, N());
        const Bytes shot(scene->GetScreenshotData(), scene->GetScreenshotData() + scene->GetScreenshotSize());
        EXPECT_EQ(row.screenshot, shot);
        ASSERT_NE(nullptr, FixtureRegion());
        const lmImmutableRefBuffer* blob = FixtureRegion()->GetSegmentBlob(3, 5);
        ASSERT_NE(nullptr, blob);
        EXPECT_EQ(twlevel::OneTileBlob(), Bytes(blob->GetData(), blob->GetData() + blob->GetSize()));
        EXPECT_EQ(lmSceneLevelHash::Of(file.data(), uint32_t(file.size())).Text(), manager->GetOriginalHash());
    }
    // What was read last (version 43) writes as version 45 with no
    // screenshot; with the screenshot back it is the version 45 fixture.
    EXPECT_EQ(twlevel::LevelFile(false, 45), Write(false));
    scene->SetScreenshotData(Screenshot().data(), uint32_t(Screenshot().size()));
    EXPECT_EQ(twlevel::LevelFile(false, 45, Screenshot()), Write(false));
}

TEST_F(LevelFiles, DiffFixturesReadOverTheirLevelOnlyAndTheWriterWritesThem)
{
    ASSERT_TRUE(Read(twlevel::LevelFile(false, 45), false));
    manager->UnloadAll();
    const lmSceneLevelHash original = manager->originalHash;
    const uint32_t key = lmSceneRegionManager::GetRegionIndex(-1, 2);

    // Version 44 carries no base hash: read over any level.
    ASSERT_TRUE(Read(twlevel::LevelFile(true, 44), true));
    ASSERT_EQ(1u, manager->Diffs().count(key));
    EXPECT_EQ(twlevel::RegionBlob(), Bytes(manager->Diffs().at(key).compressed->GetData(),
                                           manager->Diffs().at(key).compressed->GetData() +
                                               manager->Diffs().at(key).compressed->GetSize()));
    EXPECT_EQ(nullptr, manager->Diffs().at(key).expanded);
    EXPECT_EQ(original, manager->originalHash) << "a diff leaves the original hash alone";
    manager->UnloadDiff();

    // Version 45 over another level is refused and changes no diff entry.
    const Bytes other = twlevel::LevelFile(true, 45, {}, original.word0 ^ 1, original.word1);
    std::string out = CaptureDebug([&] { EXPECT_FALSE(Read(other, true)); });
    EXPECT_EQ("Refusing to load checkpoint with differing base hash\n", out);
    EXPECT_TRUE(manager->Diffs().empty());

    // Over its own level: read, and written again byte for byte.
    const Bytes mine = twlevel::LevelFile(true, 45, {}, original.word0, original.word1);
    SetN(0);
    ASSERT_TRUE(Read(mine, true));
    EXPECT_EQ(7u, N());
    EXPECT_EQ(lmSceneLevelHash::Of(mine.data(), uint32_t(mine.size())).Replaced().Text(), manager->GetCurrentHash());
    EXPECT_EQ(mine, Write(true));
}

TEST_F(LevelFiles, VersionGatesAndWrongMagicsAreRefusedWithTheirMessages)
{
    Bytes old = twlevel::LevelFile(false, 45);
    old[6] = 42;
    struct Row {
        const char* what;
        Bytes file;
        bool diff;
        const char* message;
    };
    const Row rows[] = {
        {"version 42", old, false, ""},
        {"a diff read as a level", twlevel::LevelFile(true, 44), false, "Level data invalid: level\n"},
        {"a level read as a diff", twlevel::LevelFile(false, 44), true, "Level diff invalid: level\n"},
        {"no magic at all", Bytes{'T', 'W'}, false, "Level data invalid: level\n"},
    };
    for (const Row& row : rows) {
        manager->UnloadAll();
        const std::string out = CaptureDebug([&] { EXPECT_FALSE(Read(row.file, row.diff)) << row.what; });
        EXPECT_EQ(row.message, out) << row.what;
        EXPECT_EQ(nullptr, FixtureRegion()) << row.what;
        // Hashed all the same.
        const lmSceneLevelHash h = lmSceneLevelHash::Of(row.file.data(), uint32_t(row.file.size()));
        EXPECT_EQ(h.Replaced().Text(), manager->GetCurrentHash()) << row.what;
        if (!row.diff) {
            EXPECT_EQ(h.Text(), manager->GetOriginalHash()) << row.what;
        }
    }
    // The level download's check names the version and the magic.
    const struct Checked {
        Bytes file;
        const char* fault;
    } checked[] = {{old, "its version 42 is older than any level read"},
                   {twlevel::LevelFile(true, 45), "it is a level diff"},
                   {Bytes{'T', 'W'}, "it does not begin with \"TW_LVL\""},
                   {Bytes{}, "it is empty"}};
    for (const Checked& c : checked) {
        std::string fault;
        EXPECT_EQ("", CaptureDebug([&] {
            EXPECT_FALSE(lmSceneLevelCheck::IsLevelFile(c.file.data(), uint32_t(c.file.size()), &fault));
        }));
        EXPECT_EQ(c.fault, fault);
    }
}

TEST_F(LevelFiles, ABadFileChangesNothingAndABadRegionLoadsEmpty)
{
    const Bytes good = twlevel::LevelFile(false, 45, Screenshot());
    const size_t regionAt = good.size() - twlevel::RegionBlob().size();
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        for (uint8_t v : bytes)
            b[at++] = v;
        return b;
    };
    Bytes longRegion = patched(regionAt + 3, {0x10});
    // Its one region claims 80 MiB uncompressed: refused before inflating.
    Bytes tooMuch = patched(regionAt + 4, {0x00, 0x00, 0x00, 0x05});
    Bytes metadataV1 = good;
    const Bytes v1 = twlevel::Metadata(1, 0);
    std::copy(v1.begin(), v1.begin() + 8, metadataV1.begin() + 16);
    struct Row {
        const char* what;
        Bytes file;
        const char* message;
        const char* fault;  // as the level download's check names it
    };
    const Row rows[] = {
        {"a head cut short", Bytes(good.begin(), good.begin() + 12), "Level data refused", "its head is cut short"},
        {"metadata that is not one", patched(16, {'X'}), "Level metadata invalid!", "its metadata block is not one"},
        {"metadata of version 1", metadataV1, "Level metadata out of date!.", "its metadata block is out of date"},
        {"a block cut short", Bytes(good.begin(), good.begin() + 30), "Level metadata cut short",
         "its metadata block is cut short"},
        {"a screenshot past the end", patched(44, {0xFF, 0xFF}), "Level data refused",
         "its screenshot runs past its end"},
        // Its array of an element tag never written ends after its count:
        // the table is looked for too early, and its blob runs past the end.
        {"a corrupt level object record",
         twlevel::LevelFile(false, 45, Screenshot(), 0, 0, twlevel::CorruptObjectRecord()), "Level data refused",
         "a region blob runs past its end"},
        {"a region table past the end", patched(12, {0xFF, 0xFF, 0xFF, 0x0F}), "Level data refused",
         "its region table runs past its end"},
        {"a region blob past the end", longRegion, "Level data refused", "a region blob runs past its end"},
        {"regions larger than a level", tooMuch, "Level data refused (its regions hold more than a level may)",
         "its regions hold more than a level may"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        manager->UnloadAll();
        scene->nextEntityUid = 5;
        scene->nextPropUid = 6;
        scene->SetScreenshotData(nullptr, 0);
        SetN(99);
        const std::string out = CaptureDebug([&] { EXPECT_FALSE(Read(row.file, false)); });
        EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
        EXPECT_EQ(0u, out.find(row.message)) << out;
        // The level download's check, made without a scene, refuses it too,
        // and names what is wrong instead of saying it.
        std::string fault;
        EXPECT_EQ("", CaptureDebug([&] {
            EXPECT_FALSE(lmSceneLevelCheck::IsLevelFile(row.file.data(), uint32_t(row.file.size()), &fault));
        }));
        EXPECT_EQ(row.fault, fault);
        EXPECT_EQ(5u, scene->nextEntityUid);
        EXPECT_EQ(6u, scene->nextPropUid);
        EXPECT_EQ(99u, N());
        EXPECT_EQ(nullptr, scene->GetScreenshot());
        EXPECT_EQ(nullptr, FixtureRegion());
    }

    // A region whose data does not decompress: the level loads, the region
    // is there, empty and dirty, and says so once.
    Bytes badRegion = good;
    badRegion[regionAt + 20] ^= 0xFF;
    const std::string out = CaptureDebug([&] { EXPECT_TRUE(Read(badRegion, false)); });
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
    std::string fault;
    EXPECT_TRUE(lmSceneLevelCheck::IsLevelFile(badRegion.data(), uint32_t(badRegion.size()), &fault)) << fault;
    ASSERT_NE(nullptr, FixtureRegion());
    EXPECT_TRUE(FixtureRegion()->dirty);
    EXPECT_FALSE(FixtureRegion()->HasBlobs());
    EXPECT_EQ(7u, N());
}

// The player's own level files load whatever their size field says, as
// they always have: a level with no region cut between the values of its
// record, or with more bytes behind it. The level download's check refuses
// each of them by that field, and refuses a corrupt record as the reader
// does.
TEST_F(LevelFiles, TheReaderTakesALevelWhateverItsSizeFieldSaysAndTheDownloadCheckDoesNot)
{
    const Bytes whole = twlevel::RegionlessLevel();
    ASSERT_EQ(1482u, whole.size());
    auto cut = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + n); };
    auto more = [&](const Bytes& after) {
        Bytes b = whole;
        twlevel::Append(b, after);
        return b;
    };
    Bytes corrupt = whole;
    corrupt[53] = corrupt[54] = 0xFF;  // a title longer than the file
    struct Row {
        const char* what;
        Bytes file;
        bool read;
        size_t titleLength, timesCount;  // what the level object holds after it
        const char* fault;               // as the download's check names it
    };
    const Row rows[] = {
        {"the whole level", whole, true, 200, 300, ""},
        {"cut after the title", cut(255), true, 200, 0, "its size field says 1482 bytes, the reply has 255"},
        {"the record gone", cut(48), true, 0, 0, "its size field says 1482 bytes, the reply has 48"},
        {"a line end after it", more({'\n'}), true, 200, 300, "its size field says 1482 bytes, the reply has 1483"},
        {"the level twice over", more(whole), true, 200, 300, "its size field says 1482 bytes, the reply has 2964"},
        {"a corrupt record", corrupt, false, 0, 0, "its level object record is corrupt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        asIScriptObject* level = NewObject("level_record");
        ASSERT_NE(nullptr, level);
        manager->UnloadAll();
        const std::string out = CaptureDebug([&] {
            EXPECT_EQ(row.read, manager->LoadFromBinary(row.file.data(), uint32_t(row.file.size()), false, level));
        });
        EXPECT_EQ(row.read ? "" : "Level data refused (its level object record is corrupt): level\n", out);
        const auto* title = static_cast<const std::string*>(level->GetAddressOfProperty(0));
        const auto* times = static_cast<const CScriptArray*>(level->GetAddressOfProperty(3));
        EXPECT_EQ(std::string(row.titleLength, 'T'), *title);
        ASSERT_NE(nullptr, times);
        ASSERT_EQ(row.timesCount, times->GetSize());
        if (row.timesCount) {
            EXPECT_EQ(12u, *static_cast<uint32_t*>(level->GetAddressOfProperty(1)));
            EXPECT_EQ(3u, *static_cast<uint32_t*>(level->GetAddressOfProperty(2)));
            EXPECT_EQ(299u * 7, *static_cast<const uint32_t*>(times->At(299)));
        }
        std::string fault;
        EXPECT_EQ(*row.fault == 0,
                  lmSceneLevelCheck::IsLevelFile(row.file.data(), uint32_t(row.file.size()), &fault));
        if (*row.fault) {
            EXPECT_EQ(row.fault, fault);
        }
        level->Release();
    }
}

TEST_F(LevelFiles, ANullLevelObjectIsSkippedOnReadingAndWrittenEmpty)
{
    ASSERT_TRUE(manager->LoadFromBinary(twlevel::LevelFile(false, 45).data(),
                                        uint32_t(twlevel::LevelFile(false, 45).size()), false, nullptr));
    ASSERT_NE(nullptr, FixtureRegion());
    uint32_t size = 0;
    uint8_t* data = manager->SaveToBinary(&size, false, nullptr);
    ASSERT_NE(nullptr, data);
    // The empty record is the end tag alone: the offset table starts 4 bits
    // into the byte after the screenshot size.
    lmBinaryObject in(data, size);
    in.SetIndex((16 + 28 + 4) * 8);
    uint8_t tag = 0xF;
    in.ReadBits(&tag, 4);
    EXPECT_EQ(0, tag);
    EXPECT_EQ(16u + 28 + 4 + 1 + 4 + twlevel::RegionBlob().size(), size);
    std::free(data);
}

TEST_F(LevelFiles, OurFilesCarryTheirThumbnailWhereTheThumbnailReaderLooks)
{
    ASSERT_TRUE(Read(twlevel::LevelFile(false, 45), false));
    scene->SetScreenshotData(Screenshot().data(), uint32_t(Screenshot().size()));
    const Bytes file = Write(false);
    ASSERT_TRUE(twtest::WriteFile("thumb.lvl", std::string(file.begin(), file.end())));
    // The thumbnail reader's fields: the version at byte 6, the PNG length
    // at byte 44 and the PNG from byte 48.
    EXPECT_EQ(45, file[6]);
    EXPECT_EQ(Screenshot().size(), size_t(file[44]));
    EXPECT_EQ(Screenshot(), Bytes(file.begin() + 48, file.begin() + 48 + Screenshot().size()));
    lmSpriteManager sprites(nullptr);
    EXPECT_EQ("", CaptureDebug([&] { sprites.LoadLevelScreenshotFile("thumb.lvl", 0); }));
    const Bytes old = twlevel::LevelFile(false, 43);
    ASSERT_TRUE(twtest::WriteFile("old.lvl", std::string(old.begin(), old.end())));
    EXPECT_EQ("Unable to load screenshot from old.lvl\n",
              CaptureDebug([&] { sprites.LoadLevelScreenshotFile("old.lvl", 0); }));
}

TEST_F(LevelFiles, TheScreenshotIsSharedNotLent)
{
    // Whoever holds the screenshot keeps its bytes, whatever the scene does
    // with its own reference afterwards (the renderer holds one the same way).
    ASSERT_TRUE(Read(twlevel::LevelFile(false, 45, Screenshot()), false));
    lmImmutableRefBuffer* held = scene->GetScreenshot();
    ASSERT_NE(nullptr, held);
    held->AddRef();
    ASSERT_TRUE(Read(twlevel::LevelFile(false, 43), false));
    EXPECT_EQ(nullptr, scene->GetScreenshot());
    EXPECT_EQ(Screenshot(), Bytes(held->GetData(), held->GetData() + held->GetSize()));
    EXPECT_EQ(1, held->GetRefCount());
    held->Release();
}

TEST(LevelHash, TextsTableEntriesAndSensitivity)
{
    EXPECT_EQ("0000001a00000000", (lmSceneLevelHash{0x1A, 0}).Text());
    EXPECT_EQ("0000000100000002", (lmSceneLevelHash{1, 2}).Text());
    for (const auto& entry : lmSceneLevelHash::kReplacementTable) {
        const lmSceneLevelHash replaced = lmSceneLevelHash{entry[0], entry[1]}.Replaced();
        EXPECT_EQ((lmSceneLevelHash{entry[2], entry[3]}), replaced);
        // No new hash is another entry's old one: one step is all there is.
        EXPECT_EQ(replaced, replaced.Replaced());
    }
    EXPECT_EQ((lmSceneLevelHash{1, 2}), (lmSceneLevelHash{1, 2}).Replaced());

    const Bytes file = twlevel::LevelFile(false, 45);
    const lmSceneLevelHash h = lmSceneLevelHash::Of(file.data(), uint32_t(file.size()));
    EXPECT_EQ(h, lmSceneLevelHash::Of(file.data(), uint32_t(file.size())));
    for (size_t i = 0; i < file.size(); ++i) {
        Bytes changed = file;
        changed[i] ^= 0x01;
        EXPECT_NE(h, lmSceneLevelHash::Of(changed.data(), uint32_t(changed.size()))) << "byte " << i;
    }
    // The length is hashed too: an empty buffer is the seeds alone.
    EXPECT_NE(lmSceneLevelHash::Of(nullptr, 0), lmSceneLevelHash::Of(file.data(), 1));
}

TEST_F(LevelFiles, ReplaceHashChangesOnlyTheMatchingCurrentHash)
{
    manager->currentHash = {5, 6};
    manager->ReplaceHash(7, 8, 1, 2);
    EXPECT_EQ((lmSceneLevelHash{5, 6}), manager->currentHash);
    manager->ReplaceHash(7, 8, 5, 6);
    EXPECT_EQ((lmSceneLevelHash{7, 8}), manager->currentHash);
    EXPECT_EQ("0000000700000008", scene->GetCurrentHash());
}

TEST_F(LevelFiles, MetadataBlocksByVersionAndTheStandAloneFile)
{
    struct Row {
        Bytes block;
        bool read;
        const char* message;
    };
    const Row rows[] = {{twlevel::Metadata(1, 28), false, "Level metadata out of date!.\n"},
                        {twlevel::Metadata(3, 28), true, ""},
                        {twlevel::Metadata(9, 28), true, ""},
                        {twlevel::Metadata(4, 28, "TW_MTX"), false, "Level metadata invalid!\n"}};
    for (const Row& row : rows) {
        scene->nextEntityUid = 5;
        scene->nextPropUid = 6;
        lmBinaryObject in(row.block.data(), uint32_t(row.block.size()));
        EXPECT_EQ(row.message, CaptureDebug([&] { scene->LoadMetadataBinary(&in); }));
        EXPECT_EQ(row.read ? 40u : 5u, scene->nextEntityUid);
        EXPECT_EQ(row.read ? 300u : 6u, scene->nextPropUid);
    }

    // A new scene's values; the stand-alone file is the block with count 28.
    lmScene* fresh = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, "meta", nullptr);
    EXPECT_EQ("Error writing level metadata!\n", CaptureDebug([&] { fresh->SaveMetadata(); }));
    ASSERT_EQ(0, mkdir("content_src/levels", 0700));
    ASSERT_EQ(0, mkdir("content_src/levels/meta", 0700));
    fresh->SaveMetadata();
    Bytes expected = twlevel::Metadata(4, 28);
    expected[12] = 11;
    expected[16] = 111;
    expected[17] = 0;
    const std::string written = twtest::ReadFile("content_src/levels/meta/metadata");
    EXPECT_EQ(expected, Bytes(written.begin(), written.end()));
    fresh->nextEntityUid = 40;
    fresh->nextPropUid = 300;
    fresh->SaveMetadata();
    fresh->nextEntityUid = fresh->nextPropUid = 0;
    fresh->LoadMetadata();
    EXPECT_EQ(40u, fresh->nextEntityUid);
    EXPECT_EQ(300u, fresh->nextPropUid);
    fresh->Release();
}

} // namespace

TEST_F(LevelFiles, TheLevelsScreenshotGoesIntoAThumbnailSlotAndNothingElseDoes)
{
    auto* sprites = new lmSpriteManager(nullptr);
    lmSpriteSet* editor = twtest::MakeEditor(*sprites);
    sprites->BuildVirtualSpace();
    auto pixel = [&](uint32_t page) {
        lmBitmap b;
        editor->GetPage(page)->CopyToBitmap(b);
        return b.GetWidth() ? b.GetPixel(5, 7) : 0u;
    };
    lmScene* shown = new lmScene(nullptr, sprites, 20, 1, host, nullptr, "", nullptr);
    // Piece 1 of each slot shows the image's columns from 100 on.
    const std::string png =
        twtest::MakeRgbaPng(382, 182, [](unsigned u, unsigned v) { return 0xFF000000u + u * 256 + v; });

    shown->LoadScreenshotIntoSlot(2);  // no screenshot yet
    EXPECT_EQ(0u, pixel(1));
    shown->SetScreenshotData(reinterpret_cast<const unsigned char*>(png.data()), unsigned(png.size()));
    shown->LoadScreenshotIntoSlot(uint32_t(-1));  // a script's -1
    shown->LoadScreenshotIntoSlot(16);
    EXPECT_EQ(0u, pixel(1));
    shown->LoadScreenshotIntoSlot(2);
    EXPECT_EQ(0xFF000000u + 105 * 256 + 7, pixel(1));

    // Once the renderer (and with it the sprite manager) is gone, as in a
    // script's "shutdown()", the scene leaves the slot alone.
    delete sprites;
    shown->LoadScreenshotIntoSlot(2);
    shown->Release();
}
