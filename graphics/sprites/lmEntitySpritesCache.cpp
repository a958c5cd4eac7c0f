/*
 * Fills the name-to-sprite map from one sprite set at a time, with later sets winning shared
 * names.
 */
#include "graphics/sprites/lmEntitySpritesCache.h"

#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <cstring>

uint32_t lmEntitySpritesCache::MapSprites(lmSpriteSet* set)
{
    uint32_t mapped = 0;
    // A null set maps nothing and returns 0; the save-state loader passes null for sets that are
    // not loaded.
    for (uint32_t i = 0; set && i < set->GetSpriteCount(); ++i) {
        const lmSprite* sprite = set->GetSprite(i);
        if (!sprite)
            continue;
        const std::string spriteName(sprite->name, strnlen(sprite->name, sizeof(sprite->name)));
        spriteMap[spriteName] = lmEntitySpritesElement{set, sprite->GetSpriteIndex()};
        ++mapped;
    }
    return mapped;
}
