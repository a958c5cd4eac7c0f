#pragma once
// The shared name-to-sprite map behind entity sprites: built from whole sprite
// sets, shared by every entity of one kind through an entry of the game
// sprite cache, and cloned only when a shared copy is about to change.
#include "core/lmRefCounted.h"
#include "graphics/sprites/lmEntitySpritesElement.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class lmSpriteSet;

class lmEntitySpritesCache : public lmRefCounted {
public:
    lmEntitySpritesCache() = default;
    explicit lmEntitySpritesCache(const std::string& entryName) : name(entryName) {}
    // Copies name, map and set list; the copy starts with its own count of 1.
    lmEntitySpritesCache(const lmEntitySpritesCache&) = default;
    lmEntitySpritesCache& operator=(const lmEntitySpritesCache&) = default;
    ~lmEntitySpritesCache() override = default;

    // Maps every sprite of the set by its name, over earlier mappings of the
    // same name; the set list is the caller's. Returns how many it mapped.
    uint32_t MapSprites(lmSpriteSet* set);

    std::string name;
    std::map<std::string, lmEntitySpritesElement> spriteMap;
    // Least recently added first, each at most once.
    std::vector<std::string> setList;
};
