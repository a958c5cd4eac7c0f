/*
 * Packs rectangles into a binary tree of free areas and searches for the sheet size that suits
 * them best. Both Pack functions try a lattice of widths and heights, have PlaceAll build a fresh
 * tree for each size, and keep the cheapest placement: by sheet area in one, by touched grid cells
 * in the other. Tree nodes come from a pool set up per call, return to the free list between
 * trials and are released by Destroy at the end. Rectangles are placed in input order, so the
 * result depends on that order.
 */
#include "graphics/lmBinPacking.h"

#include <vector>

namespace {

// Sides of the size lattice: 1 at step 0, `maxSide` at the last step, in even
// steps; single precision on purpose, the lattice depends on its rounding.
unsigned LatticeSide(unsigned k, float step, unsigned maxSide)
{
    const float kk = float(k) * step;
    // With maxSide 1024 and step 0.03125, k = 1 gives 32 + 0.96875, cut to 32, and k = 16 gives
    // 512 + 0.5, cut to 512.
    return unsigned(kk * float(maxSide) + (1.0f - kk));
}

bool IsDegenerate(const lmRectangle<int>& r)
{
    return r.right - r.left <= 0 || r.bottom - r.top <= 0;
}

void ResetLeaf(lmBinPackingNode* node, int top, int left, int bottom, int right)
{
    node->top = top;
    node->left = left;
    node->bottom = bottom;
    node->right = right;
    node->child[0] = nullptr;
    node->child[1] = nullptr;
    node->used = 0;
}

} // namespace

bool lmBinPackingNode::Split(lmBinPacking* packer)
{
    // The children arrive with empty bounds. The caller must give them their areas before
    // descending into them.
    child[0] = packer->GetFreeNode();
    child[1] = packer->GetFreeNode();
    return child[0] && child[1];
}

lmBinPackingNode* lmBinPackingNode::Insert(unsigned w, unsigned h, lmBinPacking* packer)
{
    // Children are set in pairs, so testing the first is enough. A split node takes nothing
    // itself, as its area belongs to its children.
    if (child[0]) {
        if (lmBinPackingNode* placed = child[0]->Insert(w, h, packer))
            return placed;
        return child[1]->Insert(w, h, packer);
    }
    const unsigned width = unsigned(right - left), height = unsigned(bottom - top);
    if (used || width < w || height < h)
        return nullptr;
    if (width == w && height == h) {
        used = 1;
        return this;
    }
    Split(packer);
    const unsigned dw = width - w, dh = height - h;
    // The cut runs across the axis with more spare room. Placing 30 x 20 in 100 x 50 leaves 70 and
    // 30 spare, so the children are 30 x 50 and 70 x 50, and the next call cuts the first into 30
    // x 20 and 30 x 30.
    if (dw > dh) {
        ResetLeaf(child[0], top, left, bottom, left + int(w));
        ResetLeaf(child[1], top, left + int(w), bottom, right);
    } else {
        ResetLeaf(child[0], top, left, top + int(h), right);
        ResetLeaf(child[1], top + int(h), left, bottom, right);
    }
    // The first child already matches in one direction, so it fits exactly now or after one more
    // split.
    return child[0]->Insert(w, h, packer);
}

lmBinPackingNode* lmBinPackingNode::InsertAligned(unsigned w, unsigned h, lmBinPacking* packer, unsigned alignment,
                                                  bool flag)
{
    if (child[0]) {
        if (lmBinPackingNode* placed = child[0]->InsertAligned(w, h, packer, alignment, flag))
            return placed;
        return child[1]->InsertAligned(w, h, packer, alignment, flag);
    }
    if (used)
        return nullptr;
    const unsigned a = alignment ? alignment : 1;
    const unsigned L = unsigned(left), T = unsigned(top);
    // The distance to the next multiple of the alignment, 0 when already on one: left 70 with
    // alignment 64 gives (64 - 6) % 64 = 58.
    const unsigned padX = (a - L % a) % a, padY = (a - T % a) % a;
    // Cells touched from the present position, against those touched after padding. With alignment
    // 64, left 70 and width 64, the rectangle covers 70 to 133 and touches 2 cells; moved to 128
    // it touches 1.
    const unsigned spanX = (L + w - 1) / a - L / a + 1;
    const unsigned spanXPadded = (L + padX + w - 1) / a - (L + padX) / a + 1;
    const unsigned spanY = (T + h - 1) / a - T / a + 1;
    const unsigned spanYPadded = (T + padY + h - 1) / a - (T + padY) / a + 1;
    // Padding costs room, so a rectangle moves only when that saves a cell, or when the flag asks
    // for it and the rectangle is larger than one cell on that axis.
    const bool moveX = padX != 0 && (spanXPadded < spanX || (flag && w > a));
    const bool moveY = padY != 0 && (spanYPadded < spanY || (flag && h > a));
    if (!moveX && !moveY)
        return Insert(w, h, packer);
    const unsigned px = moveX ? padX : 0, py = moveY ? padY : 0;
    // Without room for the padding this leaf refuses the rectangle instead of placing it
    // unaligned, and the search goes on in the other branches.
    if (unsigned(right - left) < w + px || unsigned(bottom - top) < h + py)
        return nullptr;
    Split(packer);
    // The padding becomes a free leaf that later rectangles may use. If both axes need padding,
    // only the larger one is cut here; the recursive call finds that axis aligned and cuts the
    // other.
    if (px > py) {
        ResetLeaf(child[0], top, left, bottom, left + int(px));
        ResetLeaf(child[1], top, left + int(px), bottom, right);
    } else {
        ResetLeaf(child[0], top, left, top + int(py), right);
        ResetLeaf(child[1], top + int(py), left, bottom, right);
    }
    return child[1]->InsertAligned(w, h, packer, alignment, flag);
}

lmBinPackingNode* lmBinPacking::GetFreeNode()
{
    lmBinPackingNode* node = freeList;
    if (node)
        freeList = node->next;
    else
        node = new lmBinPackingNode();
    // This leaves the next pointer alone, and the free list has already moved past the node, so
    // the pointer can now link it into the used list.
    ResetLeaf(node, 0, 0, 0, 0);
    node->next = usedHead;
    usedHead = node;
    if (!usedTail)
        usedTail = node;
    return node;
}

void lmBinPacking::ResetFreeList()
{
    if (usedHead) {
        // The first node taken is still the tail, so the whole used list is spliced back in one
        // step without a walk.
        usedTail->next = freeList;
        freeList = usedHead;
    }
    usedHead = nullptr;
    usedTail = nullptr;
}

bool lmBinPacking::OwnsNode(const lmBinPackingNode* node) const
{
    return nodes && node >= nodes && node < nodes + nodeCount;
}

void lmBinPacking::Destroy()
{
    // Used nodes go back first, so that one walk over the free list meets them all. Only nodes
    // allocated outside the pool array are deleted singly; the array goes as a whole.
    ResetFreeList();
    for (lmBinPackingNode* node = freeList; node;) {
        lmBinPackingNode* next = node->next;
        if (!OwnsNode(node))
            delete node;
        node = next;
    }
    freeList = nullptr;
    delete[] nodes;
    nodes = nullptr;
    nodeCount = 0;
}

void lmBinPacking::AllocatePool(unsigned count)
{
    Destroy();
    nodeCount = count;
    nodes = count ? new lmBinPackingNode[count] : nullptr;
    for (unsigned i = 0; i < count; ++i)
        nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
    freeList = nodes;
}

bool lmBinPacking::PlaceAll(unsigned sideW, unsigned sideH, unsigned count, const lmRectangle<int>* in,
                            lmRectangle<int>* placed, unsigned alignment, bool flag)
{
    ResetFreeList();
    lmBinPackingNode* root = GetFreeNode();
    root->bottom = int(sideH);
    root->right = int(sideW);
    for (unsigned r = 0; r < count; ++r) {
        if (IsDegenerate(in[r])) {
            // An empty rectangle gets a 1 x 1 placeholder and takes no room in the tree, so it may
            // overlap a real one. It keeps the output indices in step with the input.
            placed[r] = lmRectangle<int>(0, 0, 1, 1);
            continue;
        }
        const unsigned w = unsigned(in[r].right - in[r].left), h = unsigned(in[r].bottom - in[r].top);
        lmBinPackingNode* leaf =
            alignment ? root->InsertAligned(w, h, this, alignment, flag) : root->Insert(w, h, this);
        // One misfit rejects the whole size and leaves the output partly filled, which is why
        // callers pass a scratch array.
        if (!leaf)
            return false;
        placed[r] = lmRectangle<int>(leaf->top, leaf->left, leaf->bottom, leaf->right);
    }
    return true;
}

unsigned lmBinPacking::PackLeastArea(unsigned count, const lmRectangle<int>* in, lmRectangle<int>* out,
                                     unsigned maxSide, unsigned alignment, bool flag)
{
    // An unaligned rectangle needs at most two splits, so four nodes. The root and any padding
    // splits may go past the pool, and GetFreeNode then allocates singly.
    AllocatePool(4 * count);
    std::vector<lmRectangle<int>> trial(count);
    unsigned best = 0;
    bool found = false;
    for (unsigned j = 0; j <= 32; ++j) {
        const unsigned sideW = LatticeSide(j, 0.03125f, maxSide);
        for (unsigned i = 0; i <= 32; ++i) {
            const unsigned sideH = LatticeSide(i, 0.03125f, maxSide);
            if (!PlaceAll(sideW, sideH, count, in, trial.data(), alignment, flag))
                continue;
            const unsigned area = sideW * sideH;
            // Of equal areas the first tried stays, and width is the outer loop: 32 x 64 is kept
            // over 64 x 32.
            if (!found || area < best) {
                found = true;
                best = area;
                for (unsigned r = 0; r < count; ++r)
                    out[r] = trial[r];
            }
        }
    }
    Destroy();
    return found ? best : 0;
}

unsigned lmBinPacking::PackLeastSquares(unsigned count, const lmRectangle<int>* in, lmRectangle<int>* out,
                                        unsigned cellSize, unsigned gridSize, bool flag)
{
    if (cellSize == 0 || gridSize == 0)
        return 0;
    AllocatePool(4 * count + 1);
    std::vector<lmRectangle<int>> trial(count);
    std::vector<bool> covered;
    unsigned best = 0;
    bool found = false;
    for (unsigned j = 0; j <= 8; ++j) {
        const unsigned sideW = cellSize * LatticeSide(j, 0.125f, gridSize);
        for (unsigned i = 0; i <= 8; ++i) {
            const unsigned sideH = cellSize * LatticeSide(i, 0.125f, gridSize);
            // Alignment 0 makes PlaceAll use the plain insert, so the flag alone decides whether
            // rectangles are moved to cell edges.
            if (!PlaceAll(sideW, sideH, count, in, trial.data(), flag ? cellSize : 0, false))
                continue;
            // Distinct grid cells touched by the placed (non-degenerate) rectangles.
            covered.assign(size_t(gridSize) * gridSize, false);
            unsigned cells = 0;
            for (unsigned r = 0; r < count; ++r) {
                if (IsDegenerate(in[r]))
                    continue;
                const lmRectangle<int>& p = trial[r];
                // Bottom and right are exclusive, hence the - 1: with cells of 64, a rectangle
                // from 0 to 64 touches cell 0 only.
                for (unsigned cy = unsigned(p.top) / cellSize; cy <= unsigned(p.bottom - 1) / cellSize && cy < gridSize; ++cy)
                    for (unsigned cx = unsigned(p.left) / cellSize;
                         cx <= unsigned(p.right - 1) / cellSize && cx < gridSize; ++cx) {
                        if (!covered[size_t(cy) * gridSize + cx]) {
                            covered[size_t(cy) * gridSize + cx] = true;
                            ++cells;
                        }
                    }
            }
            // The sheet's size is no part of the cost: a larger sheet wins if its rectangles touch
            // fewer cells.
            if (!found || cells < best) {
                found = true;
                best = cells;
                for (unsigned r = 0; r < count; ++r)
                    out[r] = trial[r];
            }
        }
    }
    Destroy();
    // When no size fits, the result is 0 and the output array is left as it was.
    return found ? best : 0;
}
