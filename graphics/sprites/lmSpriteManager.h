#pragma once
// The registry of everything sprite-shaped: global sprite ids (0 the error
// sprite), sprite-set indices (0 the error set), named sprite buffers, the
// texture table, and the 16 thumbnail slots. Ids and indices are handed out in
// increasing order and never reused. Owned by the renderer.
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSpriteBufferTexture.h"
#include "graphics/sprites/lmSpriteThumbnailSlot.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class lmRenderer;
class lmSprite;
class lmSpriteBuffer;
class lmSpriteSet;
class lmTexture;

class lmSpriteManager {
public:
    static const unsigned kMaxSprites = 65536;
    static const unsigned kMaxSets = 1024;
    static const unsigned kMaxTextures = 1024;
    static const unsigned kThumbnailSlots = 16;
    static const unsigned kScratchBitmaps = 20;
    static const unsigned kCellSize = 102;

    explicit lmSpriteManager(lmRenderer* renderer, lmSpriteBufferTextureFactory textureFactory = {});
    ~lmSpriteManager();
    lmSpriteManager(const lmSpriteManager&) = delete;
    lmSpriteManager& operator=(const lmSpriteManager&) = delete;

    lmRenderer* GetRenderer() const { return renderer; }
    // Whether a manager lives at this address: holders that scripts keep
    // (entity sprites, builders) may outlive the renderer that owns it.
    static bool IsLive(const lmSpriteManager* manager);

    // Registry.
    int LoadSpriteSet(const std::string& name, bool fileBacked);
    lmSpriteSet* GetSpriteSet(const std::string& name) const;
    lmSpriteSet* GetSpriteSet(uint32_t index) const { return index < kMaxSets ? sets[index] : nullptr; }
    uint32_t GetSpriteSetCount() const { return setCount; }
    void UnloadSpriteSet(const std::string& name);
    lmSprite* GetSprite(uint32_t id) const { return id < kMaxSprites ? sprites[id] : nullptr; }
    // False (nothing stored, id 0) when the sprite table is full.
    bool AddSprite(lmSprite* sprite);
    void RemoveSprite(lmSprite* sprite);
    uint32_t GetSpriteCount() const { return spriteCount; }
    uint32_t GetFreeSpriteIdCount() const { return kMaxSprites - spriteCount; }
    lmSprite* GetErrorSprite() const { return errorSprite; }
    // The sprite of that name in the most recently created set that holds
    // one, or null. What is found on the frame's thread is kept until a
    // sprite or a set comes or goes, so a name drawn every frame is looked up
    // once.
    const lmSprite* FindNewestSprite(const std::string& name);

    // Sprite buffers.
    int CreateSpriteBuffer(const std::string& name, unsigned width, unsigned height);
    lmSpriteBuffer* GetSpriteBuffer(const std::string& name) const;
    void SetSpriteBufferScale(const std::string& name, unsigned scale);
    void UpdateSpriteBufferPriorities();
    void DuplicatePageInfo();
    void UpdatePageBufferTextures();
    void ClearSpriteBuffers();
    void UnloadSpriteSetFromBuffers(lmSpriteSet* set);

    // Texture table: id 0 stays empty; the renderer registers its noise
    // texture and render targets 1 and 0 first (ids 1, 2, 3), sprite buffers
    // follow. 0 when the table is full.
    uint16_t AddTexture(lmTexture* texture);
    lmTexture* GetTexture(uint16_t id) const { return id < textureCount ? textures[id] : nullptr; }
    uint16_t GetTextureCount() const { return textureCount; }
    // (Re)create / drop the GL objects of every registered texture; both
    // forget every cached page, since texture contents do not survive.
    void AllocateTextures();
    void ReleaseTextures();
    void SetSpriteBufferTextureFactory(lmSpriteBufferTextureFactory factory) { textureFactory = std::move(factory); }
    std::unique_ptr<lmSpriteBufferTexture> CreateSpriteBufferTexture(unsigned width, unsigned height) const;
    // The shared 51 x 51 half-size scratch bitmap of a cell column, or null.
    lmBitmap* GetHalfSizeScratch(unsigned column);

    // Thumbnail slots.
    void SetScreenshotSlotPng(const uint8_t* png, uint32_t size, uint32_t slot);
    void LoadLevelScreenshotFile(const std::string& path, uint32_t slot);
    const lmSpriteThumbnailSlot& GetThumbnailSlot(uint32_t slot) const { return thumbnails[slot]; }
    lmSpriteSet* GetEditorSet() const { return editorSet; }

    // Lays every indexed set out in the 512 x 512-page virtual texture space.
    void BuildVirtualSpace();

private:
    void FillThumbnailSlots();

    lmRenderer* renderer;
    lmBitmap halfSize[kScratchBitmaps];
    std::map<std::string, uint32_t> setIndex;
    std::vector<lmSpriteSet*> sets;
    uint32_t setCount = 1;
    std::vector<lmSprite*> sprites;
    uint32_t spriteCount = 2;
    std::map<std::string, lmSpriteBuffer*> buffers;
    // Replaced buffers stay alive for whoever still holds them.
    std::vector<lmSpriteBuffer*> retiredBuffers;
    lmSpriteThumbnailSlot thumbnails[kThumbnailSlots];
    lmSpriteSet* editorSet = nullptr;
    std::vector<lmTexture*> textures;
    uint16_t textureCount = 1;
    lmSprite* errorSprite = nullptr;
    lmSpriteSet* errorSet = nullptr;
    lmSpriteBufferTextureFactory textureFactory;
    // FindNewestSprite's memory: a name's answer holds while the sprite
    // table's generation is the one it was found in.
    struct NamedSprite {
        std::string name;
        const lmSprite* sprite = nullptr;
        uint32_t generation = 0;
    };
    static const unsigned kNamedSprites = 64;
    NamedSprite namedSprites[kNamedSprites];
    uint32_t spriteGeneration = 1;
};
