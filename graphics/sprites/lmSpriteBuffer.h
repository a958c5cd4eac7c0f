#pragma once
// The page cache: a named texture divided into square cells, each able to hold
// one sprite-set page. Every sprite quad asks its buffer for its page; a miss
// expands the page into the least recently used cell, and the renderer uploads
// newly filled cells once per frame. A cell used or filled in the current frame
// is never taken in that frame.
#include "core/lmVector2.h"
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSpriteBufferPageInfo.h"
#include "graphics/sprites/lmSpriteBufferTexture.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "graphics/sprites/lmSpriteSub.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class lmSpriteManager;
class lmSpriteSetPage;

class lmSpriteBuffer {
public:
    lmSpriteBuffer(const std::string& name, lmSpriteManager* manager, unsigned cellSize, unsigned width,
                   unsigned height);
    ~lmSpriteBuffer();
    lmSpriteBuffer(const lmSpriteBuffer&) = delete;
    lmSpriteBuffer& operator=(const lmSpriteBuffer&) = delete;

    void Initialise(unsigned cellSize, unsigned width, unsigned height);

    // Makes the quad's page resident and moves its texture coordinates into
    // the cell. Quad needs `page`, `AddUvOffset(const lmVector2&)` and
    // `PadForHalfSize()`.
    template <class Quad>
    void AddGraphicPage(Quad* quad, lmSpriteSet* set)
    {
        lmSpriteBufferPageInfo* cell = RequirePage(quad->page, set);
        if (!cell)
            return;
        quad->AddUvOffset(GetCellUvOffset(*cell));
        if (scale == 2)
            quad->PadForHalfSize();
    }

    // The frame steps: ages cells (PrepareFrame), uploads filled ones (ProcessLayers).
    void UpdatePriorities();
    void UpdateTexture();
    void DuplicatePageInfo() {}

    void Clear();
    void ClearSpriteSet(const lmSpriteSet* set);
    void ClearPage(uint32_t pageIndex, const lmSpriteSetPage* page, const lmSpriteSet* set);
    // 1 full size, 2 half size; applied at the next UpdatePriorities.
    void UpdateSize(unsigned newScale);

    // As AddGraphicPage for a piece: the key, with the cell handed out; 0 and
    // no cell when none can be had or the page has no bytes.
    uint32_t AddPageRequired(lmSpriteSub piece, lmSpriteSet* set, lmSpriteBufferPageInfo** cell);
    uint32_t AddPagesRequired(const lmSpriteSub* pieces, unsigned count, lmSpriteSet* set);

    // The cell now holding `page` of `set` (hit or fill), or null: every cell
    // was used this frame, or the page has no bytes.
    lmSpriteBufferPageInfo* RequirePage(uint32_t page, lmSpriteSet* set)
    {
        if (!set || page > 0xFFFFu)
            return nullptr;
        const uint32_t key = (set->GetIndex() << 16) | page;
        const Recent& recent = recentPages[RecentSlot(key)];
        if (recent.key != key || recent.generation != mapGeneration)
            return RequirePageFromMap(key, page, set);
        lmSpriteBufferPageInfo* cell = recent.cell;
        if (cell->age >= 1)
            cell->age = 1;
        MoveToMostRecentlyUsed(cell);
        return cell;
    }
    // RequirePage, handing out the cell's GetCellUvOffset; false when no
    // cell holds the page.
    bool RequirePageOffset(uint32_t page, lmSpriteSet* set, lmVector2* offset)
    {
        if (set && page <= 0xFFFFu) {
            const uint32_t key = (set->GetIndex() << 16) | page;
            const Recent& recent = recentPages[RecentSlot(key)];
            if (recent.key == key && recent.generation == mapGeneration) {
                lmSpriteBufferPageInfo* cell = recent.cell;
                if (cell->age >= 1)
                    cell->age = 1;
                MoveToMostRecentlyUsed(cell);
                *offset = recent.offset;
                return true;
            }
        }
        const lmSpriteBufferPageInfo* cell = RequirePage(page, set);
        if (!cell)
            return false;
        *offset = GetCellUvOffset(*cell);
        return true;
    }
    lmVector2 GetCellUvOffset(const lmSpriteBufferPageInfo& cell) const
    {
        return lmVector2(float(cellSize * cell.cellX) + 0.5f, float(cellSize * cell.cellY) + 0.5f);
    }

    const std::string& GetName() const { return name; }
    uint16_t GetTextureId() const { return textureId; }
    unsigned GetWidth() const { return width; }
    unsigned GetHeight() const { return height; }
    unsigned GetScale() const { return scale; }
    unsigned GetCellSize() const { return cellSize; }
    unsigned GetCellCount() const { return unsigned(cells.size()); }
    lmSpriteBufferPageInfo* GetCell(unsigned i) { return i < cells.size() ? &cells[i] : nullptr; }
    const lmSpriteBufferPageInfo* GetLeastRecentlyUsed() const { return leastRecentlyUsed; }
    const lmSpriteBufferPageInfo* FindPage(uint32_t key) const;

private:
    // Pages found lately, in front of the page map: a slot answers for its
    // key while the map has lost no entry since (mapGeneration), so a hit
    // costs no map search. Entries are filled from the map and by fills.
    struct Recent {
        uint32_t key = 0;
        uint32_t generation = 0;
        lmSpriteBufferPageInfo* cell = nullptr;
        lmVector2 offset;  // GetCellUvOffset(*cell)
    };
    static const unsigned kRecentSlots = 64;
    static unsigned RecentSlot(uint32_t key) { return (key * 2654435761u) >> 26; }
    lmSpriteBufferPageInfo* RequirePageFromMap(uint32_t key, uint32_t page, lmSpriteSet* set);
    void Remember(uint32_t key, lmSpriteBufferPageInfo* cell)
    {
        recentPages[RecentSlot(key)] = Recent{key, mapGeneration, cell, GetCellUvOffset(*cell)};
    }
    // Every removal from the page map (or its rebuild) calls this.
    void ForgetRecentPages() { ++mapGeneration; }
    void MoveToMostRecentlyUsed(lmSpriteBufferPageInfo* cell)
    {
        if (cell == mostRecentlyUsed)
            return;
        if (cell->previous)
            cell->previous->next = cell->next;
        else
            leastRecentlyUsed = cell->next;
        cell->next->previous = cell->previous;
        cell->previous = mostRecentlyUsed;
        cell->next = nullptr;
        mostRecentlyUsed->next = cell;
        mostRecentlyUsed = cell;
    }
    void EmptyAll();
    lmBitmap* HalfSizeScratch(unsigned column);

    lmSpriteManager* manager;
    std::unique_ptr<lmSpriteBufferTexture> texture;
    uint16_t textureId = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned scale = 1;
    // The scale of the texture's last allocation; 0 so the first frame allocates.
    unsigned allocatedScale = 0;
    unsigned cellSize = 0;
    unsigned columns = 0;
    unsigned rows = 0;
    std::vector<lmSpriteBufferPageInfo> cells;
    lmSpriteBufferPageInfo* leastRecentlyUsed = nullptr;
    lmSpriteBufferPageInfo* mostRecentlyUsed = nullptr;
    std::map<uint32_t, lmSpriteBufferPageInfo*> pageMap;
    Recent recentPages[kRecentSlots];
    uint32_t mapGeneration = 1;
    std::string name;
    // Half-size scratch for cell columns beyond the manager's shared ones.
    lmBitmap ownScratch;
};
