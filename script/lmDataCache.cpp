#include "script/lmDataCache.h"

#include "script/lmScript.h"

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

lmDataCache* lmScript::lmDataCache_Factory()
{
    return new lmDataCache();
}
