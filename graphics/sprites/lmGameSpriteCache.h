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

class lmCheckpoint;
class lmForkState;
class lmSpriteManager;

class lmGameSpriteCache : public lmRefCounted {
public:
    using Entry = lmSharable<lmEntitySpritesCache>;

    lmGameSpriteCache() = default;
    lmGameSpriteCache(const lmGameSpriteCache&) = delete;
    lmGameSpriteCache& operator=(const lmGameSpriteCache&) = delete;
    ~lmGameSpriteCache() override = default;

    // Save states: an empty cache whose loaded entries map the sprite sets of
    // the script host's sprite manager, and its record
    // (lmGameSpriteCacheSaveState.cpp): per entry the names of its sets, from
    // which the reader maps the sprites again.
    explicit lmGameSpriteCache(lmCheckpoint& checkpoint);
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // The entry of that name for a load, a new one paid for first: null
    // when the load cannot pay for it.
    Entry* CacheEntitySprites(lmCheckpoint& checkpoint, const std::string& entryName);
    // Forks (lmSpriteCacheFork.cpp): the same shared maps under the same
    // names; the first change on either side copies the map it changes.
    lmGameSpriteCache* Tidemod_Fork(lmForkState& state, lmGameSpriteCache* destination);

    // The entry of that name, created holding a new, empty map when new.
    Entry* CacheEntitySprites(const std::string& entryName);
    const Entry* FindEntry(const std::string& entryName) const;
    const std::map<std::string, Entry>& GetEntries() const { return entries; }

private:
    std::map<std::string, Entry> entries;
    // Where a loaded record finds its sets; none for a cache made by a script.
    lmSpriteManager* spriteManager = nullptr;
};
