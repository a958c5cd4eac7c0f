/*
 * Hands out shared sprite maps by name as pointers to elements of a std::map, which stay valid
 * while other entries are added.
 */
#include "graphics/sprites/lmGameSpriteCache.h"

lmGameSpriteCache::Entry* lmGameSpriteCache::CacheEntitySprites(const std::string& entryName)
{
    auto it = entries.find(entryName);
    if (it == entries.end())
        it = entries.emplace(entryName, Entry(new lmEntitySpritesCache(entryName))).first;
    return &it->second;
}

const lmGameSpriteCache::Entry* lmGameSpriteCache::FindEntry(const std::string& entryName) const
{
    auto it = entries.find(entryName);
    return it == entries.end() ? nullptr : &it->second;
}
