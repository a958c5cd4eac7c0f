// The segment's save-state record on its own: written from the layout and
// read field by field, our writer giving the same bytes; uncommitted filth
// changes carried after their keys; records that must be refused.
#include "core/lmCheckpoint.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "tests/scene/SegmentRecordFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace twscene;
using twsave::Bytes;

namespace {

// What the writer wrote after the kind.
std::string Written(lmSceneSegment& segment)
{
    // The string returned starts with the four bytes of the kind. Comparisons therefore put the
    // kind before the expected record with Kind5, and callers that feed the result to Read cut it
    // off with substr(4).
    lmCheckpoint out(nullptr, nullptr);
    segment.Tidemod_SaveState(out);
    const std::vector<unsigned char>& data = out.GetData();
    return std::string(data.begin(), data.end());
}

// A fresh segment reading the record (behind its kind), or null.
std::unique_ptr<lmSceneSegment> Read(const std::string& record)
{
    lmCheckpoint in(nullptr, nullptr, Bytes().u32(5).bytes + record);
    // Read puts a kind of its own before the record and starts behind it, at byte 4. The
    // constructor and the load are then handed the same checkpoint, in that order.
    in.SetReadPosition(4);
    auto segment = std::make_unique<lmSceneSegment>(in);
    // On a failed load the half-read segment is deleted with its pointer, and the caller sees only
    // null.
    if (!segment->Tidemod_LoadState(in))
        return nullptr;
    return segment;
}

std::string Kind5(const Bytes& record)
{
    return Bytes().u32(5).add(record).bytes;
}

} // namespace

TEST(SegmentRecord, TheLayoutReadsFieldByFieldAndOurWriterGivesItBack)
{
    std::unique_ptr<lmSceneSegment> live(SegmentFixture::Make(nullptr, 3, -2));
    const Bytes fixture = SegmentFixture::Record(3, -2, 0);
    // The expected bytes are laid out by hand, so a mistake made alike in the writer and the
    // reader can't cancel itself out, as it could in a plain round trip.
    EXPECT_EQ(Kind5(fixture), Written(*live));

    std::unique_ptr<lmSceneSegment> s = Read(fixture.bytes);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(3, s->x);
    EXPECT_EQ(-2, s->y);
    EXPECT_EQ(20u, s->GetLayerCount());
    EXPECT_EQ(16u, s->side);
    EXPECT_EQ(2, s->filthCount);
    // The count is written as 16 unsigned bits, so -1 comes back as 65535.
    EXPECT_EQ(0xFFFF, s->enemyCount);
    EXPECT_EQ(4, s->tileEdgeCount);
    EXPECT_EQ(1, s->filthBlockCount);
    EXPECT_EQ(1u, s->windowCount);
    // The record has no field for the visit stamp; a loaded segment starts at 0.
    EXPECT_EQ(0u, s->visitStamp);
    lmImmutableSceneSegment* store = s->InternalGet();
    EXPECT_EQ(7, store->version);
    EXPECT_TRUE(store->tilesChanged);
    EXPECT_FALSE(store->filthChanged);
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{SegmentFixture::kSideKey, SegmentFixture::kSideState}}),
              store->recentChanges);
    EXPECT_TRUE(store->filthChanges.empty());
    for (unsigned l = 0; l < 20; ++l)
        EXPECT_EQ(l == 19, store->Layer(l) != nullptr) << "layer " << l;

    // Every byte but the reserved ones, which read back as 0.
    lmSceneTileData tile = SegmentFixture::Tile();
    // The live tile carries 0x7E in byte 13, which the record leaves out, so the expected copy has
    // to be cleared before comparing. Byte 11 of the filth, 0x55, is handled the same way below.
    tile.bytes[13] = 0;
    EXPECT_EQ(tile, store->Layer(19)[SegmentFixture::kCell]);
    EXPECT_EQ(lmSceneTileData(), store->Layer(19)[0]);
    lmSceneTileFilth filth = SegmentFixture::Filth();
    filth.bytes[11] = 0;
    EXPECT_EQ(0, std::memcmp(filth.bytes, store->filth[SegmentFixture::kCell].bytes, 12));
    EXPECT_TRUE(s->Props().empty() && s->Entities().empty() && s->FilthEmitters().empty());
    // The fixture was written with scene id 0, which reads back as no scene.
    EXPECT_EQ(nullptr, s->scene);

    // The loaded segment writes the fixture again.
    EXPECT_EQ(Kind5(fixture), Written(*s));
}

TEST(SegmentRecord, UncommittedFilthChangesTravelAfterTheirKeysAndCommitAfterTheLoad)
{
    std::unique_ptr<lmSceneSegment> live(SegmentFixture::Make(nullptr, 0, 0));
    // The change with the higher key is recorded first, so the ascending order expected below
    // can't come from the order of the calls.
    live->RecordFilthChange(2, 9, 3, -45, 1, 0, 6, true);
    live->RecordFilthChange(1, 0, 0, 0, 0, 4, 0, false);
    const std::string written = Written(*live);

    // The count, then per key (ascending) the change's cell, side, angle,
    // half flag, kinds and burst flag.
    Bytes changes;
    changes.i32(2);
    changes.u32(0x00000001).raw({1, 0, 0}).i32(0).raw({0, 4, 0, 0});
    // The key packs the column into the low byte, the row into the next and the side above them:
    // column 2, row 9, side 3 gives 0x00030902. With its key, a change takes 15 bytes.
    changes.u32(0x00030902).raw({2, 9, 3}).i32(-45).raw({1, 0, 6, 1});
    std::unique_ptr<lmSceneSegment> s = Read(written.substr(4));
    ASSERT_NE(nullptr, s);
    const auto& loaded = s->InternalGet()->filthChanges;
    const auto& before = live->InternalGet()->filthChanges;
    ASSERT_EQ(2u, loaded.size());
    for (const auto& entry : before) {
        const lmSceneTileFilthChange& a = entry.second;
        const lmSceneTileFilthChange& b = loaded.at(entry.first);
        EXPECT_TRUE(a.col == b.col && a.row == b.row && a.side == b.side && a.angle == b.angle &&
                    a.half == b.half && a.oldKind == b.oldKind && a.newKind == b.newKind && a.burst == b.burst);
    }
    EXPECT_NE(std::string::npos, written.find(changes.bytes)) << "the changes after their keys";
    EXPECT_EQ(written, Written(*s));

    // The next update commits them, as it would have in the saved game.
    s->InternalGet()->Update(s.get());
    EXPECT_TRUE(s->InternalGet()->filthChanges.empty());
}

TEST(SegmentRecord, WithoutAStoreAndAsABackdrop)
{
    // Without a store: has-store false, and no store after a load.
    lmSceneSegment bare(nullptr, 1, 1, 16, 20);
    const std::string written = Written(bare);
    // The constructor takes the side before the layer count, but the record stores the layers
    // first, hence 20 and then 16. After the has-store byte come four zeros: no props, no
    // entities, no emitters and no scene.
    EXPECT_EQ(Kind5(Bytes().i32(1).i32(1).u32(20).u32(16).u16(0).u16(0).u16(0).u16(0).u32(1).u8(0).u32(0).u32(0)
                        .u32(0).u32(0)),
              written);
    std::unique_ptr<lmSceneSegment> s = Read(written.substr(4));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(written, Written(*s)) << "still no store";

    // A segment of 2 tiles a side and one layer also has to load, so the reader can't insist on 16
    // and 20.
    lmSceneSegment backdrop(nullptr, -4, 7, 2, 1);
    s = Read(Written(backdrop).substr(4));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(2u, s->side);
    EXPECT_EQ(1u, s->GetLayerCount());
}

TEST(SegmentRecord, RecordsThatCannotBeASegmentAreRefused)
{
    // The change count is at 45 because 16 bytes of position and sizes, 8 of counts, 4 of window
    // count, 1 of has-store, 4 of version and flags and 12 for the one recent change come before
    // it.
    const Bytes good = SegmentFixture::Record(0, 0, 0);
    // Offsets into the record: layer count 8, side 12, change count 45.
    auto patched = [&](size_t at, const Bytes& with) {
        std::string r = good.bytes;
        // The patch replaces as many bytes as it brings, so later offsets stay valid.
        r.replace(at, with.size(), with.bytes);
        return r;
    };
    const std::string change = Bytes().i32(1).u32(0x00000005).raw({5, 0, 0}).i32(0).raw({0, 0, 1, 0}).bytes;
    auto withChange = [&](const std::string& c) {
        std::string r = good.bytes;
        // The four-byte zero count gives way to a count with its entries. The record grows and
        // everything behind moves along.
        r.replace(45, 4, c);
        return r;
    };
    struct Row {
        const char* what;
        std::string record;
        bool loads;
    };
    // The first two rows load, so a refusal further down comes from the one thing that row alters.
    // The change in column 16 has the matching key 0x10, which leaves only its range to object to.
    // The prop count is found 16 bytes from the end, where the props, entities, emitters and scene
    // id take four bytes each.
    const std::vector<Row> rows = {
        {"the fixture", good.bytes, true},
        {"an uncommitted change", withChange(change), true},
        {"a side of 3 tiles", patched(12, Bytes().u32(3)), false},
        {"no layers", patched(8, Bytes().u32(0)), false},
        {"more layers than a level has", patched(8, Bytes().u32(257)), false},
        {"a store of more layers than its segment", SegmentFixture::Record(0, 0, 0, 21).bytes, false},
        {"a store of fewer layers than its segment", SegmentFixture::Record(0, 0, 0, 19).bytes, false},
        {"a store of another side than its segment", SegmentFixture::Record(0, 0, 0, 20, 2).bytes, false},
        {"a change of a cell outside the segment",
         withChange(Bytes().i32(1).u32(0x00000010).raw({16, 0, 0}).i32(0).raw({0, 0, 1, 0}).bytes), false},
        {"a change of a fifth side",
         withChange(Bytes().i32(1).u32(0x00040005).raw({5, 0, 4}).i32(0).raw({0, 0, 1, 0}).bytes), false},
        {"a change under another cell's key",
         withChange(Bytes().i32(1).u32(0x00000006).raw({5, 0, 0}).i32(0).raw({0, 0, 1, 0}).bytes), false},
        {"more changes than the record holds", withChange(Bytes().i32(0x7FFFFFFF).bytes), false},
        {"a prop count beyond the data", good.bytes.substr(0, good.size() - 16) + Bytes().u32(0x40000000).bytes,
         false},
        {"cut before its scene", good.bytes.substr(0, good.size() - 1), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.loads, Read(row.record) != nullptr) << row.what;
}
