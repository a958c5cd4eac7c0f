#include "script/lmDataCache.h"

#include "core/lmCheckpoint.h"
#include "script/lmScript.h"

namespace {

// What a new entry of a loaded cache costs besides its bytes: its map node
// and the shared string that holds its text.
constexpr uint64_t kEntryBytes = 192;

} // namespace

bool lmDataCache::HasKey(const std::string& key) const
{
    return entries.find(key) != entries.end();
}

const lmRefString* lmDataCache::Find(const std::string& key) const
{
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : it->second.Get();
}

const std::string& lmDataCache::Get(const std::string& key) const
{
    static const std::string s_empty;
    const lmRefString* value = Find(key);
    return value ? value->value : s_empty;
}

void lmDataCache::Set(const std::string& key, const std::string& value)
{
    lmSharable<lmRefString>& slot = entries[key];
    if (slot.IsNull()) {
        slot = lmSharable<lmRefString>(new lmRefString(value));
        return;
    }
    // Edit clones the text first when another holder shares it.
    slot.Edit()->value = value;
}

bool lmDataCache::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    checkpoint.write(uint32_t(entries.size()));
    static const std::string s_empty;
    for (const auto& entry : entries) {
        checkpoint.write(entry.first);
        checkpoint.write(entry.second.IsNull() ? s_empty : entry.second->value);
    }
    return true;
}

bool lmDataCache::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    uint32_t count;
    // An entry is at least its two lengths.
    if (!checkpoint.read(count) || uint64_t(count) * 8 > checkpoint.Remaining())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        if (!checkpoint.readAll(key, value))
            return false;
        // A new entry of a few bytes makes its node and its shared string.
        if (!HasKey(key) && !checkpoint.Spend(kEntryBytes + key.size(), "data cache entries"))
            return false;
        Set(key, value);
    }
    return true;
}

lmDataCache* lmScript::lmDataCache_Factory()
{
    return new lmDataCache();
}
