#pragma once
// Named entries of shared entity-sprite maps, so that all entities of one
// kind build their map once. Entries live as long as the cache and never
// move, so entity sprites may keep a pointer to theirs. Script type
// "lm_game_sprite_cache".
#include "core/lmRefCounted.h"
#include "core/lmSharable.h"
#include "graphics/sprites/lmEntitySpritesCache.h"

#include <map>
#include <string>

class lmGameSpriteCache : public lmRefCounted {
public:
    using Entry = lmSharable<lmEntitySpritesCache>;

    lmGameSpriteCache() = default;
    lmGameSpriteCache(const lmGameSpriteCache&) = delete;
    lmGameSpriteCache& operator=(const lmGameSpriteCache&) = delete;
    ~lmGameSpriteCache() override = default;

    // The entry of that name, created holding a new, empty map when new.
    Entry* CacheEntitySprites(const std::string& entryName);
    const Entry* FindEntry(const std::string& entryName) const;
    const std::map<std::string, Entry>& GetEntries() const { return entries; }

private:
    std::map<std::string, Entry> entries;
};
