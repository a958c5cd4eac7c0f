// Loading a plug-in: compiling its source, or reading back a blob this
// installation compiled; the blob is the byte code, then the annotations
// block, then the embeds block.
//
// A load makes everything apart from its host: its own module in a container
// of its own, the annotations, the embedded files and the blob, with the
// global rule applied to its module; only then does the host take the result,
// in one short step (Publish), and what that replaces goes after it, outside
// any lock. Two loads of one host that race never touch each other's module:
// the one that publishes last is the host's.
//
// The module lock is held over the engine's work alone (the deletion of the
// modules discarded before the load, the build, the byte-code load, writing
// the blob, parsing the annotations' declarations). Plug-in code runs after
// it: the globals' initialisers, and the destructors of the globals of a
// module the load discards (a replaced one, a refused one, one whose blob
// could not be kept, one whose build or initialiser failed). A failed load
// leaves nothing of itself in the engine that nobody holds: a load from
// source discards its module; a failed blob load hands its module (empty
// when the byte code did not load) to the host in place of the one it had,
// and it goes as any replaced module does.
#include "plugins/lmScriptApi.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/LmUserDirectory.h"
#include "core/lmBinaryObject.h"
#include "core/lmScopedRelease.h"
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmModuleContainer.h"
#include "plugins/lmPluginSources.h"
#include "plugins/lmTrustedBlobs.h"
#include "script/lmScriptByteCodeStream.h"

#include <angelscript.h>
#include <scriptbuilder/scriptbuilder.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

// Well below what the bit stream's 32-bit bit index can address.
size_t lmScriptApi::_maxBlobBytes = size_t(256) << 20;

namespace {

std::string NextModuleName()
{
    char name[24];
    std::snprintf(name, sizeof(name), "m%u", unsigned(lmScriptApi::_nextModuleId.fetch_add(1)));
    return name;
}

} // namespace

bool lmScriptApi::WriteBlob(lmBinaryObject& stream, asIScriptModule* module, const lmScriptAnnotations& annotations,
                            const lmModuleContainer& embeds, const std::string& path)
{
    // A blob of the limit's size is the first one refused.
    const uint64_t limit = std::min<uint64_t>(_maxBlobBytes ? _maxBlobBytes - 1 : 0, UINT32_MAX);
    stream.SetByteLimit(unsigned(limit));
    bool written;
    {
        lmScriptByteCodeStream code(&stream);
        module->SaveByteCode(&code, false);
        written = !code.WriteRefused();
    }
    if (written && annotations.WriteAnnotations(stream, module) && embeds.WriteEmbeds(stream))
        return true;
    // Unless a test lowered the index's own bound below it (the stream then
    // reports its refusal itself), the refused write was the one that would
    // have passed the limit.
    if (limit * 8 <= lmBinaryObject::s_maxEndBit)
        lmDbg << "Plug-in '" << path << "' is too large: its blob reaches the limit of " << _maxBlobBytes
              << " bytes, where writing it stopped\n";
    return false;
}

bool lmScriptApi::LoadScript(const std::string& nameOrBlob, bool fromSource)
{
    // Held until the load returns, as a call holds its object: the plug-in
    // code the load runs (its globals' initialisers, and the destructors of
    // those a failed load had initialised) and the game code its compiler
    // messages run may make the game let go of its last handle to this host
    // and collect. Should this be the last reference, the host goes here,
    // after the load, as a host the game lets go of does.
    AddRef();
    lmScopedRelease release(this);
    return fromSource ? LoadFromSource(nameOrBlob) : LoadFromBlob(nameOrBlob, true);
}

bool lmScriptApi::LoadStateBlob(const std::string& blob)
{
    AddRef();
    lmScopedRelease release(this);
    return LoadFromBlob(blob, false);
}

bool lmScriptApi::RunInitialisers()
{
    // The host and its module held: the plug-in code may make the game let
    // go of the one or load another module into it.
    lmHeldPlugin held(this);
    asIScriptModule* module = held.GetModule();
    if (!module)
        return false;
    ActiveScope active(this);
    return module->ResetGlobalVars(nullptr) >= 0;
}

bool lmScriptApi::LoadFromSource(const std::string& name)
{
    // Chosen before the lock: user/script_src/ first, then user/level_src/.
    const std::string section = LmPluginSourceSection(name);
    // The initialisers' calls, and those of the destructors of a module the
    // load lets go of, reach this plug-in.
    ActiveScope active(this);

    CScriptBuilder builder;
    asIScriptModule* module = nullptr;
    bool built = false;
    {
        ModuleWork work;
        const std::string moduleName = NextModuleName();
        asIScriptEngine* e = GetEngine();
        if (!e)
            return false;
        // Holding the lock a collection would have to win from a busy
        // compiler, the load deletes what was discarded before it.
        e->DeleteDiscardedModules();
        builder.DefineWord(LmPluginEntryWord(name).c_str());
        if (builder.StartNewModule(e, moduleName.c_str()) < 0)
            return false;
        module = builder.GetModule();
        builder.SetIncludeCallback(LmPluginIncludeSection, nullptr);
        if (section.empty()) {
            const std::string message = "Refused plug-in source name '" + name + "'";
            e->WriteMessage(name.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
        } else {
            built = LmPluginAddSection(&builder, section, "") >= 0 && builder.BuildModule() >= 0;
        }
    }
    // A failing initialiser fails the load as a failing build does. What the
    // load made goes as a replaced module does, with no lock held: the
    // destructors of the globals initialised before the failing one run as
    // this plug-in's code.
    if (!built || module->ResetGlobalVars(nullptr) < 0) {
        if (module)
            module->Discard();
        return false;
    }

    // A blob that cannot be kept leaves the plug-in as a failed compilation
    // does, and its module goes with the container.
    const std::string path = LmGetUserDirectory() + section;
    auto* made = new lmModuleContainer(module);
    auto found = std::make_shared<lmScriptAnnotations>();
    found->LoadAnnotations(builder, module);
    LoadEmbeds(made);
    lmBinaryObject stream;
    bool written;
    {
        // Saving byte code reads the engine's tables, which a build changes.
        ModuleWork work;
        written = WriteBlob(stream, module, *found, *made, path);
    }
    if (!written) {
        made->Release();
        return false;
    }
    auto blob = std::make_shared<const std::string>(reinterpret_cast<const char*>(stream.GetData()),
                                                    stream.GetByteCount());
    LmTrustPluginBlob(*blob);
    lmDbg << "Compiled " << blob->size() << " bytes from '" << path << "'\n";
    // A refused module goes; its blob and annotations stay the host's.
    const bool passed = PassesGlobalRule(module);
    if (!passed) {
        made->Release();
        made = nullptr;
    }
    PublishLoad(made, std::move(found), std::move(blob));
    return passed;
}

bool lmScriptApi::LoadFromBlob(const std::string& bytes, bool initialise)
{
    // The library's loader trusts its input: only our own blobs reach it.
    if (bytes.size() >= _maxBlobBytes || !LmIsTrustedPluginBlob(bytes)) {
        lmDbg << "Plug-in blob refused: this installation did not compile it\n";
        return false;
    }
    ActiveScope active(this);
    lmBinaryObject stream(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()));
    asIScriptModule* module = nullptr;
    bool loaded;
    {
        ModuleWork work;
        const std::string moduleName = NextModuleName();
        asIScriptEngine* e = GetEngine();
        if (e)
            e->DeleteDiscardedModules();
        module = e ? e->GetModule(moduleName.c_str(), asGM_ALWAYS_CREATE) : nullptr;
        if (!module)
            return false;
        lmScriptByteCodeStream code(&stream);
        loaded = module->LoadByteCode(&code) >= 0;
    }
    // Taken whether the byte code loaded or not, in place of the earlier
    // container; a load that stops here keeps the blob the host had. A save
    // state's load leaves the initialisers to RunInitialisers.
    auto* made = new lmModuleContainer(module);
    if (!loaded || (initialise && module->ResetGlobalVars(nullptr) < 0)) {
        Publish([made](const Loaded& current) {
            return std::make_shared<const lmLoadedPlugin>(
                made, nullptr, current ? current->SharedBlob() : nullptr,
                current ? current->GetCreatableTypes() : std::set<asITypeInfo*>());
        });
        return false;
    }
    auto found = std::make_shared<lmScriptAnnotations>();
    bool annotated;
    {
        // The methods' declarations are parsed in the engine.
        ModuleWork work;
        annotated = found->ReadAnnotations(stream, module);
    }
    if (annotated)
        made->ReadEmbeds(stream);
    const bool passed = PassesGlobalRule(module);
    if (!passed) {
        made->Release();
        made = nullptr;
    }
    PublishLoad(made, std::move(found), std::make_shared<const std::string>(bytes));
    return passed;
}

bool lmScriptApi::PassesGlobalRule(asIScriptModule* module)
{
    for (asUINT i = 0; module && i < module->GetGlobalVarCount(); ++i) {
        const char* name = nullptr;
        bool isConst = false;
        module->GetGlobalVar(i, &name, nullptr, nullptr, &isConst);
        if (!isConst) {
            lmDbg << "Non const global variable '" << (name ? name : "") << "' not allowed\n";
            return false;
        }
    }
    return true;
}
