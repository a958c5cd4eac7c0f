// Script value records: the bits written for each kind of property, reading
// back by name into the current class, type conversions, and the reader's
// defences against records from other players.
#include "tests/script/PersistTestSupport.h"

#include <scriptarray/scriptarray.h>

using namespace twpersist;
using twscript::GameDir;

namespace {

const char* kClasses = R"(
class empty {}
class two { [persist] int ab = 0x12345678; }
class f5 { [persist] float abcde = 2.5f; }
class inner { [persist] int a = 1; [persist] string s; int hidden = 3; }
class all {
    [persist] bool flag = true;
    [persist] int i = -7;
    [persist] uint u = 40000;
    [persist] float f = -2.25f;
    [persist] string text = "hi";
    [persist] vec2 pos;
    [persist] array<int> ints = {1, -2};
    [persist] array<string> strings = {"x", ""};
    [persist] array<bool> bools = {true, false, true};
    [persist] array<uint> uints;
    [persist] array<float> floats = {0.5f};
    [persist] array<vec2> points(1);
    [persist] inner child;
    [persist] array<inner> children(2);
    int not_persisted = 5;
}
class base { [persist] int life = 1; }
class derived : base { [persist] int life_max = 2; [persist] int Zed = 3; }
class node { [persist] array<node> kids; [persist] int v; }
class writer_conv { [persist] int n = -3; [persist] float x = 1.5f; [persist] uint b = 2; [persist] int gone = 9;
                    [persist] inner nested_gone; [persist] array<float> list = {1.5f, 2.5f, 3.5f};
                    [persist] int single = 4; [persist] array<int> many = {7, 8};
                    [persist] int z_last = 31; }
class reader_conv { [persist] float n = 0; [persist] int x = 11; [persist] bool b = false;
                    [persist] array<int> list = {100}; [persist] array<int> single = {5}; [persist] int many = 0;
                    [persist] int z_last = 0; }
class long_string { [persist] string s; }
class string_list { [persist] array<string> l; }
class handles { [persist] inner@ h; [persist] double d = 1; [persist] array<inner@> hs; [persist] int ok = 6; }
class named { [persist] int abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl = 1; }
class holder { [persist] int i = 0; [persist] string s = "keep"; [persist] array<int> a = {1}; }
)";

class ValueRecord : public PersistHostTest {
protected:
    ValueRecord() : PersistHostTest(kClasses) {}
    std::vector<uint8_t> Save(asIScriptObject* o)
    {
        lmBinaryObject s;
        EXPECT_EQ(1, host->SaveObjectBinaryScript(&s, o));
        return Written(s);
    }
    int Load(const std::vector<uint8_t>& bytes, asIScriptObject* o)
    {
        lmBinaryObject in(bytes.data(), unsigned(bytes.size()));
        return host->LoadObjectBinaryScript(&in, o);
    }
};

} // namespace

TEST_F(ValueRecord, IndexListsMarkedPropertiesOfClassAndBasesInByteOrder)
{
    const lmScript::PropertyMap* e = host->GetEntityType("empty");
    ASSERT_NE(nullptr, e);
    EXPECT_TRUE(e->empty());
    EXPECT_EQ(nullptr, host->GetEntityType("no_such_class"));

    const lmScript::PropertyMap* d = host->GetEntityType("derived");
    ASSERT_NE(nullptr, d);
    std::vector<std::string> names;
    for (const auto& p : *d)
        names.push_back(p.first);
    // Capitals first, a prefix before the longer name, the base's mark under
    // the derived class's own index.
    EXPECT_EQ((std::vector<std::string>{"Zed", "life", "life_max"}), names);
    asITypeInfo* type = host->GetModule()->GetTypeInfoByName("derived");
    for (const auto& p : *d) {
        const char* name = nullptr;
        type->GetProperty(asUINT(p.second.index), &name);
        EXPECT_EQ(p.first, name);
        EXPECT_EQ(asTYPEID_INT32, p.second.typeId);
    }

    // Marks left over in the table (as from an older cache): a name the
    // class lacks adds nothing, a mark repeated under the class stays one.
    host->persistTable["derived"].push_back("no_such_property");
    host->persistTable["derived"].push_back("life");
    host->UpdatePersistentTypes();
    EXPECT_EQ(3u, host->GetEntityType("derived")->size());
    EXPECT_EQ(0u, host->GetEntityType("derived")->count("no_such_property"));
}

TEST_F(ValueRecord, GoldenBitsOfSmallRecords)
{
    EXPECT_EQ((std::vector<uint8_t>{0x00}), Save(Make("empty")));
    // tag 2, length 2, "a" 37, "b" 38, 32-bit value, end tag: 58 bits.
    EXPECT_EQ((std::vector<uint8_t>{0x22, 0x94, 0x26, 0x9E, 0x15, 0x8D, 0x04, 0x00}), Save(Make("two")));

    lmBinaryObject s;
    host->SaveObjectBinaryScript(&s, Make("f5"));
    EXPECT_EQ(104u + 4u, s.GetIndex());
    Bits f5;
    f5.Header(4, "abcde").Float(2.5).Put(0, 4);
    EXPECT_EQ(f5.bytes, Written(s));
}

TEST_F(ValueRecord, EveryKindIsWrittenFieldByFieldAndReadsBack)
{
    asIScriptObject* a = Make("all");
    Prop<lmVector2>(a, "pos") = lmVector2(3.5f, -1.0f);
    // The stand-in vec2 has no constructor: set both components.
    *static_cast<lmVector2*>(Prop<CScriptArray>(a, "points").At(0)) = lmVector2(0.25f, 0.0f);
    Prop<std::string>(Member(a, "child"), "s") = "c";

    Bits b;
    b.Header(15, "bools").Put(1, 4).Put(3, 16).Put(1, 1).Put(0, 1).Put(1, 1);
    b.Header(14, "child").Header(2, "a").Put(1, 32).Header(5, "s").Put(1, 16).Bytes("c").Put(0, 4);
    b.Header(15, "children").Put(14, 4).Put(2, 16);
    for (int k = 0; k < 2; ++k)
        b.Header(2, "a").Put(1, 32).Header(5, "s").Put(0, 16).Put(0, 4);
    b.Header(4, "f").Float(-2.25);
    b.Header(1, "flag").Put(1, 1);
    b.Header(15, "floats").Put(4, 4).Put(1, 16).Float(0.5);
    b.Header(2, "i").Put(uint32_t(-7), 32);
    b.Header(15, "ints").Put(2, 4).Put(2, 16).Put(1, 32).Put(uint32_t(-2), 32);
    b.Header(15, "points").Put(10, 4).Put(1, 16).Float(0.25).Float(0);
    b.Header(10, "pos").Float(3.5).Float(-1.0);
    b.Header(15, "strings").Put(5, 4).Put(2, 16).Put(1, 16).Bytes("x").Put(0, 16);
    b.Header(5, "text").Put(2, 16).Bytes("hi");
    b.Header(3, "u").Put(40000, 32);
    b.Header(15, "uints").Put(3, 4).Put(0, 16);
    b.Put(0, 4);
    EXPECT_EQ(b.bytes, Save(a));

    asIScriptObject* r = Make("all");
    Prop<bool>(r, "flag") = false;
    Prop<int>(r, "i") = 0;
    Prop<CScriptArray>(r, "ints").Resize(5);
    Prop<CScriptArray>(r, "children").Resize(0);
    Prop<std::string>(r, "text") = "other";
    Prop<lmVector2>(r, "pos") = lmVector2();
    ASSERT_EQ(1, Load(b.bytes, r));
    EXPECT_TRUE(Prop<bool>(r, "flag"));
    EXPECT_EQ(-7, Prop<int>(r, "i"));
    EXPECT_EQ(40000u, Prop<unsigned>(r, "u"));
    EXPECT_FLOAT_EQ(-2.25f, Prop<float>(r, "f"));
    EXPECT_EQ("hi", Prop<std::string>(r, "text"));
    EXPECT_FLOAT_EQ(3.5f, Prop<lmVector2>(r, "pos").x);
    EXPECT_FLOAT_EQ(-1.0f, Prop<lmVector2>(r, "pos").y);
    CScriptArray& ints = Prop<CScriptArray>(r, "ints");
    ASSERT_EQ(2u, ints.GetSize());
    EXPECT_EQ(-2, *static_cast<int*>(ints.At(1)));
    EXPECT_EQ(2u, Prop<CScriptArray>(r, "children").GetSize());
    EXPECT_EQ("c", Prop<std::string>(Member(r, "child"), "s"));
    EXPECT_EQ(5, Prop<int>(r, "not_persisted"));
}

TEST_F(ValueRecord, LongStringsRunOverChunks)
{
    asIScriptObject* w = Make("long_string");
    Prop<std::string>(w, "s") = std::string(65535, 'q');
    lmBinaryObject s;
    host->SaveObjectBinaryScript(&s, w);
    // Header, full chunk, header again, empty chunk, end tag.
    EXPECT_EQ(unsigned(10 + 6 + 16 + 65535 * 8 + 10 + 6 + 16 + 4), s.GetIndex());
    asIScriptObject* r = Make("long_string");
    Prop<std::string>(r, "s") = "old";
    ASSERT_EQ(1, Load(Written(s), r));
    EXPECT_EQ(std::string(65535, 'q'), Prop<std::string>(r, "s"));

    Prop<std::string>(w, "s") = std::string(140000, 'z');
    Prop<std::string>(w, "s")[70000] = 'y';
    ASSERT_EQ(1, Load(Save(w), r));
    EXPECT_EQ(Prop<std::string>(w, "s"), Prop<std::string>(r, "s"));

    asIScriptObject* l = Make("string_list");
    CScriptArray& list = Prop<CScriptArray>(l, "l");
    list.Resize(2);
    *static_cast<std::string*>(list.At(0)) = std::string(70000, 'm');
    lmBinaryObject ls;
    host->SaveObjectBinaryScript(&ls, l);
    // Count 3: two strings and one extra chunk for the full one.
    Bits expected;
    expected.Header(15, "l").Put(5, 4).Put(3, 16);
    expected.Put(65535, 16).Bytes(std::string(65535, 'm')).Put(70000 - 65535, 16);
    expected.Bytes(std::string(70000 - 65535, 'm')).Put(0, 16).Put(0, 4);
    EXPECT_EQ(expected.bytes, Written(ls));
    asIScriptObject* lr = Make("string_list");
    ASSERT_EQ(1, Load(Written(ls), lr));
    CScriptArray& back = Prop<CScriptArray>(lr, "l");
    ASSERT_EQ(2u, back.GetSize());
    EXPECT_EQ(std::string(70000, 'm'), *static_cast<std::string*>(back.At(0)));
    EXPECT_EQ("", *static_cast<std::string*>(back.At(1)));
}

TEST_F(ValueRecord, ReadsByNameWithConversionsAndDropsWhatDoesNotFit)
{
    asIScriptObject* r = Make("reader_conv");
    ASSERT_EQ(1, Load(Save(Make("writer_conv")), r));
    EXPECT_FLOAT_EQ(-3.0f, Prop<float>(r, "n"));  // int into float: converted
    EXPECT_EQ(11, Prop<int>(r, "x"));             // float into int: nothing
    EXPECT_TRUE(Prop<bool>(r, "b"));              // uint 2 into bool: not 0
    // An array of floats into an array of ints: resized, nothing stored.
    CScriptArray& list = Prop<CScriptArray>(r, "list");
    ASSERT_EQ(3u, list.GetSize());
    EXPECT_EQ(100, *static_cast<int*>(list.At(0)));
    EXPECT_EQ(0, *static_cast<int*>(list.At(2)));
    // A plain record for an array property is dropped; an array record for a
    // plain property leaves its last element.
    EXPECT_EQ(1u, Prop<CScriptArray>(r, "single").GetSize());
    EXPECT_EQ(5, *static_cast<int*>(Prop<CScriptArray>(r, "single").At(0)));
    EXPECT_EQ(8, Prop<int>(r, "many"));
    // Past the dropped "gone" and the dropped nested "nested_gone", in step.
    EXPECT_EQ(31, Prop<int>(r, "z_last"));
}

TEST_F(ValueRecord, TypesOutsideTheFormatAreNeitherWrittenNorRead)
{
    asIScriptObject* h = Make("handles");
    Bits b;
    b.Header(2, "ok").Put(6, 32).Put(0, 4);
    EXPECT_EQ(b.bytes, Save(h));

    // A crafted object record aimed at the handle must not be followed.
    Bits evil;
    evil.Header(14, "h").Header(2, "a").Put(5, 32).Put(0, 4);
    evil.Header(15, "hs").Put(14, 4).Put(1, 16).Put(0, 4);
    evil.Header(4, "d").Float(2.0);
    evil.Header(2, "ok").Put(9, 32).Put(0, 4);
    asIScriptObject* r = Make("handles");
    ASSERT_EQ(1, Load(evil.bytes, r));
    EXPECT_EQ(nullptr, Prop<asIScriptObject*>(r, "h"));
    EXPECT_EQ(1.0, Prop<double>(r, "d"));
    EXPECT_EQ(9, Prop<int>(r, "ok"));
}

TEST_F(ValueRecord, OverlongNamesAreStoredEmptyAndNeverFound)
{
    asIScriptObject* n = Make("named");
    Bits b;
    b.Put(2, 4).Put(0, 6).Put(1, 32).Put(0, 4);
    EXPECT_EQ(b.bytes, Save(n));
    Prop<int>(n, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl") = 7;
    ASSERT_EQ(1, Load(b.bytes, n));
    EXPECT_EQ(7, Prop<int>(n, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl"));
}

TEST_F(ValueRecord, NestingIsBoundedOnBothSides)
{
    // A tree 80 deep is written down to the bound and reads back whole.
    asIScriptObject* root = Make("node");
    asIScriptObject* at = root;
    for (int depth = 0; depth < 80; ++depth) {
        Prop<int>(at, "v") = depth;
        CScriptArray& kids = Prop<CScriptArray>(at, "kids");
        kids.Resize(1);
        at = static_cast<asIScriptObject*>(kids.At(0));
    }
    testing::internal::CaptureStdout();
    const std::vector<uint8_t> tree = Save(root);
    testing::internal::GetCapturedStdout();
    asIScriptObject* back = Make("node");
    ASSERT_EQ(1, Load(tree, back));
    int levels = 0;
    // Levels 0 to 63 carry their data; level 64 was written empty.
    for (at = back; at; ++levels) {
        EXPECT_EQ(levels < 64 ? levels : 0, Prop<int>(at, "v"));
        CScriptArray& kids = Prop<CScriptArray>(at, "kids");
        at = kids.GetSize() ? static_cast<asIScriptObject*>(kids.At(0)) : nullptr;
    }
    EXPECT_EQ(65, levels);

    // Crafted: nested object records far deeper than the bound.
    for (unsigned depth : {64u, 65u, 5000u}) {
        Bits deep;
        for (unsigned d = 0; d < depth; ++d)
            deep.Header(14, "x");
        for (unsigned d = 0; d <= depth; ++d)
            deep.Put(0, 4);
        lmBinaryObject in(deep.bytes.data(), unsigned(deep.bytes.size()));
        testing::internal::CaptureStdout();
        EXPECT_EQ(depth <= 64, host->SkipObjectBinaryScript(&in)) << depth;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(depth <= 64 ? "" : "Script value record corrupt: objects nested deeper than 64\n", out);
    }
}

TEST_F(ValueRecord, CountsAndLengthsAreBoundedByTheRemainingData)
{
    struct Case {
        const char* what;
        Bits bits;
    };
    std::vector<Case> cases(3);
    cases[0].what = "array longer than its data";
    cases[0].bits.Header(15, "a").Put(2, 4).Put(65535, 16).Put(1, 32);
    cases[1].what = "string chunk longer than its data";
    cases[1].bits.Header(5, "s").Put(60000, 16).Bytes("abc");
    cases[2].what = "string list longer than its data";
    cases[2].bits.Header(15, "a").Put(5, 4).Put(1000, 16).Put(0, 16);
    for (Case& c : cases) {
        asIScriptObject* h = Make("holder");
        // The faulty record follows a good one bit for bit.
        Bits joined;
        joined.Header(2, "i").Put(42, 32);
        for (unsigned k = 0; k < c.bits.count; ++k)
            joined.Put((c.bits.bytes[k / 8] >> (k % 8)) & 1, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, Load(joined.bytes, h)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(0u, out.find("Script value record corrupt: ")) << c.what << ": " << out;
        EXPECT_EQ(42, Prop<int>(h, "i")) << c.what;  // what came before stays
        EXPECT_EQ("keep", Prop<std::string>(h, "s")) << c.what;
        EXPECT_EQ(1u, Prop<CScriptArray>(h, "a").GetSize()) << c.what;
    }
}

// Element tags that are never written (0, 6 to 9, 11 to 13, 15) read nothing
// per element: such an array record ends after its count, its target keeps
// what it holds, and the records after it still load.
TEST_F(ValueRecord, ArraysOfUnwrittenElementTagsReadNothing)
{
    for (unsigned tag : {0u, 6u, 7u, 13u, 15u}) {
        SCOPED_TRACE(tag);
        Bits b;
        b.Header(15, "gone").Put(tag, 4).Put(65535, 16);  // no such property
        b.Header(15, "a").Put(tag, 4).Put(3, 16);         // nothing stored
        b.Header(2, "i").Put(42, 32).Header(5, "s").Put(2, 16).Bytes("ok").Put(0, 4);
        asIScriptObject* h = Make("holder");
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, Load(b.bytes, h));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        CScriptArray& a = Prop<CScriptArray>(h, "a");
        ASSERT_EQ(1u, a.GetSize());
        EXPECT_EQ(1, *static_cast<int*>(a.At(0)));
        EXPECT_EQ(42, Prop<int>(h, "i"));
        EXPECT_EQ("ok", Prop<std::string>(h, "s"));
    }
}

// A full chunk announces another chunk of the same string whatever its
// target, so the continuation never starts a string of its own.
TEST_F(ValueRecord, AFullChunkKeepsTheContinuationFlagForAnyTarget)
{
    lmScript::PropertyMap* map = host->GetEntityType("holder");
    const std::string full(65535, 'q');
    Bits b;
    b.Header(5, "i").Put(65535, 16).Bytes(full);   // string data for the int
    b.Header(5, "i").Put(3, 16).Bytes("end");      // its continuation
    b.Header(5, "s").Put(3, 16).Bytes("new");      // a string of its own
    asIScriptObject* h = Make("holder");
    Prop<int>(h, "i") = 9;
    lmBinaryObject in(b.bytes.data(), unsigned(b.bytes.size()));
    bool continued = false;
    ASSERT_TRUE(host->ReadVar(h, &host->typeList, map, &in, continued));
    EXPECT_TRUE(continued);
    ASSERT_TRUE(host->ReadVar(h, &host->typeList, map, &in, continued));
    EXPECT_FALSE(continued);
    ASSERT_TRUE(host->ReadVar(h, &host->typeList, map, &in, continued));
    EXPECT_EQ(9, Prop<int>(h, "i"));
    EXPECT_EQ("new", Prop<std::string>(h, "s"));
    EXPECT_EQ(b.count, in.GetIndex());

    // The same for a property that no longer exists.
    Bits g;
    g.Header(5, "gone").Put(65535, 16).Bytes(full);
    lmBinaryObject gin(g.bytes.data(), unsigned(g.bytes.size()));
    continued = false;
    ASSERT_TRUE(host->ReadVar(h, &host->typeList, map, &gin, continued));
    EXPECT_FALSE(continued);
}

TEST_F(ValueRecord, TruncatedDataEndsTheRecordAndReadVarDropsWithoutTarget)
{
    asIScriptObject* h = Make("holder");
    Prop<int>(h, "i") = 77;
    *static_cast<int*>(Prop<CScriptArray>(h, "a").At(0)) = 5;
    std::vector<uint8_t> bytes = Save(h);
    // Cut inside the value of "i", the second record: the first is read, the
    // cut one stores nothing and ends the object record.
    Bits upToValue;
    upToValue.Header(15, "a").Put(2, 4).Put(1, 16).Put(5, 32).Header(2, "i");
    bytes.resize(upToValue.count / 8 + 1);
    asIScriptObject* r = Make("holder");
    EXPECT_EQ(1, Load(bytes, r));
    EXPECT_EQ(5, *static_cast<int*>(Prop<CScriptArray>(r, "a").At(0)));
    EXPECT_EQ(0, Prop<int>(r, "i"));
    EXPECT_EQ("keep", Prop<std::string>(r, "s"));

    // ReadVar without an object drops a whole record, nested ones included.
    Bits b;
    b.Header(14, "o").Header(15, "l").Put(14, 4).Put(1, 16).Header(5, "t").Put(1, 16).Bytes("z").Put(0, 4)
        .Put(0, 4).Header(2, "i").Put(3, 32).Put(0, 4);
    lmBinaryObject in(b.bytes.data(), unsigned(b.bytes.size()));
    bool continued = false;
    EXPECT_TRUE(host->ReadVar(nullptr, &host->typeList, nullptr, &in, continued));
    lmScript::PropertyMap* map = host->GetEntityType("holder");
    EXPECT_TRUE(host->ReadVar(r, &host->typeList, map, &in, continued));
    EXPECT_EQ(3, Prop<int>(r, "i"));
    EXPECT_FALSE(host->ReadVar(r, &host->typeList, map, &in, continued));
    EXPECT_EQ(b.count, in.GetIndex());
}
