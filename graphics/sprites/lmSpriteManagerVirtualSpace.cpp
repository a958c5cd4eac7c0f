// The virtual texture space: one square of 512 x 512 pages in which every
// indexed sprite set gets its own place, recorded in the set and its sprites.
#include "graphics/sprites/lmSpriteManager.h"

#include "core/HackCout.h"
#include "graphics/lmBinPacking.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <vector>

namespace {
const unsigned kSpaceSide = 512;
const int kLimit = 511;
const char* const kOversize = "FUUUUUUUUUUUUUUUUUUUUUUUUUUUCK\n";
}

// Gives each named set a rectangle of pages, packs the rectangles and writes the resulting corner
// into the set and its sprites. Unloaded sets and the error set aren't in setIndex, so they take
// no part. list, in and out run in step: entry i of each belongs to the same set.
void lmSpriteManager::BuildVirtualSpace()
{
    lmDbg << "Building virtual space\n";
    if (setIndex.empty())
        return;

    std::vector<lmSpriteSet*> list;
    std::vector<lmRectangle<int>> in, out;
    uint64_t totalPages = 0;
    for (const auto& entry : setIndex) {
        lmSpriteSet* set = sets[entry.second];
        // Bounds are the highest row and column in use, not counts. A highest column of 3 gives
        // right = 7 and a width of 7 - 2 = 5: four columns and the spare one.
        const lmRectangle<int> bounds = set->GetPageBounds();
        // The page grid plus one spare column and row that keep the sets apart.
        const lmRectangle<int> r(2, 2, bounds.bottom + 4, bounds.right + 4);
        if (r.GetWidth() > kLimit || r.GetHeight() > kLimit || r.top > kLimit || r.left > kLimit ||
            r.bottom > kLimit || r.right > kLimit)
            lmDbg << kOversize << " [ " << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << " ]\n";
        totalPages += set->GetPageCount();
        list.push_back(set);
        in.push_back(r);
    }
    lmDbg << "Total pages: " << totalPages << "\n";

    out.assign(in.size(), lmRectangle<int>(0, 0, 0, 0));
    lmBinPacking packer;
    packer.PackLeastArea(unsigned(in.size()), in.data(), out.data(), kSpaceSide, 0, false);

    for (size_t i = 0; i < list.size(); ++i) {
        const lmRectangle<int>& r = out[i];
        lmSpriteSet* set = list[i];
        set->SetVirtualTextureOffset(uint16_t(r.left), uint16_t(r.top));
        const int tests = (r.GetWidth() > kLimit) + (r.GetHeight() > kLimit) + (r.left > kLimit) + (r.top > kLimit) +
                          (r.bottom > kLimit) + (r.right > kLimit);
        for (uint32_t s = 0; s < set->GetSpriteCount(); ++s) {
            for (int t = 0; t < tests; ++t)
                lmDbg << kOversize;
            set->GetSprite(s)->SetVirtualTextureOffset(uint16_t(r.left), uint16_t(r.top));
        }
    }

    lmDbg << "Clearing sprite buffers\n";
    // Cells carry virtual page positions, which the new layout may have moved, so nothing cached
    // before it may remain.
    ClearSpriteBuffers();
    editorSet = GetSpriteSet("editor");
    if (editorSet)
        FillThumbnailSlots();
}

void lmSpriteManager::FillThumbnailSlots()
{
    // Frame n of this one sprite serves slot n; without the sprite the 16 records are left blank.
    const lmSprite* icon = editorSet->GetSpriteByName("dummy_icon");
    for (uint32_t slot = 0; slot < kThumbnailSlots; ++slot) {
        lmSpriteThumbnailSlot& record = thumbnails[slot];
        // Reset first, so a slot without a frame keeps nothing of the previous layout.
        record = lmSpriteThumbnailSlot();
        const lmSpriteFrame* frame = icon ? icon->GetFrame(slot, 0) : nullptr;
        if (!frame)
            continue;
        // Never past the sprite's piece array, whatever the frame claims.
        for (uint32_t i = 0; i < lmSpriteThumbnailSlot::kEntries; ++i) {
            // Added in 64 bits: a firstPiece near the 32-bit limit would otherwise wrap round to a
            // low, valid-looking index.
            const uint64_t piece = uint64_t(frame->firstPiece) + i;
            if (piece >= icon->GetPieceCount())
                break;
            record.pieces[i] = icon->GetSpriteSub(uint32_t(piece));
            record.pages[i] = record.pieces[i].page;
            record.count = i + 1;
        }
    }
}
