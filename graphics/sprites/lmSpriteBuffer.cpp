/*
 * Keeps sprite-set pages in the cells of one texture, found by key in a page map and reused from
 * the cold end of a linked use list. A cell's age steers its life: -1 is empty, 0 filled and
 * waiting for upload, 1 used or uploaded this frame, and higher values idle. In each frame
 * UpdatePriorities ages the cells, page requests then fill some, and UpdateTexture uploads those
 * of age 0. Code that removes entries from the page map must call ForgetRecentPages, or a recent
 * slot could answer with a cell that now holds another page.
 */
#include "graphics/sprites/lmSpriteBuffer.h"

#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <algorithm>
#include <climits>

namespace {
// Cell coordinates are 8-bit: a larger texture leaves its extra area unused.
const unsigned kMaxCellsPerSide = 255;
}

lmSpriteBuffer::lmSpriteBuffer(const std::string& bufferName, lmSpriteManager* owner, unsigned cell, unsigned w,
                               unsigned h)
    : manager(owner), name(bufferName)
{
    Initialise(cell, w, h);
}

lmSpriteBuffer::~lmSpriteBuffer() = default;

void lmSpriteBuffer::Initialise(unsigned cell, unsigned w, unsigned h)
{
    width = w;
    height = h;
    cellSize = cell;
    allocatedScale = 0;
    if (manager) {
        texture = manager->CreateSpriteBufferTexture(w, h);
        if (texture)
            textureId = manager->AddTexture(texture->GetTexture());
    }
    // A cell size of 0 gives no cells, so the loop below never divides by zero columns. A 1024 by
    // 512 texture with cells of 128 gives 8 columns and 4 rows.
    columns = cellSize ? std::min(width / cellSize, kMaxCellsPerSide) : 0;
    rows = cellSize ? std::min(height / cellSize, kMaxCellsPerSide) : 0;
    cells.clear();
    // The use list and the page map hold raw pointers into this vector, so it must not be resized
    // without rebuilding both.
    cells.resize(size_t(columns) * rows);
    pageMap.clear();
    ForgetRecentPages();
    for (size_t i = 0; i < cells.size(); ++i) {
        lmSpriteBufferPageInfo& c = cells[i];
        // With 8 columns, cell 10 lies at column 2, row 1.
        c.cellX = uint8_t(i % columns);
        c.cellY = uint8_t(i / columns);
        c.previous = i > 0 ? &cells[i - 1] : nullptr;
        c.next = i + 1 < cells.size() ? &cells[i + 1] : nullptr;
    }
    leastRecentlyUsed = cells.empty() ? nullptr : &cells.front();
    mostRecentlyUsed = cells.empty() ? nullptr : &cells.back();
}

// The key is the set index shifted up by 16 bits with the page below it: set 3, page 5 is 0x30005.
// The set must not be null; RequirePage checks that.
lmSpriteBufferPageInfo* lmSpriteBuffer::RequirePageFromMap(uint32_t key, uint32_t page, lmSpriteSet* set)
{
    auto hit = pageMap.find(key);
    if (hit != pageMap.end()) {
        lmSpriteBufferPageInfo* cell = hit->second;
        // Age 0 is left alone because the cell still waits for its upload; raising it to 1 would
        // make UpdateTexture skip it.
        if (cell->age >= 1)
            cell->age = 1;
        MoveToMostRecentlyUsed(cell);
        Remember(key, cell);
        return cell;
    }
    lmSpriteBufferPageInfo* cell = leastRecentlyUsed;
    // Ages 0 and 1 mean every cell is taken this frame (empty is -1, the largest unsigned).
    if (!cell || uint32_t(cell->age) <= 1u)
        return nullptr;
    MoveToMostRecentlyUsed(cell);
    const lmSpriteSetPage* source = set->GetPage(page);
    if (!source || source->compressed.empty())
        return nullptr;
    if (!cell->IsEmpty()) {
        auto old = pageMap.find(cell->GetKey());
        // The old key goes only if it still leads to this cell, so a mapping to another cell
        // survives.
        if (old != pageMap.end() && old->second == cell) {
            pageMap.erase(old);
            ForgetRecentPages();
        }
    }
    // Marks the cell for the next UpdateTexture and keeps it from being taken again this frame.
    cell->age = 0;
    cell->setIndex = int32_t(set->GetIndex());
    cell->pageIndex = int32_t(page);
    source->CopyToBitmap(cell->bitmap);
    cell->virtualPageX = int16_t(set->GetVirtualOffsetX() + source->x);
    cell->virtualPageY = int16_t(set->GetVirtualOffsetY() + source->y);
    pageMap[key] = cell;
    Remember(key, cell);
    return cell;
}

uint32_t lmSpriteBuffer::AddPageRequired(lmSpriteSub piece, lmSpriteSet* set, lmSpriteBufferPageInfo** cellOut)
{
    lmSpriteBufferPageInfo* cell = RequirePage(piece.page, set);
    if (cellOut)
        *cellOut = cell;
    return cell ? cell->GetKey() : 0;
}

uint32_t lmSpriteBuffer::AddPagesRequired(const lmSpriteSub* pieces, unsigned count, lmSpriteSet* set)
{
    for (unsigned i = 0; i < count; ++i)
        RequirePage(pieces[i].page, set);
    // The result is a constant; pages that found no cell are not reported.
    return 1;
}

const lmSpriteBufferPageInfo* lmSpriteBuffer::FindPage(uint32_t key) const
{
    auto it = pageMap.find(key);
    return it == pageMap.end() ? nullptr : it->second;
}

void lmSpriteBuffer::EmptyAll()
{
    for (lmSpriteBufferPageInfo& cell : cells)
        cell.MakeEmpty();
    pageMap.clear();
    ForgetRecentPages();
}

void lmSpriteBuffer::UpdatePriorities()
{
    // Allocating at a new scale replaces the texture's storage, so the cells are emptied and their
    // pages must be requested, filled and uploaded again.
    if (scale != allocatedScale) {
        allocatedScale = scale;
        if (texture)
            texture->Allocate(scale);
        EmptyAll();
    }
    pageMap.clear();
    ForgetRecentPages();
    for (lmSpriteBufferPageInfo& cell : cells) {
        if (cell.IsEmpty())
            continue;
        // A cell used last frame goes from 1 to 2 and may be taken again. Age 0 stays until the
        // upload is done, and the upper limit prevents signed overflow.
        if (cell.age >= 1 && cell.age < INT_MAX)
            ++cell.age;
        pageMap[cell.GetKey()] = &cell;
    }
}

lmBitmap* lmSpriteBuffer::HalfSizeScratch(unsigned column)
{
    const unsigned half = lmSpriteSetPage::kPageSize / 2;
    lmBitmap* shared = manager ? manager->GetHalfSizeScratch(column) : nullptr;
    if (shared)
        return shared;
    // Columns beyond the manager's scratch bitmaps share one of the buffer's own.
    if (ownScratch.GetWidth() != half || !ownScratch.GetData())
        ownScratch.Allocate(half, half);
    return ownScratch.GetData() ? &ownScratch : nullptr;
}

void lmSpriteBuffer::UpdateTexture()
{
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < columns; ++x) {
            lmSpriteBufferPageInfo& cell = cells[size_t(y) * columns + x];
            if (cell.age != 0)
                continue;
            if (texture && scale == 2) {
                lmBitmap* half = HalfSizeScratch(x);
                // Halving needs a source at least twice as large as the scratch bitmap in both
                // directions.
                const bool fits = half && cell.bitmap.GetWidth() >= 2 * half->GetWidth() &&
                                  cell.bitmap.GetHeight() >= 2 * half->GetHeight();
                if (fits) {
                    half->CopyHalfSize(cell.bitmap);
                    // Positions shrink with the texture: column 3 with cells of 128 goes to 192
                    // instead of 384, while GetCellUvOffset keeps full-size coordinates.
                    texture->UpdateRect((cellSize * cell.cellX) / 2, (cellSize * cell.cellY) / 2, *half);
                }
            } else if (texture) {
                texture->UpdateRect(cellSize * cell.cellX, cellSize * cell.cellY, cell.bitmap);
            }
            // Done without a texture too; a cell left at 0 would never age and so never become
            // free for another page.
            cell.age = 1;
        }
    }
}

void lmSpriteBuffer::Clear()
{
    EmptyAll();
}

void lmSpriteBuffer::ClearSpriteSet(const lmSpriteSet* set)
{
    if (!set)
        return;
    for (lmSpriteBufferPageInfo& cell : cells) {
        // Cells are matched by set index, so call this while the set still has the index its pages
        // were filled under.
        if (cell.IsEmpty() || uint32_t(cell.setIndex) != set->GetIndex())
            continue;
        auto it = pageMap.find(cell.GetKey());
        if (it != pageMap.end() && it->second == &cell) {
            pageMap.erase(it);
            ForgetRecentPages();
        }
        cell.MakeEmpty();
    }
}

void lmSpriteBuffer::ClearPage(uint32_t pageIndex, const lmSpriteSetPage* page, const lmSpriteSet* set)
{
    if (!page || !set)
        return;
    for (lmSpriteBufferPageInfo& cell : cells) {
        if (cell.IsEmpty() || uint32_t(cell.setIndex) != set->GetIndex() || uint32_t(cell.pageIndex) != pageIndex)
            continue;
        // The cell is not emptied: it keeps its key and place, takes the page's current pixels and
        // is uploaded again by the next UpdateTexture.
        cell.age = 0;
        page->CopyToBitmap(cell.bitmap);
    }
}

void lmSpriteBuffer::UpdateSize(unsigned newScale)
{
    // Other values are ignored, as UpdateTexture handles only full and half size.
    if (newScale == 1 || newScale == 2)
        scale = newScale;
}
