/*
 * Turns sprite and set names into ids, frame data and draw calls for one entity. Cache has to bind
 * an entry before AddSpriteSet can fill its map, and SetBuffer has to find a buffer before the
 * draw methods reach the scene. A sprite name goes through the bound map to an id, and FindSprite
 * takes that id to the sprite manager for the sprite itself. Whatever needs the manager's sets,
 * sprites or buffers asks SpritesGone first. Lookups that fail give a neutral answer such as 0,
 * null or a unit rectangle.
 */
#include "graphics/sprites/lmEntitySprites.h"

#include "core/HackCout.h"
#include "graphics/lmGraphicShader.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <algorithm>
#include <cstring>

namespace {
const char kErrorSpriteName[] = "error_sprite";
}

// A null cache unbinds the value, so GetCache returns null and sprite lookups find nothing.
void lmEntitySprites::Cache(lmGameSpriteCache* cache, const std::string& entryName)
{
    gameCache = cache;
    entry = cache ? cache->CacheEntitySprites(entryName) : nullptr;
}

bool lmEntitySprites::SpritesGone(const char* what, const std::string& name) const
{
    // A null manager answers false, as it was never there to be destroyed; callers still have to
    // test the pointer themselves.
    if (!spriteManager || lmSpriteManager::IsLive(spriteManager))
        return false;
    lmDbg << "Entity sprites: the sprite manager is gone, " << what << " \"" << name << "\" ignored\n";
    return true;
}

lmSpriteSet* lmEntitySprites::FindSet(const std::string& setName) const
{
    if (SpritesGone("sprite set", setName))
        return nullptr;
    lmSpriteSet* set = spriteManager ? spriteManager->GetSpriteSet(setName) : nullptr;
    if (!set)
        lmDbg << "Sprite set \"" << setName << "\" not found.\n";
    return set;
}

void lmEntitySprites::AddSpriteSet(const std::string& setName, float)
{
    lmSpriteSet* set = FindSet(setName);
    if (!set)
        return;
    if (!entry) {
        lmDbg << "Sprite set \"" << setName << "\" not added: entity sprites not cached.\n";
        return;
    }
    // Edit clones a map that a save state or fork still shares; every value
    // bound to this entry sees the clone from now on.
    lmEntitySpritesCache* map = entry->Edit();
    // Adding a set again moves it to the end: [a, b] plus a gives [b, a]. MapSprites then lets the
    // newest set win shared names, so mapping the sets again in list order gives the same winners.
    auto& list = map->setList;
    list.erase(std::remove(list.begin(), list.end(), setName), list.end());
    list.push_back(setName);
    map->MapSprites(set);
}

void lmEntitySprites::SetBuffer(const std::string& bufferName)
{
    if (SpritesGone("sprite buffer", bufferName)) {
        buffer = nullptr;
        return;
    }
    // An unknown name drops the earlier buffer too, so later draws stop instead of using the old
    // one.
    buffer = spriteManager ? spriteManager->GetSpriteBuffer(bufferName) : nullptr;
    if (!buffer)
        lmDbg << "SPRITE BUFFER \"" << bufferName << "\" NOT FOUND";
}

uint32_t lmEntitySprites::GetSpriteId(const std::string& spriteName) const
{
    const lmEntitySpritesCache* map = GetCache();
    if (!map)
        return 0;
    auto it = map->spriteMap.find(spriteName);
    // 0 stands for no sprite, both here and before Cache; FindSprite and Draw rely on that.
    return it == map->spriteMap.end() ? 0 : it->second.spriteId;
}

const lmSprite* lmEntitySprites::FindSprite(const std::string& spriteName) const
{
    const uint32_t id = GetSpriteId(spriteName);
    // Testing the id first spares unmapped names the debug line of SpritesGone.
    if (id == 0 || !spriteManager || SpritesGone("sprite", spriteName))
        return nullptr;
    return spriteManager->GetSprite(id);
}

lmRectangle<float> lmEntitySprites::GetSpriteRectangle(const std::string& spriteName, uint32_t frame) const
{
    const lmSprite* sprite = FindSprite(spriteName);
    // The frame counts through the flat array across palettes, and an index past the end gives the
    // last frame.
    const lmSpriteFrame* f = sprite ? sprite->GetFrameAny(frame) : nullptr;
    if (!f)
        return lmRectangle<float>(0.0f, 0.0f, 1.0f, 1.0f);
    return lmRectangle<float>(f->bounds.top, f->bounds.left, f->bounds.bottom, f->bounds.right);
}

int32_t lmEntitySprites::GetAnimationLength(const std::string& spriteName) const
{
    const lmSprite* sprite = FindSprite(spriteName);
    // A sprite with 12 frames and 3 palettes answers 4; -1 means the sprite was not found.
    return sprite ? int32_t(sprite->GetFramesPerPalette()) : -1;
}

uint32_t lmEntitySprites::GetPaletteCount(const std::string& spriteName) const
{
    const lmSprite* sprite = FindSprite(spriteName);
    return sprite ? sprite->paletteCount : 0;
}

uint32_t lmEntitySprites::GetSpriteCount(const std::string& setName) const
{
    // Sets are looked up in the manager, not in the bound map, so set queries also work before
    // Cache.
    const lmSpriteSet* set = FindSet(setName);
    return set ? set->GetSpriteCount() : 0;
}

uint32_t lmEntitySprites::GetTileCount(const std::string& setName) const
{
    const lmSpriteSet* set = FindSet(setName);
    return set ? set->GetTileCount() : 0;
}

std::string lmEntitySprites::GetSpriteName(const std::string& setName, uint32_t index) const
{
    const lmSpriteSet* set = FindSet(setName);
    const lmSprite* sprite = set ? set->GetSprite(index) : nullptr;
    if (!sprite)
        return kErrorSpriteName;
    // The name is a fixed 32-byte array; the length limit keeps the read inside it when no
    // terminator is present.
    return std::string(sprite->name, strnlen(sprite->name, sizeof(sprite->name)));
}

void lmEntitySprites::Draw(lmRenderScene* scene, unsigned layer, unsigned sub, const std::string& spriteName,
                           unsigned frame, unsigned palette, float x, float y, float rotation, float sx, float sy,
                           unsigned colour) const
{
    // The buffer belongs to the sprite manager.
    if (SpritesGone("drawing", spriteName))
        return;
    if (!buffer) {
        lmDbg << "Failed to draw " << spriteName << "No sprite buffer assigned to entity.\n";
        return;
    }
    const uint32_t id = GetSpriteId(spriteName);
    // An unknown name is skipped without a debug line.
    if (id == 0 || !scene)
        return;
    scene->DrawSprite(layer, sub, id, frame, LM_SHADER_MAIN, palette, colour, buffer, x, y, rotation, sx, sy);
}

void lmEntitySprites::DrawTrailSprite(lmRenderScene* scene, const std::string& spriteName, unsigned frame,
                                      unsigned colour, float a, float b, float c, float x, float y, float rotation,
                                      float sx, float sy) const
{
    // A missing buffer is passed over quietly here, while Draw reports it.
    if (SpritesGone("drawing", spriteName) || !buffer || !scene)
        return;
    scene->DrawTrailSprite(GetSpriteId(spriteName), frame, buffer, colour, a, b, c, x, y, rotation, sx, sy);
}
