// The save-state record of a game sprite cache: per entity name, in name
// order, the names of the sprite sets added to it. The sprite maps are not
// part of it: the reader maps the sets loaded at the time of reading, so the
// sprite ids always match them; a set that is not loaded maps nothing and
// keeps its place in the list.
#include "core/lmCheckpoint.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <set>
#include <vector>

namespace {

// Sprite mappings one record may rebuild: every sprite the manager can hold
// for 64 entity names. A state asking for more is refused.
constexpr uint64_t kMaxMappedSprites = uint64_t(lmSpriteManager::kMaxSprites) * 64;
// The fewest bytes an entry takes: its name's length and its set count.
constexpr uint32_t kMinEntryBytes = 8;
// What one mapped sprite costs the load: a map node with its name.
constexpr uint64_t kMappedSpriteBytes = 96;
// What a new entry costs the load besides its name (kept twice): its map
// node and its empty sprite map.
constexpr uint64_t kEntryBytes = 256;

} // namespace

lmGameSpriteCache::Entry* lmGameSpriteCache::CacheEntitySprites(lmCheckpoint& c, const std::string& entryName)
{
    auto known = entries.find(entryName);
    if (known != entries.end())
        return &known->second;
    if (!c.Spend(kEntryBytes + 2 * uint64_t(entryName.size()), "sprite maps"))
        return nullptr;
    return CacheEntitySprites(entryName);
}

void lmGameSpriteCache::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(uint32_t(entries.size()));
    for (const auto& entry : entries) {
        c.write(entry.first);
        c.write(entry.second.IsNull() ? std::vector<std::string>() : entry.second->setList);
    }
}

bool lmGameSpriteCache::Tidemod_LoadState(lmCheckpoint& c)
{
    uint32_t count;
    if (!c.read(count) || uint64_t(count) * kMinEntryBytes > c.Remaining())
        return false;
    lmSpriteManager* sprites = lmSpriteManager::IsLive(spriteManager) ? spriteManager : nullptr;
    uint64_t mapped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::vector<std::string> sets;
        if (!c.read(name) || !c.read(sets))
            return false;
        // A list names each set once; a repeated name would only make the
        // same sprites be mapped again.
        if (std::set<std::string>(sets.begin(), sets.end()).size() != sets.size())
            return false;
        // The sets that are loaded, and the sprites they map, paid for
        // before anything is made for them.
        std::vector<lmSpriteSet*> loaded;
        uint64_t adding = 0;
        for (const std::string& setName : sets) {
            lmSpriteSet* set = sprites ? sprites->GetSpriteSet(setName) : nullptr;
            loaded.push_back(set);
            adding += set ? set->GetSpriteCount() : 0;
        }
        mapped += adding;
        if (mapped > kMaxMappedSprites || !c.Spend(adding * kMappedSpriteBytes, "sprite maps"))
            return false;
        // The entry of that name, which a lookup read earlier may already be
        // bound to; a private copy when another holder shares its map.
        Entry* entry = CacheEntitySprites(c, name);
        if (!entry)
            return false;
        lmEntitySpritesCache* map = entry->Edit();
        map->setList = sets;
        map->spriteMap.clear();
        for (lmSpriteSet* set : loaded)
            map->MapSprites(set);
    }
    return true;
}
