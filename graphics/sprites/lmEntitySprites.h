#pragma once
// The small value an entity keeps to turn its sprite names into ids and draw
// them through a sprite buffer of its choice. Copies share the bound entry of
// the game sprite cache. Until Cache binds an entry, lookups answer as for an
// unknown name and adding sets does nothing. Script value type
// "lm_entity_sprites".
#include "core/lmRectangle.h"
#include "graphics/sprites/lmGameSpriteCache.h"

#include <cstdint>
#include <string>

class lmForkState;
class lmRenderScene;
class lmSprite;
class lmSpriteBuffer;
class lmSpriteManager;

// Scripts keep these values in their own storage, which is only 4-byte
// aligned: the pointers are packed to that alignment so that every access is
// well defined wherever the script engine puts the value.
#pragma pack(push, 4)
class lmEntitySprites {
public:
    explicit lmEntitySprites(lmSpriteManager* spriteManager = nullptr) : spriteManager(spriteManager) {}

    // Binds to the cache's entry of that name, creating it when new. The
    // cache must outlive this value.
    void Cache(lmGameSpriteCache* cache, const std::string& entryName);
    void AddSpriteSet(const std::string& setName, float unused = 0.0f);
    void SetBuffer(const std::string& bufferName);
    lmSpriteBuffer* GetBuffer() const { return buffer; }

    uint32_t GetSpriteId(const std::string& spriteName) const;
    lmRectangle<float> GetSpriteRectangle(const std::string& spriteName, uint32_t frame) const;
    int32_t GetAnimationLength(const std::string& spriteName) const;
    uint32_t GetPaletteCount(const std::string& spriteName) const;
    uint32_t GetSpriteCount(const std::string& setName) const;
    uint32_t GetTileCount(const std::string& setName) const;
    std::string GetSpriteName(const std::string& setName, uint32_t index) const;

    void Draw(lmRenderScene* scene, unsigned layer, unsigned sub, const std::string& spriteName, unsigned frame,
              unsigned palette, float x, float y, float rotation, float sx, float sy, unsigned colour) const;
    void DrawTrailSprite(lmRenderScene* scene, const std::string& spriteName, unsigned frame, unsigned colour,
                         float a, float b, float c, float x, float y, float rotation, float sx, float sy) const;

    lmSpriteManager* GetSpriteManager() const { return spriteManager; }
    lmGameSpriteCache* GetGameSpriteCache() const { return gameCache; }
    // The bound map, or null before Cache.
    const lmEntitySpritesCache* GetCache() const { return entry ? entry->Get() : nullptr; }
    bool IsCached() const { return entry != nullptr; }
    // Forks (lmSpriteCacheFork.cpp): the same sprite manager and buffer, and
    // the same entry of the fork of the game sprite cache. Fills the
    // destination, or with none finds or makes the copy.
    lmEntitySprites* Tidemod_Fork(lmForkState& state, lmEntitySprites* destination) const;

private:
    // True, after one debug line, when the sprite manager this value was
    // made with has been destroyed (scripts keep these values past the
    // renderer, and its buffer and sets went with it).
    bool SpritesGone(const char* what, const std::string& name) const;
    // The live sprite a name maps to; null when unmapped, unbound or stale.
    const lmSprite* FindSprite(const std::string& spriteName) const;
    lmSpriteSet* FindSet(const std::string& setName) const;

    lmSpriteManager* spriteManager;
    lmSpriteBuffer* buffer = nullptr;
    lmGameSpriteCache* gameCache = nullptr;
    lmGameSpriteCache::Entry* entry = nullptr;
};
#pragma pack(pop)

static_assert(sizeof(lmEntitySprites) == 32, "lm_entity_sprites is a script value type of four pointers");
static_assert(alignof(lmEntitySprites) == 4, "lm_entity_sprites lives in 4-byte aligned script storage");
