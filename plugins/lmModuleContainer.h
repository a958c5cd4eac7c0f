#pragma once
// A plug-in module and its embedded files. The container owns the module and
// discards it when it dies, unless the plug-in engine is gone by then; it
// holds one reference on each embed buffer. A load makes one for its plug-in;
// forks share it. The game may add embeds from any script thread while
// others read them (load_embed), so the embeds have a lock of their own.
//
// The embeds go into the plug-in blob as the block "TW_EMB": the tag, a u32
// count, then per embed in byte order of the names: u32 name length, name,
// u32 data size, data.
#include "core/lmRefCounted.h"

#include <map>
#include <mutex>
#include <string>

class asIScriptEngine;
class asIScriptModule;
class lmBinaryObject;
class lmImmutableRefBuffer;

class lmModuleContainer : public lmRefCounted {
public:
    explicit lmModuleContainer(asIScriptModule* module);
    ~lmModuleContainer() override;
    lmModuleContainer(const lmModuleContainer&) = delete;
    lmModuleContainer& operator=(const lmModuleContainer&) = delete;

    asIScriptModule* GetModule() const { return module; }
    asIScriptModule* operator->() const { return module; }

    // Stores the buffer under the name, taking over the caller's reference
    // and releasing one stored there before.
    void SetEmbed(const std::string& name, lmImmutableRefBuffer* buffer);
    // The buffer with a reference for the caller, or null.
    lmImmutableRefBuffer* HoldEmbed(const std::string& name) const;
    // The buffer (no reference added), or null: for a container that no
    // other thread changes meanwhile.
    lmImmutableRefBuffer* FindEmbed(const std::string& name) const;
    std::size_t GetEmbedCount() const;

    // False when the stream refused a write; it stops there.
    bool WriteEmbeds(lmBinaryObject& stream) const;
    // Reads the block at the stream's position. No tag: nothing read, the
    // position left, true. A count or size that does not fit the bytes left
    // stops it with one line and false; the embeds read before stay.
    bool ReadEmbeds(lmBinaryObject& stream);

private:
    asIScriptModule* module;
    asIScriptEngine* engine;
    std::map<std::string, lmImmutableRefBuffer*> embeds;
    mutable std::mutex embedsLock;
};
