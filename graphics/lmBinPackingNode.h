#pragma once
// One node of the packer's guillotine tree: a leaf is a free or used area, a
// split node has two children that cover it.
class lmBinPacking;

class lmBinPackingNode {
public:
    lmBinPackingNode() = default;
    lmBinPackingNode(int x, int y, int width, int height)
        : top(y), left(x), bottom(y + height), right(x + width) {}

    // Guillotine placement of a w x h rectangle; the used leaf or null.
    lmBinPackingNode* Insert(unsigned w, unsigned h, lmBinPacking* packer);
    // As Insert, but moves the rectangle to the next multiple of `alignment`
    // on an axis where that makes it straddle fewer grid cells (or always for
    // rectangles wider than a cell when `flag` is set).
    lmBinPackingNode* InsertAligned(unsigned w, unsigned h, lmBinPacking* packer, unsigned alignment, bool flag);

    lmBinPackingNode* next = nullptr;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    lmBinPackingNode* child[2] = {nullptr, nullptr};
    unsigned char used = 0;

private:
    bool Split(lmBinPacking* packer);
};
