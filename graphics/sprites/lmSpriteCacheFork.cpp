// Forks of game sprite caches and of the entity sprite values bound to them.
// The sprite maps are shared copy-on-write: a copy holds the same maps, and
// the first set added on either side copies the map it changes.
#include "core/lmClassFork.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"

#include <string>

lmGameSpriteCache* lmGameSpriteCache::Tidemod_Fork(lmForkState& state, lmGameSpriteCache* target)
{
    lmClassFork<lmGameSpriteCache> fork(
        state, this, target, [&] { return static_cast<lmGameSpriteCache*>(state.MakeCopy("lm_game_sprite_cache")); });
    if (!fork.Fill())
        return fork.Copy();
    // Entry by entry: an entity sprite value bound to the copy before it was
    // filled keeps the entry it points at.
    for (const auto& entry : entries)
        fork.Copy()->entries[entry.first] = entry.second;
    return fork.Copy();
}

lmEntitySprites* lmEntitySprites::Tidemod_Fork(lmForkState& state, lmEntitySprites* target) const
{
    if (!target) {
        if (void* found = state.Find(this))
            return static_cast<lmEntitySprites*>(found);
        if (state.HasFailed())
            return nullptr;
        target = new lmEntitySprites();
        state.Enter(this, target);
        state.MadeUnowned(target);
    }
    *target = lmEntitySprites(spriteManager);
    target->buffer = buffer;
    if (!gameCache)
        return target;
    lmGameSpriteCache* cache = gameCache->Tidemod_Fork(state, nullptr);
    if (!cache)
        return target;
    // The value holds its cache without a reference: something else in the
    // copy must, as in the source, or the value would outlive it.
    cache->Release();
    state.AddCheck([cache] { return cache->GetRefCount() > 1; },
                   "Fork refused: a sprite look-up's cache is held by nothing else in the copy");
    // The value keeps its entry, not the entry's name: the name is the key
    // the source's cache files that entry under.
    std::string name;
    bool bound = false;
    for (const auto& entry : gameCache->GetEntries())
        if (&entry.second == this->entry) {
            name = entry.first;
            bound = true;
            break;
        }
    state.Complete(gameCache);
    if (bound)
        target->Cache(cache, name);
    else
        target->gameCache = cache;
    return target;
}
