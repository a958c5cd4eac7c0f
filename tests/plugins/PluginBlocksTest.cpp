// The blocks after a plug-in's byte code, built byte by byte: annotations
// bound to the module's classes (entries that do not bind are dropped with a
// line), embeds in byte order, missing tags leaving the position, and counts
// or lengths past the end stopping the reader with one line.
#include "core/lmBinaryObject.h"
#include "core/lmImmutableRefBuffer.h"
#include "plugins/lmModuleContainer.h"
#include "script/lmScriptByteCodeStream.h"
#include "tests/plugins/PluginTestSupport.h"

#include <algorithm>
#include <cstdint>

using namespace twplug;

namespace {

// Little-endian fields as the blocks have them.
struct Bytes {
    // The bytes so far. The methods return the object itself, so a whole blob is written as one
    // chain ending in .b.
    std::string b;
    Bytes& raw(const std::string& s)
    {
        b += s;
        return *this;
    }
    // Lowest byte first: 2 becomes 02 00 00 00.
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // The length, then the bytes with no zero at the end: "bee" becomes 03 00 00 00 and three
    // letters.
    Bytes& str(const std::string& s) { return u32(uint32_t(s.size())).raw(s); }
};

// SetUp compiles a small plug-in and keeps its byte code as a string. The tests append
// hand-written blocks to that and read the result into a new module, so the readers start behind
// real code, as they do in a load.
class PluginBlocks : public PluginTest {
protected:
    void SetUp() override
    {
        StartHost("class user_script {}");
        // b derives from a, so names can be looked up through the base class; y belongs to b
        // alone.
        WritePlugin("blocks.as", "class a { int x; void go() {} }\nclass b : a { int y; }\n");
        api = lmScript::lmScriptApi_Factory(nullptr);
        Captured([&] { ASSERT_TRUE(api->LoadScript("blocks.as", true)); });
        module = api->GetModule();
        lmBinaryObject out;
        lmScriptByteCodeStream code(&out);
        // False keeps the debug information in the byte code.
        module->SaveByteCode(&code, false);
        // Copied with its length, since byte code may hold zeros and the stream is gone when SetUp
        // returns.
        byteCode.assign(reinterpret_cast<const char*>(out.GetData()), out.GetByteCount());
    }

    void TearDown() override
    {
        // The plug-in has to go before the base class tears down what it lives in.
        api->Release();
        PluginTest::TearDown();
    }

    // Reads the byte code of blob into a fresh module, then both blocks;
    // the output of the block readers goes to *output.
    struct Read {
        bool annotations = false;
        bool embeds = false;
        // Positions are counted in bits; the tests compare them with the blob's size times eight.
        unsigned positionAfterCode = 0;
        unsigned position = 0;
        std::string output;
    };
    // The code, the annotations and the embeds share one stream, and each reader begins where the
    // one before it stopped. The embeds are read here even if the annotations failed, unlike in
    // the last test.
    Read ReadBlocks(const std::string& blob, lmScriptAnnotations* annotations, lmModuleContainer* container)
    {
        Read r;
        lmBinaryObject stream(reinterpret_cast<const unsigned char*>(blob.data()), unsigned(blob.size()));
        // Replaces the module of that name left by an earlier call, so a test can read several
        // blobs in a row.
        asIScriptModule* fresh = plugins->GetModule("blocks_read", asGM_ALWAYS_CREATE);
        lmScriptByteCodeStream code(&stream);
        EXPECT_GE(fresh->LoadByteCode(&code), 0);
        r.positionAfterCode = stream.GetIndex();
        r.output = Captured([&] {
            r.annotations = annotations->ReadAnnotations(stream, fresh);
            r.embeds = container->ReadEmbeds(stream);
        });
        r.position = stream.GetIndex();
        return r;
    }

    lmScriptApi* api = nullptr;
    asIScriptModule* module = nullptr;
    std::string byteCode;
};

TEST_F(PluginBlocks, EntriesBindToTheLoadedClassesAndTheRestIsDroppedWithALine)
{
    // The annotations are three lists, each behind its count: types (name, text), properties
    // (class, name, text) and methods (class, declaration, text). "ghost" and "void nope()" do not
    // exist in the module. An embed is a name and its data; the one named "a" has no data.
    const std::string blob = Bytes()
                                 .raw(byteCode)
                                 .raw("TW_ANN")
                                 .u32(2).str("ghost").str("boo").str("a").str("type a")
                                 .u32(2).str("b").str("x").str("inherited x").str("a").str("y").str("not a's")
                                 .u32(2).str("a").str("void go()").str("go!").str("a").str("void nope()").str("-")
                                 .raw("TW_EMB")
                                 .u32(2).str("B").str("bee").str("a").u32(0)
                                 .b;
    lmScriptAnnotations annotations;
    lmModuleContainer* container = new lmModuleContainer(nullptr);
    const Read r = ReadBlocks(blob, &annotations, container);
    EXPECT_TRUE(r.annotations);
    EXPECT_TRUE(r.embeds);
    // The whole blob is used up: a dropped entry is still read past, so the entries after it keep
    // their place.
    EXPECT_EQ(blob.size() * 8, r.position);
    EXPECT_EQ("Could not find type 'ghost'\nCould not find function declaration 'void nope()' in 'a'\n", r.output);
    // Gets the module that ReadBlocks filled. The annotations belong to its classes, not to those
    // of the fixture's own module.
    asIScriptModule* fresh = plugins->GetModule("blocks_read");
    asITypeInfo* a = fresh->GetTypeInfoByName("a");
    asITypeInfo* b = fresh->GetTypeInfoByName("b");
    EXPECT_EQ("type a", annotations.GetTypeMetadata(a));
    EXPECT_EQ("go!", annotations.GetMethMetadata(a->GetMethodByDecl("void go()")));
    // Property names are not checked against the class; a property of a
    // base class is found from the derived one.
    EXPECT_EQ("not a's", annotations.GetVarMetadata(a, "y"));
    EXPECT_EQ("inherited x", annotations.GetVarMetadata(b, "x"));
    // There is no entry for y under b, so the lookup goes on to the base class a and finds the one
    // stored there.
    EXPECT_EQ("not a's", annotations.GetVarMetadata(b, "y"));
    EXPECT_EQ("", annotations.GetVarMetadata(nullptr, "x"));
    EXPECT_EQ(2u, container->GetEmbedCount());
    EXPECT_EQ(0u, container->FindEmbed("a")->GetSize());

    // Written back in byte order of the names: "B" before "a".
    lmBinaryObject out;
    // By byte, 'B' is 0x42 and 'a' is 0x61; an order that ignored case would put "a" first.
    container->WriteEmbeds(out);
    const std::string written(reinterpret_cast<const char*>(out.GetData()), out.GetByteCount());
    EXPECT_EQ(Bytes().raw("TW_EMB").u32(2).str("B").str("bee").str("a").u32(0).b, written);
    container->Release();
}

TEST_F(PluginBlocks, AMissingTagLeavesThePositionWhereTheBlockWouldBegin)
{
    // The cases are a block left out with the next one present, a tag of the right length that
    // fits neither reader, and four bytes where a tag has six.
    const std::string embedsOnly = Bytes().raw(byteCode).raw("TW_EMB").u32(1).str("k").str("v").b;
    const std::string neither = Bytes().raw(byteCode).raw("TW_XYZ").b;
    const std::string shortTag = Bytes().raw(byteCode).raw("TW_A").b;
    for (const std::string* blob : {&embedsOnly, &neither, &shortTag}) {
        lmScriptAnnotations annotations;
        lmModuleContainer* container = new lmModuleContainer(nullptr);
        const Read r = ReadBlocks(*blob, &annotations, container);
        // A missing block is a success without output, not an error.
        EXPECT_TRUE(r.annotations && r.embeds);
        EXPECT_EQ("", r.output);
        EXPECT_EQ(0u, annotations.GetTypeCount());
        // Compares addresses to tell the first blob from the others. Its embed is found only if
        // the annotations reader put the position back before the tag it did not know.
        if (blob == &embedsOnly) {
            EXPECT_EQ(blob->size() * 8, r.position);
            EXPECT_EQ(1u, container->GetEmbedCount());
        } else {
            EXPECT_EQ(r.positionAfterCode, r.position);
            EXPECT_EQ(0u, container->GetEmbedCount());
        }
        container->Release();
    }
}

TEST_F(PluginBlocks, CountsAndLengthsPastTheEndStopTheReaderWithOneLine)
{
    struct Case {
        const char* what;
        // Appended to the fixture's byte code.
        std::string blocks;
        bool annotationsOk;
        // Looked at only where annotationsOk is true.
        bool embedsOk;
    };
    // Zero counts stand for empty lists and lead up to the list under test. Large counts also try
    // the arithmetic: 0x40000000 entries of four bytes make 2^32, which is 0 in 32 bits, so a
    // check that multiplied in 32 bits would let the count through.
    const Case cases[] = {
        {"a type count past the end", Bytes().raw("TW_ANN").u32(0xFFFFFFFFu).b, false, true},
        {"a string past the end", Bytes().raw("TW_ANN").u32(1).u32(1000).raw("a").b, false, true},
        {"a property count past the end",
         Bytes().raw("TW_ANN").u32(0).u32(0x40000000u).b, false, true},
        {"a method entry cut short", Bytes().raw("TW_ANN").u32(0).u32(0).u32(1).str("a").str("void go()").b, false,
         true},
        {"an embed count past the end",
         Bytes().raw("TW_ANN").u32(0).u32(0).u32(0).raw("TW_EMB").u32(0x10000000u).b, true, false},
        {"an embed size past the end",
         Bytes().raw("TW_ANN").u32(0).u32(0).u32(0).raw("TW_EMB").u32(1).str("k").u32(0xFFFFFF00u).raw("xy").b,
         true, false},
        {"an embed name past the end",
         Bytes().raw("TW_ANN").u32(0).u32(0).u32(0).raw("TW_EMB").u32(1).u32(0x7FFFFFFFu).u32(0).b, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lmScriptAnnotations annotations;
        lmModuleContainer* container = new lmModuleContainer(nullptr);
        // The embeds reader only runs after a sound annotations block, as a
        // load does it.
        const std::string blob = byteCode + c.blocks;
        Read r;
        {
            lmBinaryObject in(reinterpret_cast<const unsigned char*>(blob.data()), unsigned(blob.size()));
            asIScriptModule* fresh = plugins->GetModule("blocks_read", asGM_ALWAYS_CREATE);
            lmScriptByteCodeStream code(&in);
            ASSERT_GE(fresh->LoadByteCode(&code), 0);
            r.output = Captured([&] {
                r.annotations = annotations.ReadAnnotations(in, fresh);
                if (r.annotations)
                    r.embeds = container->ReadEmbeds(in);
            });
        }
        EXPECT_EQ(c.annotationsOk, r.annotations);
        if (c.annotationsOk) {
            EXPECT_EQ(c.embedsOk, r.embeds);
        }
        // One line per blob, however large the count: the reader stops at the first failure and
        // does not report entry by entry.
        EXPECT_EQ(1, std::count(r.output.begin(), r.output.end(), '\n')) << r.output;
        container->Release();
    }
}

} // namespace
