// Entity records of level segments: a record written field by field from
// the format and read into the test module's class, the class-name side
// stream, what survives of the small properties, enemy values, and records
// that must be dropped.
#include "core/LmSixBit.h"
#include "core/lmBinaryObject.h"
#include "tests/scene/SceneTestSupport.h"

#include <cstring>
#include <string>

using namespace twscene;

namespace {

// Writes the low n bits of value. It passes the address of a 32-bit variable, so n must not exceed
// 32.
void Bits(lmBinaryObject& s, uint32_t value, unsigned n)
{
    s.WriteBits(&value, n);
}

// A name is a 6-bit length followed by its characters in the six-bit alphabet, so the longest one
// that can be described is 63 characters.
void Name(lmBinaryObject& s, const std::string& name)
{
    Bits(s, uint32_t(name.size()), 6);
    s.WriteString6Bit(name.data(), unsigned(name.size()));
}

// The fixed head after the uid and name.
void Head(lmBinaryObject& s, float x, float y, float angle, uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8)
{
    // The fields carry no tags, so their order and widths must match what LoadEntity reads; one
    // bit too many or too few shifts everything after it.
    s.WriteFloat(x, 32, 8);
    s.WriteFloat(y, 32, 8);
    s.WriteAngle(angle, 16);
    Bits(s, p5, 8);
    Bits(s, p6, 1);
    Bits(s, p7, 1);
    Bits(s, p8, 1);
}

// Reads back what a test wrote, from a copy of its whole bytes and from the first bit. The written
// stream's own position stays where it was, so several readers can be made from the same stream.
struct Reader {
    explicit Reader(const lmBinaryObject& written)
        : bytes(reinterpret_cast<const char*>(written.GetData()), written.GetByteCount()),
          stream(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()))
    {
    }
    // Must stay declared above stream: members are initialised in declaration order, and stream is
    // built from the pointer and size of bytes.
    std::string bytes;
    lmBinaryObject stream;
};

class EntityRecords : public SceneHost {
protected:
    // The kept references are given up first, while what SceneHost set up still stands.
    void TearDown() override
    {
        for (lmEntity* e : entities)
            e->Release();
        SceneHost::TearDown();
    }
    // Takes over the caller's reference, which TearDown releases. Null is passed through and not
    // stored, so the result of a failed load can be handed in directly.
    lmEntity* Keep(lmEntity* e)
    {
        if (e)
            entities.push_back(e);
        return e;
    }
    // Finds a script property by name and returns a reference into the object's own memory, so a
    // test can write through it as well as read. The cast is unchecked: T must be the type the
    // script class declares.
    template <class T>
    T& Property(lmEntity* e, const char* name)
    {
        asIScriptObject* o = e->GetScriptObject();
        for (asUINT i = 0; i < o->GetPropertyCount(); ++i)
            if (std::strcmp(o->GetPropertyName(i), name) == 0)
                return *static_cast<T*>(o->GetAddressOfProperty(i));
        ADD_FAILURE() << "no property " << name;
        // A reference has to be returned even when the name is not found; the failure is already
        // recorded, and the caller goes on with this placeholder.
        static T none{};
        return none;
    }
    std::vector<lmEntity*> entities;
};

// Checks the reader against bits laid down by hand, so a mistake that the writer and the reader
// share could not hide here as it could in a round trip.
TEST_F(EntityRecords, AHandWrittenRecordLoadsIntoItsClass)
{
    lmBinaryObject w;
    Bits(w, 77, 32);
    Name(w, "gem");
    Head(w, 123.5f, -20.25f, -90.0f, 200, 1, 0, 1);
    // One persisted int, "value" = 99, then the end tag.
    Bits(w, 2, 4);
    Name(w, "value");
    Bits(w, 99, 32);
    Bits(w, 0, 4);
    Reader r(w);

    lmEntity* e = nullptr;
    ASSERT_EQ(1, host->LoadEntity(&r.stream, &e, nullptr));
    Keep(e);
    // The index counts bits and is rounded up to whole bytes: an index of 185 gives 192, which is
    // 24 bytes. Equality means the load stopped within the last byte of the record.
    EXPECT_EQ(r.bytes.size() * 8, (r.stream.GetIndex() + 7) / 8 * 8);
    EXPECT_STREQ("gem", e->GetScriptObject()->GetObjectType()->GetName());
    EXPECT_EQ(77u, e->GetUid());
    EXPECT_EQ(123.5f, e->GetPosition().x);
    EXPECT_EQ(-20.25f, e->GetPosition().y);
    // Written as -90; it comes back as the same direction in the range from 0 up to 360.
    EXPECT_EQ(270.0f, e->GetAngle());
    EXPECT_EQ(200, e->GetInt(0));
    EXPECT_EQ(1, e->GetInt(1));
    // The stored bit is 0, and a clear bit reads back as -1, not 0. The set bit of the property
    // before it reads as 1.
    EXPECT_EQ(-1, e->GetInt(2));
    EXPECT_TRUE(e->GetFlag());
    EXPECT_EQ(99, Property<int>(e, "value"));
    EXPECT_EQ("gem", Property<std::string>(e, "label"));  // not stored: the constructor's
    EXPECT_EQ(1, Loads());
}

// The size adds up as 32 bits of uid, 6 of name length, 36 for the six letters of "entity", 16 of
// angle, 8 + 1 + 1 + 1 for the small properties and 4 for the end tag. That is 105, which leaves
// 40 for each coordinate.
TEST_F(EntityRecords, ABareEntityIs185BitsAndRoundTrips)
{
    lmEntity* e = Keep(NewEntity(10.75f, -3.0f, "entity"));
    e->SetUid(9);
    lmBinaryObject dry;
    // A dry run still advances the index, so GetIndex gives the size a real save would have.
    dry.BeginDryRun();
    EXPECT_EQ(1, host->SaveEntity(e, &dry, nullptr));
    EXPECT_EQ(185u, dry.GetIndex());

    lmBinaryObject w;
    host->SaveEntity(e, &w, nullptr);
    Reader r(w);
    lmEntity* back = nullptr;
    ASSERT_EQ(1, host->LoadEntity(&r.stream, &back, nullptr));
    Keep(back);
    EXPECT_EQ(9u, back->GetUid());
    EXPECT_EQ(10.75f, back->GetPosition().x);
}

TEST_F(EntityRecords, SmallPropertiesKeepOnlyWhatTheirFieldsHold)
{
    struct Row {
        int p5, p6, p7;
        float angle;
        int wantP5, wantP6, wantP7;
        float wantAngle;
    };
    // The first integer keeps its low 8 bits: 300 - 256 = 44, and -1 becomes 255. The other two
    // keep only whether they are positive: 3 and 1 return as 1, 0 and -5 as -1.
    const Row rows[] = {{300, 0, 3, -90.0f, 44, -1, 1, 270.0f}, {-1, -5, 1, 45.0f, 255, -1, 1, 45.0f}};
    for (const Row& row : rows) {
        lmEntity* e = Keep(NewEntity(0, 0, "entity"));
        e->SetInt(0, row.p5);
        e->SetInt(1, row.p6);
        e->SetInt(2, row.p7);
        e->SetAngle(row.angle);
        lmBinaryObject w;
        host->SaveEntity(e, &w, nullptr);
        Reader r(w);
        lmEntity* back = nullptr;
        ASSERT_EQ(1, host->LoadEntity(&r.stream, &back, nullptr));
        Keep(back);
        EXPECT_EQ(row.wantP5, back->GetInt(0));
        EXPECT_EQ(row.wantP6, back->GetInt(1));
        EXPECT_EQ(row.wantP7, back->GetInt(2));
        EXPECT_EQ(row.wantAngle, back->GetAngle());
    }
}

TEST_F(EntityRecords, MovedClassNamesTravelInTheSideStream)
{
    lmEntity* marker = Keep(NewEntity(1, 2, "z_marker"));
    lmEntity* plain = Keep(NewEntity(1, 2, "entity"));
    lmEntity* gem = Keep(NewEntity(1, 2, "gem"));
    lmBinaryObject w, side;
    // One side stream serves all three records, so they must be loaded in the order they were
    // saved.
    for (lmEntity* e : {marker, plain, gem})
        host->SaveEntity(e, &w, &side);
    Reader sideReader(side);
    Reader r(w);

    // With the side stream every record comes back as its own class.
    const char* classes[] = {"z_marker", "entity", "gem"};
    for (const char* cls : classes) {
        lmEntity* back = nullptr;
        ASSERT_EQ(1, host->LoadEntity(&r.stream, &back, &sideReader.stream)) << cls;
        Keep(back);
        EXPECT_STREQ(cls, back->GetScriptObject()->GetObjectType()->GetName());
    }
    // Without it, the moved name reads as "entity".
    Reader again(w);
    lmEntity* back = nullptr;
    ASSERT_EQ(1, host->LoadEntity(&again.stream, &back, nullptr));
    Keep(back);
    EXPECT_STREQ("entity", back->GetScriptObject()->GetObjectType()->GetName());

    // Compared with the live entity (written without side stream), the
    // moved name never matches; "entity" itself and other classes do.
    Reader stored(w);
    // A comparison moves past its record whether or not it matches. The next two calls rely on
    // that to start at their own records, and the index check after them confirms it.
    EXPECT_FALSE(host->CompareEntityBinary(marker, &stored.stream));
    EXPECT_TRUE(host->CompareEntityBinary(plain, &stored.stream));
    EXPECT_TRUE(host->CompareEntityBinary(gem, &stored.stream));
    EXPECT_EQ(w.GetIndex(), stored.stream.GetIndex());
    plain->SetPosition(lmVector2(5, 2));
    Reader stored2(w);
    // Skips the marker's record, so that the comparison below meets the record of plain, stored at
    // (1, 2) while the entity is now at (5, 2).
    host->ParseEntityVoid(&stored2.stream);
    EXPECT_FALSE(host->CompareEntityBinary(plain, &stored2.stream));
}

TEST_F(EntityRecords, EnemyValuesComeFromTheTableByKind)
{
    EXPECT_EQ(30u, host->enemyTable.size());
    EXPECT_EQ(12, host->enemyTable.at("stoneboss"));
    lmBinaryObject w;
    // Only the first has a value: its kind is in the table. The second has the prefix but an
    // unknown kind, the third a known kind without the prefix, and both give 0.
    for (const char* cls : {"enemy_wolf", "enemy_unknown", "wolf"})
        host->SaveEntity(Keep(NewEntity(0, 0, cls)), &w, nullptr);
    Bits(w, 0x80000005u, 32);  // a removal record: the uid alone
    Reader r(w);
    EXPECT_EQ(5, host->ParseEntityVoid(&r.stream));
    EXPECT_EQ(0, host->ParseEntityVoid(&r.stream));
    EXPECT_EQ(0, host->ParseEntityVoid(&r.stream));
    // Remembers where the removal record starts, both to measure its 32 bits and to load it again
    // below.
    const unsigned before = r.stream.GetIndex();
    EXPECT_EQ(0, host->ParseEntityVoid(&r.stream));
    EXPECT_EQ(before + 32, r.stream.GetIndex());

    Reader removal(w);
    removal.stream.SetIndex(before);
    lmEntity* none = nullptr;
    // A removal makes no entity, yet its 32 bits are consumed, so a loader can go on with the next
    // record.
    EXPECT_EQ(-1, host->LoadEntity(&removal.stream, &none, nullptr));
    EXPECT_EQ(before + 32, removal.stream.GetIndex());
    EXPECT_EQ(nullptr, none);
}

TEST_F(EntityRecords, RecordsOfOtherClassesAreReadAndDropped)
{
    lmBinaryObject w;
    for (const char* cls : {"not_derived", "no_engine_half", "missing_class"}) {
        Bits(w, 5, 32);
        Name(w, cls);
        Head(w, 0, 0, 0, 0, 0, 0, 0);
        Bits(w, 0, 4);
    }
    // A good record follows the three bad ones. It loads only if each dropped record was read
    // through to its end tag, leaving the stream at the right bit.
    host->SaveEntity(Keep(NewEntity(4, 4, "gem")), &w, nullptr);
    Reader r(w);
    std::string out = CaptureDebug([&] {
        for (int i = 0; i < 3; ++i) {
            lmEntity* e = nullptr;
            EXPECT_EQ(-1, host->LoadEntity(&r.stream, &e, nullptr));
            EXPECT_EQ(nullptr, e);
        }
    });
    EXPECT_NE(std::string::npos, out.find("not_derived"));
    lmEntity* gem = nullptr;
    EXPECT_EQ(1, host->LoadEntity(&r.stream, &gem, nullptr));
    Keep(gem);
    EXPECT_EQ(1, Loads());  // only the gem was made, and ran on_load
}

TEST_F(EntityRecords, MistypedAndMissingPropertiesReadZeroAndAreNeverWritten)
{
    // The factory makes no engine half for such classes (their constructors
    // end in a script exception naming the class); an entity bound by hand,
    // as a loader binds one, caches no address of a missing or mistyped
    // property.
    for (const char* cls : {"mistyped", "short_entity"}) {
        asIScriptObject* made = nullptr;
        const std::string out = CaptureDebug([&] { made = NewObject(cls); });
        EXPECT_EQ(nullptr, made) << cls << ": " << out;
    }
    auto bind = [&](const char* cls) {
        // Allocates the object without running its constructor, which for these classes would end
        // in the exception described above.
        auto* o = static_cast<asIScriptObject*>(
            engine->CreateUninitializedScriptObject(host->GetModule()->GetTypeInfoByName(cls)));
        auto* e = new lmEntity();
        e->SCRIPT_Initialise(o, engine);
        // Gives up the reference that creation returned; from here on the object is reached
        // through the entity.
        o->Release();
        return Keep(e);
    };
    lmEntity* mistyped = bind("mistyped");
    Property<int>(mistyped, "x") = 7;
    Property<float>(mistyped, "y") = 2;
    EXPECT_EQ(0.0f, mistyped->GetPosition().x);  // property 2 is an int holding 7
    EXPECT_EQ(2.0f, mistyped->GetPosition().y);  // property 3 is a float: it counts
    // Only y has a usable address, so 12 is stored there, while the 11 is dropped and the int in x
    // keeps its 7.
    mistyped->SetPosition(lmVector2(11, 12));
    EXPECT_EQ(7, Property<int>(mistyped, "x"));
    EXPECT_EQ(12.0f, Property<float>(mistyped, "y"));

    lmEntity* shortOne = bind("short_entity");
    // Setters without a cached address do nothing, and the getters below answer 0 or false.
    shortOne->SetPosition(lmVector2(3, 4));
    shortOne->SetInt(2, 5);
    EXPECT_EQ(0.0f, shortOne->GetPosition().x);
    EXPECT_EQ(0, shortOne->GetInt(2));
    EXPECT_FALSE(shortOne->GetFlag());
}

TEST_F(EntityRecords, LongNamesAndCutRecordsFailCleanly)
{
    lmEntity* fits = Keep(NewEntity(0, 0, "entity_with_a_class_name_of_sixty_three_characters_to_fit_it_ok"));
    lmEntity* tooLong = Keep(NewEntity(0, 0, "entity_with_a_class_name_of_sixty_four_characters_for_its_limits"));
    lmBinaryObject w;
    EXPECT_EQ(1, host->SaveEntity(fits, &w, nullptr));
    const unsigned after = w.GetIndex();
    std::string out = CaptureDebug([&] { EXPECT_EQ(-1, host->SaveEntity(tooLong, &w, nullptr)); });
    // A refused save leaves the stream where it was, so w still holds exactly one complete record
    // for the cuts below.
    EXPECT_EQ(after, w.GetIndex());
    EXPECT_NE(std::string::npos, out.find("63"));

    // Every cut of the record fails with a result, never past its end.
    for (unsigned bytes = 0; bytes < w.GetByteCount(); ++bytes) {
        lmBinaryObject cut(w.GetData(), bytes);
        lmEntity* e = nullptr;
        out = CaptureDebug([&] { EXPECT_EQ(-1, host->LoadEntity(&cut, &e, nullptr)) << bytes; });
        EXPECT_EQ(nullptr, e);
        EXPECT_LE(cut.GetIndex(), bytes * 8);
    }
}

TEST_F(EntityRecords, TheFuzzSeedsAreRecordsOfTheirKind)
{
    // Each seed: a flags byte (bit 0: use the side stream), the side stream's
    // 16-bit length and bytes, then the records.
    struct Seed {
        const char* name;
        std::vector<const char*> classes;  // null: the record is dropped
    };
    const Seed seeds[] = {{"bare", {"entity"}},
                          {"gem_removal_enemy", {"gem", nullptr, "enemy_wolf"}},
                          {"side_stream", {"z_marker"}},
                          {"not_an_entity", {nullptr}}};
    for (const Seed& seed : seeds) {
        bool ok = false;
        const std::string bytes =
            twtest::ReadFile(std::string(TW_SOURCE_DIR) + "/fuzz/corpus/entity_record/" + seed.name, &ok);
        ASSERT_TRUE(ok) << seed.name;
        ASSERT_GE(bytes.size(), 3u);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        // The length is little-endian: bytes 0x2C 0x01 give 0x2C + 0x100 = 300.
        const unsigned sideLength = unsigned(data[1] | data[2] << 8);
        lmBinaryObject side(data + 3, sideLength);
        // The records take what is left after the header and the side stream: a 40-byte seed with
        // a side length of 9 leaves 28. The seed must hold at least 3 + sideLength bytes, because
        // the subtraction is unsigned.
        lmBinaryObject records(data + 3 + sideLength, unsigned(bytes.size() - 3 - sideLength));
        CaptureDebug([&] {
            for (const char* cls : seed.classes) {
                lmEntity* e = nullptr;
                const int r = host->LoadEntity(&records, &e, (data[0] & 1) ? &side : nullptr);
                EXPECT_EQ(cls ? 1 : -1, r) << seed.name;
                if (e) {
                    EXPECT_STREQ(cls, e->GetScriptObject()->GetObjectType()->GetName()) << seed.name;
                    Keep(e);
                }
            }
        });
        EXPECT_EQ(records.GetByteCount(), records.GetSize()) << seed.name << ": read to its end";
    }
    // Dropped records are not kept, so the indices count loaded entities in seed order: 0 is the
    // one from "bare", 1 the gem of the second seed. Reordering the seeds changes them.
    EXPECT_EQ(10.5f, entities.at(0)->GetPosition().x);
    EXPECT_EQ(-20.25f, entities.at(0)->GetPosition().y);
    EXPECT_EQ(90.0f, entities.at(0)->GetAngle());
    EXPECT_EQ(99, Property<int>(entities.at(1), "value"));
    EXPECT_EQ("abc", Property<std::string>(entities.at(1), "label"));
}

} // namespace
