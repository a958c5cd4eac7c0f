/*
 * Hands out the numbers and pointers through which sprites, sets and textures are found, and
 * passes buffer-wide work on to the named buffers. Creating a set runs its loader, which calls
 * back into AddSprite for each sprite it read, so the tables must be ready before the first set is
 * made. Changes to sprites or sets raise spriteGeneration, which outdates the answers
 * FindNewestSprite has kept. Table slots may be emptied, but the counters don't go down, so an old
 * number can't come to mean something else.
 */
#include "graphics/sprites/lmSpriteManager.h"

#include "core/lmLiveSet.h"

#include "core/HackCout.h"
#include "graphics/lmRenderer.h"
#include "graphics/lmTexture.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <functional>

lmSpriteManager::lmSpriteManager(lmRenderer* owner, lmSpriteBufferTextureFactory factory)
    : renderer(owner), sets(kMaxSets, nullptr), sprites(kMaxSprites, nullptr), textures(kMaxTextures, nullptr),
      textureFactory(std::move(factory))
{
    lmLiveSet<lmSpriteManager>::Add(this);
    for (lmBitmap& scratch : halfSize)
        scratch.Allocate(kCellSize / 2, kCellSize / 2);

    // The error sprite: one frame with one empty piece on page 0, id 0.
    errorSprite = new lmSprite(1, 1);
    lmSpriteFrame frame;
    frame.pieceCount = 1;
    errorSprite->SetFrame(&frame, 0);
    sprites[0] = errorSprite;

    // The error set reads "content/sprites/error" when it exists (its sprites
    // take ids from 2); it is never in the name index.
    errorSet = new lmSpriteSet(0, "error", true, this);
    sets[0] = errorSet;
    errorSet->AppendErrorSprite(errorSprite);
    errorSet->GetPages().resize(1);
    errorSet->SetVirtualTextureOffset(0, 0);
}

lmSpriteManager::~lmSpriteManager()
{
    lmLiveSet<lmSpriteManager>::Remove(this);
    for (auto& entry : buffers)
        delete entry.second;
    for (lmSpriteBuffer* buffer : retiredBuffers)
        delete buffer;
    buffers.clear();
    retiredBuffers.clear();
    // Sets go before errorSprite because their destructors compare against it and clear their
    // slots in this manager's sprite table. Counting down to 0 takes the error set too.
    for (uint32_t i = setCount; i-- > 0;) {
        delete sets[i];
        sets[i] = nullptr;
    }
    delete errorSprite;
}

bool lmSpriteManager::IsLive(const lmSpriteManager* manager)
{
    return lmLiveSet<lmSpriteManager>::Contains(manager);
}

// Returns 1 on every path, even with the table full. A known name keeps its present set, and a
// file that fails to load still gives an indexed, empty set.
int lmSpriteManager::LoadSpriteSet(const std::string& name, bool fileBacked)
{
    if (setIndex.count(name))
        return 1;
    if (setCount >= kMaxSets) {
        lmDbg << "Sprite set table full: sprite set \"" << name << "\" was not created\n";
        return 1;
    }
    const uint32_t index = setCount;
    ++spriteGeneration;
    sets[index] = new lmSpriteSet(index, name, fileBacked, this);
    setIndex[name] = index;
    ++setCount;
    return 1;
}

lmSpriteSet* lmSpriteManager::GetSpriteSet(const std::string& name) const
{
    auto it = setIndex.find(name);
    return it == setIndex.end() ? nullptr : sets[it->second];
}

void lmSpriteManager::UnloadSpriteSet(const std::string& name)
{
    auto it = setIndex.find(name);
    ++spriteGeneration;
    if (it != setIndex.end()) {
        // The emptied set object stays in sets until the manager goes, so its index still
        // resolves. Loading the name again makes a new set at a new index.
        sets[it->second]->Unload();
        setIndex.erase(it);
    }
    ClearSpriteBuffers();
}

// spriteCount starts at 2, so the first sprite gets id 2 and 65534 fit in all; removed sprites
// don't give their ids back. On false the caller still owns the sprite.
bool lmSpriteManager::AddSprite(lmSprite* sprite)
{
    if (spriteCount >= kMaxSprites) {
        lmDbg << "Sprite table full: sprite \"" << sprite->name << "\" has no id\n";
        sprite->spriteId = 0;
        return false;
    }
    sprites[spriteCount] = sprite;
    sprite->spriteId = spriteCount;
    ++spriteCount;
    ++spriteGeneration;
    return true;
}

const lmSprite* lmSpriteManager::FindNewestSprite(const std::string& name)
{
    // The memory is the frame's thread's: a script worker drawing by name
    // searches without it.
    const bool remember = !renderer || renderer->IsFrameThread();
    // Names share 64 slots by hash, and a colliding name simply overwrites the slot. Generation 0
    // in a fresh slot doesn't match, as spriteGeneration starts at 1.
    NamedSprite& memo = namedSprites[std::hash<std::string>()(name) % kNamedSprites];
    if (remember && memo.generation == spriteGeneration && memo.name == name)
        return memo.sprite;
    const lmSprite* sprite = nullptr;
    // Runs from the newest set down to index 1: with setCount 4 it tries 3, 2, 1. Set 0, the error
    // set, is left out.
    for (uint32_t i = setCount; i-- > 1 && !sprite;)
        if (const lmSpriteSet* set = sets[i])
            sprite = set->GetSpriteByName(name);
    if (!remember)
        return sprite;
    // A null result is kept as well, so a missing name isn't searched for again until the
    // generation changes or the slot is overwritten.
    memo.name = name;
    memo.sprite = sprite;
    memo.generation = spriteGeneration;
    return sprite;
}

void lmSpriteManager::RemoveSprite(lmSprite* sprite)
{
    // Only the slot that really holds this sprite; the error sprite stays.
    if (sprite && sprite != errorSprite && sprite->spriteId < kMaxSprites && sprites[sprite->spriteId] == sprite) {
        sprites[sprite->spriteId] = nullptr;
        ++spriteGeneration;
    }
}

int lmSpriteManager::CreateSpriteBuffer(const std::string& name, unsigned width, unsigned height)
{
    lmSpriteBuffer* buffer = new lmSpriteBuffer(name, this, kCellSize, width, height);
    auto it = buffers.find(name);
    if (it != buffers.end()) {
        // The per-frame and clearing calls walk only the buffers map, so a retired buffer gets no
        // more of them.
        retiredBuffers.push_back(it->second);
        it->second = buffer;
    } else {
        buffers[name] = buffer;
    }
    return 1;
}

lmSpriteBuffer* lmSpriteManager::GetSpriteBuffer(const std::string& name) const
{
    auto it = buffers.find(name);
    return it == buffers.end() ? nullptr : it->second;
}

void lmSpriteManager::SetSpriteBufferScale(const std::string& name, unsigned scale)
{
    if (lmSpriteBuffer* buffer = GetSpriteBuffer(name))
        buffer->UpdateSize(scale);
}

void lmSpriteManager::UpdateSpriteBufferPriorities()
{
    for (auto& entry : buffers)
        entry.second->UpdatePriorities();
}

void lmSpriteManager::DuplicatePageInfo()
{
    for (auto& entry : buffers)
        entry.second->DuplicatePageInfo();
}

void lmSpriteManager::UpdatePageBufferTextures()
{
    for (auto& entry : buffers)
        entry.second->UpdateTexture();
}

void lmSpriteManager::ClearSpriteBuffers()
{
    for (auto& entry : buffers)
        entry.second->Clear();
}

void lmSpriteManager::UnloadSpriteSetFromBuffers(lmSpriteSet* set)
{
    for (auto& entry : buffers)
        entry.second->ClearSpriteSet(set);
}

uint16_t lmSpriteManager::AddTexture(lmTexture* texture)
{
    if (textureCount >= kMaxTextures) {
        lmDbg << "Texture table full: texture not registered\n";
        return 0;
    }
    // Id 0 doubles as the failure value, which leaves ids 1 to 1023 for textures.
    const uint16_t id = textureCount++;
    textures[id] = texture;
    return id;
}

void lmSpriteManager::AllocateTextures()
{
    ClearSpriteBuffers();
    for (uint16_t id = 1; id < textureCount; ++id)
        if (textures[id])
            textures[id]->Allocate();
}

void lmSpriteManager::ReleaseTextures()
{
    for (uint16_t id = 1; id < textureCount; ++id)
        if (textures[id])
            textures[id]->Release_PLATFORM();
    ClearSpriteBuffers();
}

std::unique_ptr<lmSpriteBufferTexture> lmSpriteManager::CreateSpriteBufferTexture(unsigned width,
                                                                                  unsigned height) const
{
    if (!textureFactory)
        return nullptr;
    return textureFactory(width, height);
}

lmBitmap* lmSpriteManager::GetHalfSizeScratch(unsigned column)
{
    // Null for column 20 and up, or when the constructor's 51 x 51 allocation left no data.
    if (column >= kScratchBitmaps || !halfSize[column].GetData())
        return nullptr;
    return &halfSize[column];
}
