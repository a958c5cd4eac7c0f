/*
 * Keeps a module with its named buffers, and saves and restores those buffers as a block in a bit
 * stream. WriteEmbeds and ReadEmbeds go through the same fields in the same order. Entries read
 * are stored through SetEmbed, so a name that comes twice ends with its later buffer.
 */
#include "plugins/lmModuleContainer.h"

#include "core/HackCout.h"
#include "core/lmBinaryObject.h"
#include "core/lmImmutableRefBuffer.h"
#include "plugins/lmPluginBlocks.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>

#include <cstdlib>
#include <cstring>

// The engine is noted now because the destructor has to ask whether it still lives before it
// touches the module, which may have gone with it.
lmModuleContainer::lmModuleContainer(asIScriptModule* m)
    : module(m), engine(m ? m->GetEngine() : nullptr)
{
}

lmModuleContainer::~lmModuleContainer()
{
    for (auto& entry : embeds)
        entry.second->Release();
    embeds.clear();
    // A module of an engine that is gone went with it.
    if (module && lmScriptApi::IsEngineAlive(engine))
        module->Discard();
}

void lmModuleContainer::SetEmbed(const std::string& name, lmImmutableRefBuffer* buffer)
{
    lmImmutableRefBuffer* replaced;
    {
        std::lock_guard<std::mutex> hold(embedsLock);
        lmImmutableRefBuffer*& slot = embeds[name];
        replaced = slot;
        slot = buffer;
    }
    // Released after the lock is let go, so nothing the release sets off runs under embedsLock. If
    // the same buffer is stored again, the older of its two references goes and the new one stays.
    if (replaced)
        replaced->Release();
}

lmImmutableRefBuffer* lmModuleContainer::HoldEmbed(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(embedsLock);
    const auto it = embeds.find(name);
    if (it == embeds.end())
        return nullptr;
    // Added while the lock is held: once it is let go, a SetEmbed on another thread could release
    // the map's reference before the caller had its own.
    it->second->AddRef();
    return it->second;
}

lmImmutableRefBuffer* lmModuleContainer::FindEmbed(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(embedsLock);
    const auto it = embeds.find(name);
    return it == embeds.end() ? nullptr : it->second;
}

std::size_t lmModuleContainer::GetEmbedCount() const
{
    std::lock_guard<std::mutex> hold(embedsLock);
    return embeds.size();
}

bool lmModuleContainer::WriteEmbeds(lmBinaryObject& stream) const
{
    using namespace lmPluginBlocks;
    // Held over the whole write, so that the count matches the entries that follow it.
    std::lock_guard<std::mutex> hold(embedsLock);
    if (!WriteBytes(stream, lmScriptApi::kEmbedsTag.data(), uint32_t(lmScriptApi::kEmbedsTag.size())) ||
        !WriteU32(stream, uint32_t(embeds.size())))
        return false;
    for (const auto& entry : embeds) {
        if (!WriteString(stream, entry.first) || !WriteU32(stream, entry.second->GetSize()) ||
            !WriteBytes(stream, entry.second->GetData(), entry.second->GetSize()))
            return false;
    }
    return true;
}

bool lmModuleContainer::ReadEmbeds(lmBinaryObject& stream)
{
    using namespace lmPluginBlocks;
    if (!ReadTag(stream, lmScriptApi::kEmbedsTag))
        return true;
    uint32_t count = 0;
    // An entry is at least its two sizes.
    if (!ReadU32(stream, &count) || !CountFits(stream, count, 8)) {
        lmDbg << "Plug-in embeds block damaged: " << count << " entries do not fit\n";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        uint32_t size = 0;
        // The size is checked before the allocation, so a damaged one can't make the copy run past
        // the stream's end.
        if (!ReadString(stream, &name) || !ReadU32(stream, &size) || size > BytesLeft(stream)) {
            lmDbg << "Plug-in embeds block damaged at entry " << i << "\n";
            return false;
        }
        // malloc(0) may return null, which would pass for a lack of memory, so an empty file gets
        // one byte.
        auto* bytes = static_cast<unsigned char*>(std::malloc(size ? size : 1));
        if (!bytes) {
            lmDbg << "Plug-in embeds block: out of memory at entry " << i << "\n";
            return false;
        }
        if (size)
            std::memcpy(bytes, stream.GetData() + stream.GetIndex() / 8, size);
        // The index counts bits: an entry of 3 bytes moves it by 24.
        stream.SetIndex(stream.GetIndex() + size * 8);
        SetEmbed(name, lmImmutableRefBuffer::WrapBuffer(bytes, size));
    }
    return true;
}
