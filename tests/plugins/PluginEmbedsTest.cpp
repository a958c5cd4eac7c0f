// Embedded files from scripts: load_embed's file-name rule, run-time embeds
// staying out of the blob, absent names, and a plug-in object without a
// loaded plug-in.
#include "tests/plugins/PluginTestSupport.h"

#include <sys/stat.h>

using namespace twplug;

namespace {

// Runs three script functions in turn over the shared globals api and blob: load() compiles a
// small plug-in and keeps its byte code, try_load() offers one file name at a time under the key
// "probe", and after() looks at what is left. The order matters, since the later two use the api
// that load() created.
class PluginEmbeds : public PluginTest {};

TEST_F(PluginEmbeds, LoadEmbedTakesPlainNamesBelowTheEmbedsFolderOnly)
{
    StartHost(R"(
lm_script_api@ api;
string blob;
string load()
{
    @api = lm_script_api(null);
    check(api.load_script("holder.as", true), "holder");
    blob = api.get_byte_code();
    return done();
}
bool try_load(const string &in file) { return api.load_embed("probe", file); }
string after()
{
    check(api.has_embed_value("probe"), "the added embed is missing");
    check(api.get_embed_value("probe") == "hit", "the added embed's bytes");
    check(api.get_byte_code() == blob, "a run-time embed went into the blob");
    check(api.get_embed_value("absent") == "", "an absent embed has bytes");
    check(!api.has_embed_value("absent"), "an absent embed is there");
    lm_script_api@ empty = lm_script_api(null);
    check(!empty.load_embed("x", "sfx/hit.ogg"), "an empty plug-in object took an embed");
    check(!empty.has_embed_value("x") && empty.get_embed_value("x") == "", "an empty plug-in object has embeds");
    return done();
}
)");
    WritePlugin("holder.as", "class holder {}");
    ASSERT_EQ("", Run("load"));
    const std::string root = dir->path + "/content/plugins/embeds/";
    // mkdir makes one level at a time, so parents come before children. The folder x lies beside
    // embeds and gives "../x/leak.ogg" a real target.
    for (const char* folder : {"/content/plugins", "/content/plugins/embeds", "/content/plugins/embeds/sfx",
                               "/content/plugins/embeds/dir", "/content/plugins/x"})
        mkdir((dir->path + folder).c_str(), 0700);
    // These files all exist, so a refusal of one comes from its name and not from a missing file.
    const char* files[] = {"sfx/hit.ogg", "sfx/.hidden", "my_file.ogg", "a b.ogg", "../x/leak.ogg"};
    for (const char* f : files)
        ASSERT_TRUE(twtest::WriteFile(root + f, "hit"));
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply
    // opened it would hang here.
    ASSERT_EQ(0, mkfifo((root + "pipe.ogg").c_str(), 0600));
    const std::pair<const char*, bool> names[] = {
        {"sfx/hit.ogg", true}, {"a b.ogg", true},      {"../x/leak.ogg", false}, {"sfx//hit.ogg", false},
        {"sfx/.hidden", false}, {"/abs", false},        {"dir/", false},          {"my_file.ogg", false},
        {"", false},            {".hidden", false},     {"pipe.ogg", false},      {"missing.ogg", false},
    };
    // Called through a context of its own because try_load takes a string and returns a bool.
    asIScriptFunction* f = host->GetModule()->GetFunctionByName("try_load");
    for (const auto& n : names) {
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        // SetArgAddress passes only the pointer, so the string must outlive Execute.
        std::string file = n.first;
        ctx->SetArgAddress(0, &file);
        ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
        EXPECT_EQ(n.second, ctx->GetReturnByte() != 0) << n.first;
        ctx->Release();
    }
    EXPECT_EQ("", Run("after"));
}

} // namespace
