#pragma once
// A named collection of sprites and the compressed pages their pieces are cut
// from, read from and written to "content/sprites/<name>" in the TW_SPR format.
// Owned by the sprite manager, which hands out its index.
#include "core/lmRectangle.h"
#include "graphics/sprites/lmSpriteSetPage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class lmBinaryObject;
class lmSprite;
class lmSpriteManager;

class lmSpriteSet {
public:
    static const uint16_t kFileVersion = 44;
    static const unsigned kHeaderSize = 26;

    lmSpriteSet(uint32_t index, const std::string& name, bool fileBacked, lmSpriteManager* manager);
    ~lmSpriteSet();
    lmSpriteSet(const lmSpriteSet&) = delete;
    lmSpriteSet& operator=(const lmSpriteSet&) = delete;

    // 0 for an in-memory set; otherwise 1 read, -1 missing, unreadable or invalid.
    int32_t LoadSpriteSet();
    // 1 on success; -1 on a bad magic, version or a damaged file (nothing taken).
    int32_t ParseSpriteSet(const unsigned char* data, uint64_t length);
    // 1 written, 0 nothing to write (or in-memory set), -1 not written.
    int32_t WriteFile();
    int32_t WriteFileBinary(lmBinaryObject& spriteStream, lmBinaryObject& pageStream) const;

    uint32_t GetSpriteCount() const { return uint32_t(sprites.size()); }
    lmSprite* GetSprite(uint32_t index) const { return index < sprites.size() ? sprites[index] : nullptr; }
    lmSprite* GetSpriteByName(const std::string& spriteName) const;
    uint32_t GetTileCount() const;
    lmRectangle<int> GetPageBounds() const;
    void SetVirtualTextureOffset(uint16_t x, uint16_t y) { virtualX = x; virtualY = y; }
    uint16_t GetVirtualOffsetX() const { return virtualX; }
    uint16_t GetVirtualOffsetY() const { return virtualY; }
    void Unload();

    // Registers the sprite with the manager (new id), makes this set its owner
    // and appends it; false (sprite untouched) when the sprite table is full.
    bool AppendSprite(lmSprite* sprite);
    // The manager's error sprite joins the error set's list without a new id.
    void AppendErrorSprite(lmSprite* sprite);

    uint32_t GetIndex() const { return index; }
    const std::string& GetName() const { return name; }
    bool IsFileBacked() const { return fileBacked; }
    lmSpriteManager* GetSpriteManager() const { return manager; }
    uint32_t GetPageCount() const { return uint32_t(pages.size()); }
    const lmSpriteSetPage* GetPage(uint32_t page) const { return page < pages.size() ? &pages[page] : nullptr; }
    lmSpriteSetPage* GetPage(uint32_t page) { return page < pages.size() ? &pages[page] : nullptr; }
    std::vector<lmSpriteSetPage>& GetPages() { return pages; }

    // A name is joined into a path under content/sprites: it must not be able
    // to leave that folder.
    static bool IsSafeName(const std::string& name);
    std::string GetFilePath() const { return "content/sprites/" + name; }

private:
    void DestroySprites();

    bool fileBacked;
    uint32_t index;
    std::string name;
    lmSpriteManager* manager;
    std::vector<lmSprite*> sprites;
    std::map<std::string, uint32_t> nameMap;
    std::vector<lmSpriteSetPage> pages;
    uint16_t virtualX = 0;
    uint16_t virtualY = 0;
};
