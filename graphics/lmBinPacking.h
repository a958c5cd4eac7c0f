#pragma once
// Rectangle packer: places rectangles with a guillotine tree and searches a
// fixed lattice of enclosing sizes for the best result. Used by the sprite-set
// builder and the virtual texture space. A short-lived local object.
#include "core/lmRectangle.h"
#include "graphics/lmBinPackingNode.h"

class lmBinPacking {
public:
    lmBinPacking() = default;
    ~lmBinPacking() { Destroy(); }
    lmBinPacking(const lmBinPacking&) = delete;
    lmBinPacking& operator=(const lmBinPacking&) = delete;

    // A fresh leaf from the free list (or a new allocation), put on the used list.
    lmBinPackingNode* GetFreeNode();
    // Moves every used node back onto the free list at once.
    void ResetFreeList();
    void Destroy();

    // Only the sizes of `in` matter. Returns the enclosing area chosen, or 0
    // (and `out` untouched) when no tried size holds every rectangle.
    unsigned PackLeastArea(unsigned count, const lmRectangle<int>* in, lmRectangle<int>* out, unsigned maxSide,
                           unsigned alignment, bool flag);
    // Sizes on a grid of n x n cells of side c; returns the number of grid
    // cells the chosen packing covers, 0 when none fits.
    unsigned PackLeastSquares(unsigned count, const lmRectangle<int>* in, lmRectangle<int>* out, unsigned cellSize,
                              unsigned gridSize, bool flag);

private:
    // Packs every rectangle of in into a fresh sideW x sideH bin (aligned to
    // alignment when it is not 0); false as soon as one does not fit.
    bool PlaceAll(unsigned sideW, unsigned sideH, unsigned count, const lmRectangle<int>* in,
                  lmRectangle<int>* placed, unsigned alignment, bool flag);
    void AllocatePool(unsigned count);
    bool OwnsNode(const lmBinPackingNode* node) const;

    lmBinPackingNode* nodes = nullptr;
    unsigned nodeCount = 0;
    lmBinPackingNode* freeList = nullptr;
    lmBinPackingNode* usedHead = nullptr;
    lmBinPackingNode* usedTail = nullptr;
};
