// Embedded files: read when a plug-in compiles (its "EMBED_" const strings),
// carried in its blob, added at run time from the game's plug-in content.
#include "plugins/lmScriptApi.h"

#include "audio/lmAudio.h"
#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/LmUserDirectory.h"
#include "core/lmImmutableRefBuffer.h"
#include "core/lmScopedRelease.h"
#include "graphics/builder/lmSpriteBuilder.h"
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmModuleContainer.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <cstdlib>
#include <cstring>

namespace {

// An embedded file is at most this big.
constexpr size_t kMaxEmbedBytes = size_t(64) << 20;

// A buffer with the file's bytes (regular files only), or null.
lmImmutableRefBuffer* ReadEmbedFile(const std::string& path)
{
    std::string bytes;
    // Asking for one byte more than allowed lets the size test tell a file at the limit from a
    // larger one: 67108864 bytes pass, 67108865 do not.
    if (!LmReadRegularFile(path, kMaxEmbedBytes + 1, &bytes))
        return nullptr;
    if (bytes.size() > kMaxEmbedBytes) {
        lmDbg << "Embedded file '" << path << "' is larger than 64 MiB\n";
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failure; an empty file gets one byte of
    // memory and a buffer of size 0.
    auto* data = static_cast<unsigned char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!data)
        return nullptr;
    std::memcpy(data, bytes.data(), bytes.size());
    return lmImmutableRefBuffer::WrapBuffer(data, unsigned(bytes.size()));
}

// A file name a plug-in may name at compile time: relative, without "..".
bool IsCompileTimeName(const std::string& file)
{
    // A zero byte would end the path early when it is used as a C string.
    if (file.empty() || file[0] == '/' || file.find('\0') != std::string::npos)
        return false;
    size_t at = 0;
    while (at <= file.size()) {
        size_t end = file.find('/', at);
        if (end == std::string::npos)
            end = file.size();
        // Compares whole path parts: "a/../b" fails at its second part, while "a..b" is a single
        // part and passes.
        if (file.compare(at, end - at, "..") == 0 && end - at == 2)
            return false;
        at = end + 1;
    }
    return true;
}

// A file name load_embed accepts: letters, digits, spaces, "." and "/",
// neither starting with "." or "/" nor ending with "/", and no "/" followed
// by "." or "/".
bool IsRunTimeName(const std::string& file)
{
    // The empty test comes first because file[0] and back() need a character.
    if (file.empty() || file[0] == '.' || file[0] == '/' || file.back() == '/')
        return false;
    for (size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == ' ' || c == '.' || c == '/';
        if (!allowed)
            return false;
        // So "music/a.ogg" passes while "a/.b" and "a//b" fail. "a..b" passes too, since its dots
        // follow no slash.
        if (c == '/' && i + 1 < file.size() && (file[i + 1] == '.' || file[i + 1] == '/'))
            return false;
    }
    return true;
}

} // namespace

// The module's global initialisers must have run before this, because the file name is the value
// of the variable. A variable whose file cannot be used is skipped and the others still load.
void lmScriptApi::LoadEmbeds(lmModuleContainer* into)
{
    asIScriptModule* module = into ? into->GetModule() : nullptr;
    asIScriptEngine* e = GetEngine();
    if (!module || !e)
        return;
    const int stringType = e->GetStringFactoryReturnTypeId();
    const std::string user = LmGetUserDirectory();
    for (asUINT i = 0; i < module->GetGlobalVarCount(); ++i) {
        const char* name = nullptr;
        int typeId = 0;
        // The type must match before the address is read as a std::string below.
        if (module->GetGlobalVar(i, &name, nullptr, &typeId) < 0 || !name || typeId != stringType ||
            std::strncmp(name, "EMBED_", 6) != 0)
            continue;
        const auto* file = static_cast<const std::string*>(module->GetAddressOfGlobalVar(i));
        if (!file || !IsCompileTimeName(*file) || user.empty())
            continue;
        // embed_src wins when both directories have the file; script_src is tried when the first
        // read gives nothing, also for a file that is too large.
        lmImmutableRefBuffer* buffer = ReadEmbedFile(user + "user/embed_src/" + *file);
        if (!buffer)
            buffer = ReadEmbedFile(user + "user/script_src/" + *file);
        // The embed's name is the variable's without the prefix: EMBED_music is stored as "music".
        // The buffer's reference goes to the container, so none is released here.
        if (buffer)
            into->SetEmbed(name + 6, buffer);
    }
}

// Returns null without a loaded container or such an embed. Otherwise the caller owns a reference
// and must release it, as the methods below do with lmScopedRelease; the buffer thus outlasts the
// hold on the plug-in.
lmImmutableRefBuffer* lmScriptApi::GetEmbedBuffer(const std::string& name) const
{
    lmHeldPlugin held(this);
    lmModuleContainer* container = held ? held->GetContainer() : nullptr;
    return container ? container->HoldEmbed(name) : nullptr;
}

bool lmScriptApi::HasEmbedValue(const std::string& name) const
{
    lmImmutableRefBuffer* buffer = GetEmbedBuffer(name);
    lmScopedRelease release(buffer);
    return buffer != nullptr;
}

std::string lmScriptApi::GetEmbedValue(const std::string& name) const
{
    lmImmutableRefBuffer* buffer = GetEmbedBuffer(name);
    lmScopedRelease release(buffer);
    // The bytes are copied before the buffer is released, and the explicit size keeps zero bytes
    // inside them. A missing embed and an empty one both give an empty string; HasEmbedValue tells
    // them apart.
    return buffer ? std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize())
                  : std::string();
}

bool lmScriptApi::LoadEmbed(const std::string& name, const std::string& file)
{
    lmHeldPlugin held(this);
    lmModuleContainer* container = held ? held->GetContainer() : nullptr;
    // Checked before the name joins the path, so that it cannot lead out of the embeds directory
    // through "..".
    if (!container || !IsRunTimeName(file))
        return false;
    lmImmutableRefBuffer* buffer = ReadEmbedFile("content/plugins/embeds/" + file);
    if (!buffer)
        return false;
    // The embed goes into the container that is loaded now, where GetEmbedBuffer finds it by this
    // name.
    container->SetEmbed(name, buffer);
    return true;
}

void lmScriptApi::LoadEmbedStream(const std::string& name, const std::string& streamName, unsigned loopSample)
{
    lmImmutableRefBuffer* buffer = GetEmbedBuffer(name);
    lmScopedRelease release(buffer);
    // Without the embed or an audio system nothing is loaded, and the caller is not told.
    if (buffer && lmScript::s_audio)
        lmScript::s_audio->LoadScriptStream(buffer, streamName, loopSample);
}

void lmScriptApi::AddEmbedSprite(lmSpriteBuilder* builder, int x, int y, const std::string& spriteName,
                                 const std::string& name)
{
    // A missing embed still reaches AddRaw, as an empty string.
    if (builder)
        builder->AddRaw(x, y, spriteName, GetEmbedValue(name));
}
