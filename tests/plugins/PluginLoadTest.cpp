// Loading plug-ins: module names, the source folders, the conditional word,
// the const-global rule, blobs and the rule that only blobs this
// installation compiled are loaded, blobs too large to keep, a second load,
// and the folders that sources and includes may come from.
#include "core/lmBinaryObject.h"
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmModuleContainer.h"
#include "plugins/lmPluginSources.h"
#include "plugins/lmTrustedBlobs.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/Lowered.h"

#include <sys/stat.h>

using namespace twplug;

namespace {

// Two types, one property and one method carry metadata, which gives the counts 2, 1 and 1 checked
// below. The class plain and the method quiet() have none, so they show that metadata does not
// spill over to a neighbour.
const char* const kAnnotated = R"(
const string EMBED_theme = "theme.ogg";
[kind=probe]
class probe : callback_base
{
    [range=0..9] int level = 3;
    string name;
    [hook] void on_hit(int damage, float scale) {}
    void quiet() {}
}
class plain {}
[first][second]
class grouped {}
)";

using twtest::Lowered;

// The whole list as text: a test compares it before and after a refused load to see that no digest
// was added.
std::string TrustList()
{
    return twtest::ReadFile(LmGetUserDirectory() + "user/plugin_blobs");
}

// Matches may overlap, as the search goes on one character after each hit: "aa" occurs twice in
// "aaa". An empty part would count size + 1 times.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class PluginLoad : public PluginTest {
protected:
    // A plug-in calls the game's api_seven() as seven(). The tests on initialisers and on a blob
    // the engine cannot read depend on it.
    void SetUp() override { StartHost("class user_script : linked_script_object { int api_seven() { return 7; } }"); }

    // Makes a host without a user_script object. The reference the factory returns is owned by
    // apis, so a test must not release it.
    lmScriptApi* NewApi()
    {
        lmScriptApi* api = lmScript::lmScriptApi_Factory(nullptr);
        apis.push_back(api);
        return api;
    }

    // The tests' references go first, then the base class takes down what it set up.
    void TearDown() override
    {
        for (lmScriptApi* api : apis)
            api->Release();
        PluginTest::TearDown();
    }

    // Returns the result of LoadScript and, on request, what the load printed. The output string
    // is replaced, not appended to, so one string can serve several loads.
    bool Load(lmScriptApi* api, const std::string& nameOrBlob, bool fromSource, std::string* output = nullptr)
    {
        bool ok = false;
        const std::string out = Captured([&] { ok = api->LoadScript(nameOrBlob, fromSource); });
        if (output)
            *output = out;
        return ok;
    }

    // Holds one reference for each host. A test that makes a host without NewApi() must add it
    // here itself.
    std::vector<lmScriptApi*> apis;
};

TEST_F(PluginLoad, EveryLoadDrawsAModuleNameAndAFailedOneLeavesNoModule)
{
    WritePlugin("one.as", "class one {}");
    lmScriptApi* api = NewApi();
    // Read before the first load, so it is the number that load will draw. If it is 5, one.as
    // becomes m5, the failed load uses up 6 and the counter ends at 7.
    const uint32_t first = lmScriptApi::_nextModuleId.load();
    ASSERT_TRUE(Load(api, "one.as", true));
    EXPECT_EQ("m" + std::to_string(first), api->GetModule()->GetName());
    std::string output;
    EXPECT_FALSE(Load(api, "missing.as", true, &output));
    EXPECT_NE(std::string::npos, output.find("user/script_src/missing.as")) << output;
    EXPECT_EQ(first + 2, lmScriptApi::_nextModuleId.load());
    // Its number stays used; its module is gone.
    EXPECT_EQ(nullptr, plugins->GetModule(("m" + std::to_string(first + 1)).c_str(), asGM_ONLY_IF_EXISTS));
    // The plug-in keeps what it had.
    EXPECT_EQ("m" + std::to_string(first), api->GetModule()->GetName());
}

TEST_F(PluginLoad, SourcesComeFromScriptSrcBeforeLevelSrc)
{
    // The same file name in both folders, with a different class in each, so the class found in
    // the module tells which folder was searched first.
    WriteUserFile("user/level_src/both.as", "class from_levels {}");
    WritePlugin("both.as", "class from_scripts {}");
    WriteUserFile("user/level_src/level_only.as", "class from_levels {}");
    lmScriptApi* api = NewApi();
    std::string output;
    ASSERT_TRUE(Load(api, "both.as", true, &output));
    EXPECT_NE(nullptr, api->GetModule()->GetTypeInfoByName("from_scripts"));
    EXPECT_NE(std::string::npos, output.find("Compiled " + std::to_string(api->GetByteCode().size()) +
                                             " bytes from '" + LmGetUserDirectory() + "user/script_src/both.as'\n"))
        << output;
    // Exists in level_src alone, so this load shows that the second folder is still searched when
    // the first has no such file.
    ASSERT_TRUE(Load(api, "level_only.as", true));
    EXPECT_NE(nullptr, api->GetModule()->GetTypeInfoByName("from_levels"));
}

TEST_F(PluginLoad, ThePluginNameDefinesItsEntryPointWord)
{
    // Letters are raised to upper case, and a digit becomes an underscore just as punctuation
    // does. In x1.as both the 1 and the dot are replaced, hence the two underscores in X__AS; in
    // level2/my_mod.as the 2 and the slash give the pair.
    const std::pair<const char*, const char*> words[] = {
        {"a-b.as", "ENTRYPOINT_A_B_AS"},
        {"x1.as", "ENTRYPOINT_X__AS"},
        {"level2/my_mod.as", "ENTRYPOINT_LEVEL__MY_MOD_AS"},
        {"Mixed.AS", "ENTRYPOINT_MIXED_AS"},
    };
    for (const auto& w : words)
        EXPECT_EQ(w.second, LmPluginEntryWord(w.first)) << w.first;
    // The class is compiled only if the word is defined, so finding it in the module proves that
    // the load defined the word.
    WritePlugin("a-b.as", "#if ENTRYPOINT_A_B_AS\nclass chosen {}\n#endif\n");
    lmScriptApi* api = NewApi();
    ASSERT_TRUE(Load(api, "a-b.as", true));
    EXPECT_NE(nullptr, api->GetModule()->GetTypeInfoByName("chosen"));
}

TEST_F(PluginLoad, ANonConstGlobalIsRefusedAndTheBlobOfTheCompilationStays)
{
    WritePlugin("counter.as", "int counter = 0;\nconst int fine = 1;\n");
    lmScriptApi* api = NewApi();
    std::string output;
    EXPECT_FALSE(Load(api, "counter.as", true, &output));
    EXPECT_NE(std::string::npos, output.find("Non const global variable 'counter' not allowed\n")) << output;
    // The host had no earlier load, so after the refusal it has no container, yet it does have the
    // blob. A blob that is not empty is therefore no proof that a host holds a plug-in.
    EXPECT_EQ(nullptr, api->GetModuleContainer());
    EXPECT_FALSE(api->GetByteCode().empty());
}

TEST_F(PluginLoad, ABlobRoundTripKeepsTypesAnnotationsAndEmbedsAndNoHomePath)
{
    WritePlugin("probe.as", kAnnotated);
    // The bytes include a zero, so the length is given: 4 for OggS, the zero, the one and 4 for
    // tune make 10. Without it the string would end at the zero, and the test would not show that
    // embeds keep binary data.
    WriteUserFile("user/embed_src/theme.ogg", std::string("OggS\0\x01tune", 10));
    lmScriptApi* compiled = NewApi();
    ASSERT_TRUE(Load(compiled, "probe.as", true));
    const std::string blob = compiled->GetByteCode();
    EXPECT_EQ(std::string::npos, blob.find(twtest::Home()));
    EXPECT_NE(std::string::npos, blob.find("user/script_src/probe.as"));

    lmScriptApi* loaded = NewApi();
    ASSERT_TRUE(Load(loaded, blob, false));
    EXPECT_EQ(blob, loaded->GetByteCode());
    // The host that compiled and the one that loaded its blob must answer alike, so both go
    // through the same checks.
    for (lmScriptApi* api : {compiled, loaded}) {
        asITypeInfo* probe = api->GetModule()->GetTypeInfoByName("probe");
        ASSERT_NE(nullptr, probe);
        ASSERT_NE(nullptr, api->GetModule()->GetTypeInfoByName("plain"));
        // Holds the load while the annotations are read: the reference below points into it and
        // must not outlive it.
        lmHeldPlugin held(api);
        ASSERT_TRUE(held);
        const lmScriptAnnotations& a = held->GetAnnotations();
        EXPECT_EQ("kind=probe", a.GetTypeMetadata(probe));
        EXPECT_EQ("range=0..9", a.GetVarMetadata(probe, "level"));
        EXPECT_EQ("hook", a.GetMethMetadata(probe->GetMethodByDecl("void on_hit(int, float)")));
        EXPECT_EQ("", a.GetMethMetadata(probe->GetMethodByDecl("void quiet()")));
        EXPECT_EQ("", a.GetTypeMetadata(api->GetModule()->GetTypeInfoByName("plain")));
        // Adjacent brackets are kept as one text with only the outermost pair taken off, so
        // [first][second] reads first][second.
        EXPECT_EQ("first][second", a.GetTypeMetadata(api->GetModule()->GetTypeInfoByName("grouped")));
        EXPECT_EQ(2u, a.GetTypeCount());
        EXPECT_EQ(1u, a.GetPropertyCount());
        EXPECT_EQ(1u, a.GetMethodCount());
        EXPECT_EQ(std::string("OggS\0\x01tune", 10), api->GetEmbedValue("theme"));
    }
}

TEST_F(PluginLoad, OnlyBlobsThisInstallationCompiledAreLoaded)
{
    WritePlugin("probe.as", kAnnotated);
    lmScriptApi* compiled = NewApi();
    ASSERT_TRUE(Load(compiled, "probe.as", true));
    const std::string blob = compiled->GetByteCode();
    // Kept per user, so a later process of this user accepts it too.
    const std::string list = twtest::ReadFile(LmGetUserDirectory() + "user/plugin_blobs");
    // The newline is part of the search, so the digest must end its line in the list and not
    // merely begin a longer entry.
    EXPECT_NE(std::string::npos, list.find(LmPluginBlobDigest(blob) + "\n")) << list;

    std::string changed = blob;
    // Flips a single bit and keeps the length, so only a check of the content can tell this blob
    // from the real one.
    changed[changed.size() / 3] ^= 0x20;
    const std::string foreign = "not a blob this installation wrote";
    lmScriptApi* api = NewApi();
    // The host first gets a good load, so that the loop can check that a refused blob leaves its
    // module and its blob untouched.
    ASSERT_TRUE(Load(api, blob, false));
    asIScriptModule* before = api->GetModule();
    for (const std::string& bytes : {changed, foreign, blob.substr(0, blob.size() - 1)}) {
        // A refused blob does not even draw a module number, unlike a missing source file, which
        // uses one up. The counter and the module count must both stand still.
        const uint32_t next = lmScriptApi::_nextModuleId.load();
        const asUINT modules = plugins->GetModuleCount();
        std::string output;
        EXPECT_FALSE(Load(api, bytes, false, &output));
        EXPECT_EQ("Plug-in blob refused: this installation did not compile it\n", output);
        EXPECT_EQ(next, lmScriptApi::_nextModuleId.load());
        EXPECT_EQ(modules, plugins->GetModuleCount());
        EXPECT_EQ(before, api->GetModule());
        EXPECT_EQ(blob, api->GetByteCode());
    }
}

TEST_F(PluginLoad, ABlobAtTheSizeLimitIsRefusedWhenItIsMadeAndNeverTrusted)
{
    // Compiled nowhere else, so its blob cannot be on the list already.
    WritePlugin("sized.as", std::string(kAnnotated) + "class sized {}\n");
    WritePlugin("one.as", "class one {}");
    lmScriptApi* refused = NewApi();
    // Gives the host a load to keep, so that the checks after the refusal compare against a real
    // module and blob.
    ASSERT_TRUE(Load(refused, "one.as", true));
    const std::string before = refused->GetByteCode();
    const std::string listed = TrustList();
    const asUINT modules = plugins->GetModuleCount();
    std::string output;
    {
        Lowered<size_t> limit(lmScriptApi::_maxBlobBytes, 64);
        EXPECT_FALSE(Load(refused, "sized.as", true, &output));
    }
    EXPECT_NE(std::string::npos, output.find("user/script_src/sized.as' is too large")) << output;
    EXPECT_EQ(std::string::npos, output.find("Compiled")) << output;
    // The list must be the same to the byte: a blob that was refused for its size may not become
    // one that later loads accept.
    EXPECT_EQ(listed, TrustList());
    // The plug-in keeps what it had, as after a failed compilation; the
    // refused module is gone.
    ASSERT_NE(nullptr, refused->GetModule());
    EXPECT_NE(nullptr, refused->GetModule()->GetTypeInfoByName("one"));
    EXPECT_EQ(before, refused->GetByteCode());
    EXPECT_EQ(modules, plugins->GetModuleCount());

    // The limit is the first size refused.
    lmScriptApi* made = NewApi();
    ASSERT_TRUE(Load(made, "sized.as", true));
    const size_t size = made->GetByteCode().size();
    // The limit itself is already too large a size. For a blob of 900 bytes a limit of 900 refuses
    // it and 901 lets it through.
    for (const auto& c : {std::make_pair(size, false), std::make_pair(size + 1, true)}) {
        Lowered<size_t> limit(lmScriptApi::_maxBlobBytes, c.first);
        lmScriptApi* api = NewApi();
        EXPECT_EQ(c.second, Load(api, "sized.as", true)) << c.first;
        EXPECT_EQ(c.second ? size : 0, api->GetByteCode().size()) << c.first;
    }
}

TEST_F(PluginLoad, ABlobOverTheSizeLimitStopsBeingWrittenAtTheLimit)
{
    // An embedded file many times the lowered limit: the blob is refused
    // with no more than the limit written (and allocated), wherever in the
    // blob the limit falls.
    WritePlugin("big.as", kAnnotated);
    // 256 << 10 is 262144 bytes, far more than the rest of the blob, so the middle of the blob
    // falls inside this file.
    WriteUserFile("user/embed_src/theme.ogg", std::string(256 << 10, 'x'));
    lmScriptApi* made = NewApi();
    ASSERT_TRUE(Load(made, "big.as", true));
    const std::string blob = made->GetByteCode();
    // The last occurrence marks where the annotations begin; the byte code lies before it and the
    // embedded file after it. The file holds nothing but x, so it cannot contain the mark itself.
    const size_t annotations = blob.rfind("TW_ANN");
    ASSERT_NE(std::string::npos, annotations);
    const std::pair<const char*, size_t> cases[] = {
        {"in the byte code", annotations / 2},
        {"in the annotations", annotations + 10},
        {"in the embedded file", blob.size() / 2},
        {"at the last byte", blob.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Lowered<size_t> limit(lmScriptApi::_maxBlobBytes, c.second);
        lmBinaryObject stream;
        bool written = true;
        // Calls WriteBlob directly to look at the stream it leaves behind. The temporary
        // lmHeldPlugin lives until the end of the full expression, so the annotations stay valid
        // for the whole call.
        const std::string output = Captured([&] {
            written = lmScriptApi::WriteBlob(stream, made->GetModule(), lmHeldPlugin(made)->GetAnnotations(),
                                             *made->GetModuleContainer(), "big.as");
        });
        EXPECT_FALSE(written);
        EXPECT_LE(stream.GetSize(), c.second);
        // Strictly below, because a blob that reaches the limit is already refused.
        EXPECT_LT(stream.GetByteCount(), c.second);
        // The script library also reports the byte code it could not write.
        EXPECT_EQ(1u, Occurrences(output, "Plug-in 'big.as' is too large: its blob reaches the limit of " +
                                              std::to_string(c.second) + " bytes, where writing it stopped\n"))
            << output;
        // A load under the same limit is refused with that line.
        std::string loaded;
        EXPECT_FALSE(Load(NewApi(), "big.as", true, &loaded));
        EXPECT_NE(std::string::npos, loaded.find("user/script_src/big.as' is too large")) << loaded;
    }
}

TEST_F(PluginLoad, ABlobPastTheBitStreamsLimitStopsAtTheFirstRefusedWrite)
{
    WritePlugin("probe.as", kAnnotated);
    // With 4096 bytes embedded at the end of the blob, a point 1000 bytes before the end still
    // lies within the file.
    WriteUserFile("user/embed_src/theme.ogg", std::string(4096, 'x'));
    lmScriptApi* made = NewApi();
    ASSERT_TRUE(Load(made, "probe.as", true));
    const std::string blob = made->GetByteCode();
    const size_t annotations = blob.rfind("TW_ANN");
    ASSERT_NE(std::string::npos, annotations);
    // Where the stream stops taking bytes.
    const std::pair<const char*, size_t> cases[] = {
        {"in the byte code", annotations / 2},
        {"in the annotations", annotations + 10},
        {"in an embedded file", blob.size() - 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string listed = TrustList();
        lmScriptApi* api = NewApi();
        std::string output;
        {
            // This limit counts bits, so the byte position is multiplied by 8: byte 1000 is bit
            // 8000. The cast comes first, so that the product is computed in 64 bits.
            Lowered<uint64_t> limit(lmBinaryObject::s_maxEndBit, uint64_t(c.second) * 8);
            EXPECT_FALSE(Load(api, "probe.as", true, &output));
        }
        // Exactly one message shows that writing stopped at the first refused write; going on
        // would report each later one as well.
        EXPECT_EQ(1u, Occurrences(output, "exceeds the 32-bit bit index; refused\n")) << output.substr(0, 2000);
        EXPECT_EQ(std::string::npos, output.find("Compiled")) << output.substr(0, 2000);
        EXPECT_EQ(nullptr, api->GetModuleContainer());
        EXPECT_EQ("", api->GetByteCode());
        EXPECT_EQ(listed, TrustList());
    }
}

TEST_F(PluginLoad, GlobalInitialisersReachTheirOwnPlugin)
{
    // A const global set, while the plug-in loads, from a function the game
    // offers: the loading plug-in's user_script object answers.
    WritePlugin("early.as", "const int early = seven();\n");
    // CreateScriptObject returns a reference that belongs to the test. It is released before the
    // load, so the host's own hold must keep the object alive for the initialiser to call.
    auto* user = static_cast<asIScriptObject*>(
        engine->CreateScriptObject(host->GetModule()->GetTypeInfoByName("user_script")));
    lmScriptApi* api = lmScript::lmScriptApi_Factory(user);
    apis.push_back(api);
    user->Release();
    std::string output;
    ASSERT_TRUE(Load(api, "early.as", true, &output)) << output;
    asIScriptModule* m = api->GetModule();
    // The value is 7 only if api_seven() ran on the user object during the load itself; no plug-in
    // function is called afterwards.
    EXPECT_EQ(7, *static_cast<int*>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName("early"))));
}

TEST_F(PluginLoad, ByteCodeWithoutBlocksLoadsWithoutAnnotationsOrEmbeds)
{
    WritePlugin("probe.as", kAnnotated);
    // A theme.ogg may remain from another test. Without it in embed_src the embed is taken from
    // script_src, which the different content proves.
    std::remove((LmGetUserDirectory() + "user/embed_src/theme.ogg").c_str());
    WriteUserFile("user/script_src/theme.ogg", "from the script folder");
    lmScriptApi* compiled = NewApi();
    ASSERT_TRUE(Load(compiled, "probe.as", true));
    EXPECT_EQ("from the script folder", compiled->GetEmbedValue("theme"));
    const std::string blob = compiled->GetByteCode();
    const size_t annotations = blob.rfind("TW_ANN");
    ASSERT_NE(std::string::npos, annotations);
    // Cutting at the mark drops the annotations and the embeds that follow it. The shorter text
    // has a digest of its own, so it must be put on the list, or the load would be refused before
    // the engine reads it.
    const std::string codeOnly = blob.substr(0, annotations);
    // Stands for a blob this installation wrote before it had the blocks.
    LmTrustPluginBlob(codeOnly);
    lmScriptApi* api = NewApi();
    ASSERT_TRUE(Load(api, codeOnly, false));
    EXPECT_NE(nullptr, api->GetModule()->GetTypeInfoByName("probe"));
    EXPECT_EQ(0u, lmHeldPlugin(api)->GetAnnotations().GetTypeCount());
    EXPECT_FALSE(api->HasEmbedValue("theme"));
}

TEST_F(PluginLoad, ATrustedBlobTheEngineCannotReadLeavesAnEmptyModule)
{
    WritePlugin("calls_seven.as", "class probe { int get() { return seven(); } }");
    lmScriptApi* compiled = NewApi();
    ASSERT_TRUE(Load(compiled, "calls_seven.as", true));
    // A copy of the bytes, because the game host is replaced before they are loaded again.
    const std::string blob = compiled->GetByteCode();
    // The next run's game offers no seven().
    Captured([&] { delete host; });
    // Cleared so that nothing uses or deletes the old host a second time before StartHost sets a
    // new one.
    host = nullptr;
    StartHost("class user_script {}");
    lmScriptApi* api = NewApi();
    std::string output;
    EXPECT_FALSE(Load(api, blob, false, &output));
    // Unlike a refused blob, this one passes the list and fails in the engine, so the host does
    // get a container, but one whose module has no classes, with an empty blob and no annotations.
    ASSERT_NE(nullptr, api->GetModuleContainer()) << output;
    EXPECT_EQ(0u, api->GetModule()->GetObjectTypeCount());
    EXPECT_EQ("", api->GetByteCode());
    EXPECT_EQ(0u, lmHeldPlugin(api)->GetAnnotations().GetTypeCount());
}

TEST_F(PluginLoad, MetadataOnWhatTheModuleLacksIsDropped)
{
    // The builder ties metadata to declarations by a quick parse; a member
    // of a mixin class is no member of a module class.
    const char* const sources[] = {
        "mixin class M { [m] void f() {} [p] int x; }\nclass A : M {}\n",
        "[t] interface I { [m] void f(); }\nclass A : I { void f() {} }\n",
        "namespace N { [t] class A { [m] void f() {} [p] int x; } }\n",
        "class A { [v] int prop { get { return 1; } } }\n",
        "class A {}\n[x]\n",
    };
    // Numbers the files odd0.as to odd4.as, so that each source is compiled from a file of its
    // own.
    int n = 0;
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        const std::string name = "odd" + std::to_string(n++) + ".as";
        WritePlugin(name, source);
        lmScriptApi* api = NewApi();
        EXPECT_TRUE(Load(api, name, true));
    }
}

TEST_F(PluginLoad, ASecondLoadReplacesTheModule)
{
    WritePlugin("one.as", "class one {}");
    WritePlugin("two.as", "class two {}");
    lmScriptApi* api = NewApi();
    ASSERT_TRUE(Load(api, "one.as", true));
    // A copy, not the pointer GetName() returns, because the second load discards the module that
    // owns the name.
    const std::string first = api->GetModule()->GetName();
    ASSERT_TRUE(Load(api, "two.as", true));
    EXPECT_EQ(nullptr, plugins->GetModule(first.c_str(), asGM_ONLY_IF_EXISTS));
    EXPECT_NE(nullptr, api->GetModule()->GetTypeInfoByName("two"));
}

TEST_F(PluginLoad, SourcesAndIncludesStayInTheUsersScriptFolders)
{
    WritePlugin("sub/part.as", "class included {}");
    WriteUserFile("user/level_src/elsewhere.as", "class elsewhere {}");
    WriteUserFile("user/secret.as", "class secret {}");
    // Opening a pipe that has no writer blocks, so a load that opened it like a plain file would
    // hang here instead of failing.
    ASSERT_EQ(0, mkfifo((LmGetUserDirectory() + "user/script_src/pipe.as").c_str(), 0600));
    struct Case {
        const char* name;
        const char* source;  // written as the plug-in unless null
        bool loads;
    };
    // The inc_ cases test the path of an include, the others the plug-in name itself. The file
    // elsewhere.as lies in a folder that plug-ins may be loaded from, yet an include may not climb
    // out of script_src to reach it. The two cases that load show that subfolders are allowed.
    const Case cases[] = {
        {"inc_ok.as", "#include \"sub/part.as\"\nclass main_part {}", true},
        {"inc_up.as", "#include \"../secret.as\"", false},
        {"inc_up2.as", "#include \"sub/../../secret.as\"", false},
        {"inc_abs.as", "#include \"/etc/hostname\"", false},
        {"inc_fifo.as", "#include \"pipe.as\"", false},
        {"inc_out.as", "#include \"../level_src/elsewhere.as\"", false},
        {"../secret.as", nullptr, false},
        {"/etc/hostname", nullptr, false},
        {"", nullptr, false},
        {"pipe.as", nullptr, false},
        {"sub/part.as", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without a source test the name alone, and writing them would put a file outside
        // the script folder or over the pipe.
        if (c.source)
            WritePlugin(c.name, c.source);
        lmScriptApi* api = NewApi();
        std::string output;
        EXPECT_EQ(c.loads, Load(api, c.name, true, &output)) << output;
        // A refusal must also be reported, so that a load that fails silently does not pass.
        if (!c.loads) {
            EXPECT_NE(std::string::npos, output.find("ERR ")) << output;
        }
    }
}

} // namespace
