#pragma once
// A store of byte strings by string key whose values are shared
// copy-on-write: a copy of the cache (a save state, a fork) costs no string
// copies, and a later change here leaves the copy's text alone. Script type
// "lm_data_cache". Takes no lock of its own.
#include "core/lmRefCounted.h"
#include "core/lmRefString.h"
#include "core/lmSharable.h"

#include <map>
#include <string>

class lmCheckpoint;
class lmForkState;

class lmDataCache : public lmRefCounted {
public:
    using Map = std::map<std::string, lmSharable<lmRefString>>;

    lmDataCache() = default;
    // Shares every value object with the other cache.
    lmDataCache(const lmDataCache& other) : lmRefCounted(), entries(other.entries) {}
    lmDataCache& operator=(const lmDataCache&) = delete;
    ~lmDataCache() override { entries.clear(); }

    bool HasKey(const std::string& key) const;
    // The stored text; an empty string for a key that has no entry.
    const std::string& Get(const std::string& key) const;
    // The copy that scripts receive from "lookup".
    std::string Lookup(const std::string& key) const { return Get(key); }
    // Stores or replaces; a value shared with another holder is replaced by a
    // fresh copy, so the other holder keeps its text.
    void Set(const std::string& key, const std::string& value);
    // The key's value object (null when absent), for save states and level
    // storage that read the bytes without copying them.
    const lmRefString* Find(const std::string& key) const;

    // Save states: the entry count, then each key and its text in key order
    // (bytes). A load sets the entries it reads, copy on write as any
    // write is, and leaves any others as they are.
    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);

    const Map& GetEntries() const { return entries; }
    size_t GetCount() const { return entries.size(); }

    // Forks: the copy shares every value object, as a copy of the cache does.
    lmDataCache* Tidemod_Fork(lmForkState& state, lmDataCache* target);

private:
    Map entries;
};
