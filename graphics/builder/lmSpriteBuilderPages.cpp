// Packing the frames of each sprite, then the sprites into one sheet, and
// cutting the sheet into 102 x 102 bordered pages with tile and filth bleed.
#include "graphics/builder/lmSpriteBuilder.h"

#include "core/HackCout.h"
#include "graphics/lmBinPacking.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <algorithm>
#include <cmath>

namespace {

struct lmOffset {
    int x, y;
};

// Diagonal copies come first, so the straight ones land later where both reach the same border
// pixel.
const lmOffset kFaceBleed[] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
const lmOffset kRight[] = {{1, 0}};
const lmOffset kLeft[] = {{-1, 0}};
const lmOffset kAlong[] = {{1, 0}, {-1, 0}};
const lmOffset kDown[] = {{0, 1}};
const lmOffset kUp[] = {{0, -1}};
const lmOffset kAcross[] = {{0, -1}, {0, 1}};

// The one-pixel copies made before a frame's own copy, by kind and index.
void BleedOffsets(uint32_t kind, uint32_t index, const lmOffset*& offsets, unsigned& count)
{
    // Kinds without bleed leave with a count of 0, so the caller's loop makes no extra copies.
    offsets = nullptr;
    count = 0;
    auto use = [&](const lmOffset* o, unsigned n) { offsets = o; count = n; };
    if (kind == LM_SPRITE_ELEMENT_TILE || kind == LM_SPRITE_ELEMENT_TILE_ALT) {
        // FindTiles numbers 30 frames per palette in one run, so index 45 is frame 15 of the
        // second sheet. Frames 0 to 14 bleed all round; the rest are strips that bleed along their
        // length, and the end frames only towards their neighbour.
        const uint32_t i = index % 30;
        if (i < 15)
            use(kFaceBleed, 8);
        else if (i == 15 || i == 20)
            use(kRight, 1);
        else if (i == 19 || i == 24)
            use(kLeft, 1);
        else if (i < 25)
            use(kAlong, 2);
        else if (i == 25)
            use(kDown, 1);
        else if (i == 29)
            use(kUp, 1);
        else
            use(kAcross, 2);
    } else if (kind == LM_SPRITE_ELEMENT_FILTH) {
        // Seven frames form one strip: the first bleeds right, the last left, those between both
        // ways.
        const uint32_t i = index % 7;
        if (i == 0)
            use(kRight, 1);
        else if (i == 6)
            use(kLeft, 1);
        else
            use(kAlong, 2);
    }
}

// Piece edges are measured inside the page content, so a border column at -1 becomes 0 and one at
// 101 becomes 100. The 100 must match the page content size.
uint8_t ClampCell(int v)
{
    return uint8_t(std::max(0, std::min(100, v)));
}

} // namespace

// Places the trimmed frames relative to the sprite's own corner; PackSprites later places the
// whole extent in the sheet. No frames, or a failed packing, gives an empty extent.
lmRectangle<int> lmSpriteBuilder::PackFrames(lmSpriteSetBuildElement& element)
{
    const size_t count = element.frames.size();
    if (count == 0)
        return lmRectangle<int>();
    std::vector<lmRectangle<int>> in(count), out(count);
    uint32_t area = 0;
    int longest = 0;
    for (size_t i = 0; i < count; ++i) {
        in[i] = element.frames[i].trim;
        area += uint32_t(in[i].GetWidth()) * uint32_t(in[i].GetHeight());
        longest = std::max({longest, in[i].GetWidth(), in[i].GetHeight()});
    }
    // Ten frames of 40 x 30 have area 12000, root 109, so the limit is 327. The longest side
    // matters for thin frames: one of 200 x 10 gets 400, where the area alone would give 132.
    const unsigned maxSide = std::max(2u * unsigned(longest), 3u * unsigned(std::sqrt(float(area))));
    lmBinPacking packer;
    if (packer.PackLeastArea(unsigned(count), in.data(), out.data(), maxSide, kPageContentSize, false) == 0)
        return lmRectangle<int>();
    lmRectangle<int> extent;
    for (size_t i = 0; i < count; ++i) {
        element.frames[i].packed = out[i];
        extent.bottom = std::max(extent.bottom, out[i].bottom);
        extent.right = std::max(extent.right, out[i].right);
    }
    return extent;
}

void lmSpriteBuilder::PackSprites()
{
    const size_t count = buildList.size();
    if (count == 0)
        return;
    std::vector<lmRectangle<int>> in(count), out(count);
    uint32_t area = 0;
    for (size_t i = 0; i < count; ++i) {
        in[i] = buildList[i].packExtent;
        area += uint32_t(in[i].GetWidth()) * uint32_t(in[i].GetHeight());
    }
    const unsigned maxSide = 3u * unsigned(std::sqrt(float(area)));
    lmBinPacking packer;
    const bool packed = packer.PackLeastArea(unsigned(count), in.data(), out.data(), maxSide, kPageContentSize, true) != 0;
    // A limit of 0 means that the sprites have no area, for example when no source was found; that
    // is no failure, and the build goes on with an empty sheet.
    if (!packed && maxSide != 0) {
        lmDbg << "Sprite set \"" << name << "\": the sprites could not be packed\n";
        return;
    }
    sheetExtent = lmRectangle<int>();
    for (size_t i = 0; i < count; ++i) {
        buildList[i].placement = out[i];
        sheetExtent.bottom = std::max(sheetExtent.bottom, out[i].bottom);
        sheetExtent.right = std::max(sheetExtent.right, out[i].right);
    }
}

void lmSpriteBuilder::GeneratePages()
{
    const int cellSize = pageContentSize;
    // This build's pages go after those the set holds already (a font build
    // appends to the stored "fonts" set), so pieces name them by set index.
    pages.clear();
    pageBase = spriteSet ? spriteSet->GetPageCount() : 0;
    // An extent of 250 gives 3 columns, and so does 200; the spare cell costs no page, since pages
    // are made when a frame first touches them.
    const unsigned columns = unsigned(sheetExtent.right) / unsigned(cellSize) + 1;
    const unsigned rows = unsigned(sheetExtent.bottom) / unsigned(cellSize) + 1;
    // Page columns and rows are stored in one byte each, page indices in 16 bits.
    if (columns > 256 || rows > 256 || size_t(pageBase) + size_t(columns) * rows > 65536) {
        lmDbg << "Sprite set \"" << name << "\" is too large to page\n";
        return;
    }
    const size_t cells = size_t(columns) * rows;
    pages.reserve(cells);
    // Holds 0 for a cell without a page, otherwise the page's position in pages plus 1.
    std::vector<uint32_t> cellMap(cells, 0);
    if (cells == 0 || buildList.empty())
        return;
    // Page numbers count this build's pages from 1; the set keeps the pages
    // it already holds in front of them.
    uint32_t nextPage = 1;
    lmBitmap bitmap;
    for (lmSpriteSetBuildElement& element : buildList) {
        // Counted afresh here, because UpdateSpriteSet sizes the sprite's piece array from it.
        element.pieceCount = 0;
        for (lmSpriteSetFrameElement& frame : element.frames) {
            frame.pieces.clear();
            const int left = element.placement.left + frame.packed.left;
            const int right = element.placement.left + frame.packed.right;
            const int top = element.placement.top + frame.packed.top;
            const int bottom = element.placement.top + frame.packed.bottom;
            const lmOffset* bleed;
            unsigned bleedCount;
            BleedOffsets(element.kind, frame.frameIndex, bleed, bleedCount);
            // A frame from 150 to 230 touches columns 1 and 2; one ending at 200 stays in column
            // 1. Without the right > left test an empty frame at 0 would still enter column 0, as
            // -1 / 100 is 0.
            for (int c = left / cellSize; right > left && c <= (right - 1) / cellSize; ++c) {
                for (int r = top / cellSize; bottom > top && r <= (bottom - 1) / cellSize; ++r) {
                    if (c < 0 || r < 0 || unsigned(c) >= columns || unsigned(r) >= rows)
                        continue;
                    // Clips the frame to the cell plus its border. For 150 to 230, column 1 gets
                    // 150 to 201 and column 2 gets 199 to 230.
                    const int x0 = std::max(left, c * cellSize - pageBorder);
                    const int x1 = std::min(right, c * cellSize + cellSize + pageBorder);
                    const int y0 = std::max(top, r * cellSize - pageBorder);
                    const int y1 = std::min(bottom, r * cellSize + cellSize + pageBorder);
                    if (x1 <= x0 || y1 <= y0)
                        continue;
                    uint32_t& entry = cellMap[size_t(r) * columns + size_t(c)];
                    if (entry == 0) {
                        lmSpriteSetPage page;
                        page.x = uint32_t(c);
                        page.y = uint32_t(r);
                        pages.push_back(std::move(page));
                        entry = nextPage++;
                    }
                    // Taken after the push_back above, which could otherwise leave the reference
                    // dangling.
                    lmSpriteSetPage& page = pages[entry - 1];
                    page.CopyToBitmap(bitmap);
                    // The frame's corner in page pixels, border included: for left 150 it is 51 in
                    // column 1 and -49 in column 2, where the part left of the page is cut off.
                    const int dx = left - (c * cellSize - pageBorder);
                    const int dy = top - (r * cellSize - pageBorder);
                    for (unsigned b = 0; b < bleedCount; ++b)
                        bitmap.CopyRect(frame.bitmap, frame.trim, dx + bleed[b].x, dy + bleed[b].y);
                    // The frame itself goes last, so its own pixels cover the shifted copies.
                    bitmap.CopyRect(frame.bitmap, frame.trim, dx, dy);
                    page.CopyFromBitmap(bitmap);

                    lmSpriteSub piece;
                    piece.page = uint16_t(pageBase + entry - 1);
                    // In the example the pieces span 50 to 100 and 0 to 30, together the frame's
                    // 80 pixels with no overlap.
                    piece.left = ClampCell(x0 - c * cellSize);
                    piece.top = ClampCell(y0 - r * cellSize);
                    piece.right = ClampCell(x1 - c * cellSize);
                    piece.bottom = ClampCell(y1 - r * cellSize);
                    // Added to a cell coordinate, this gives the position relative to the origin.
                    // With trim.left 10 and originX 24 the two pieces get -64 and 36: the first
                    // runs from 50 - 64 = -14 to 100 - 64 = 36, where the second starts.
                    piece.x = int16_t(1 + frame.trim.left - frame.originX - dx);
                    piece.y = int16_t(1 + frame.trim.top - frame.originY - dy);
                    frame.pieces.push_back(piece);
                    ++element.pieceCount;
                }
            }
            // The artwork now lives in the pages, so this step can't be repeated on the same build
            // list.
            frame.bitmap.Clear();
            // UpdateSpriteSet stores this as the frame's virtualRect and uses it for the debug
            // outlines.
            frame.sheetRect = lmRectangle<int>(top, left, bottom, right);
        }
    }
}
