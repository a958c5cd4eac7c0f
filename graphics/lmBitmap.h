#pragma once
// 32-bit image of 0xAARRGGBB words (bytes blue, green, red, alpha in memory),
// rows top first and packed. Pixel memory that the bitmap owns comes from the C
// allocator, because the PNG decoder hands such blocks over.
#include "core/lmColour.h"
#include "core/lmRectangle.h"

#include <cstdint>
#include <string>

class lmBitmap {
public:
    lmBitmap() = default;
    ~lmBitmap();
    lmBitmap(lmBitmap&& other) noexcept;
    lmBitmap& operator=(lmBitmap&& other) noexcept;
    lmBitmap(const lmBitmap&) = delete;
    lmBitmap& operator=(const lmBitmap&) = delete;

    // Contents undefined. Returns null (and leaves the bitmap empty) when the
    // size overflows or memory runs out.
    uint32_t* Allocate(unsigned width, unsigned height);
    // Borrows pixels that the caller keeps alive and frees.
    void SetData(uint32_t* pixels, unsigned width, unsigned height);
    void Free();

    uint32_t* GetData() const { return pixels; }
    unsigned GetWidth() const { return width; }
    unsigned GetHeight() const { return height; }
    unsigned GetSize() const { return width * height * 4u; }
    bool OwnsPixels() const { return ownsPixels; }

    // Unchecked: callers keep x below the width and y below the height.
    uint32_t GetPixel(unsigned x, unsigned y) const { return pixels[x + y * width]; }
    void SetPixel(unsigned x, unsigned y, lmColour colour) { pixels[x + y * width] = colour.ToUint(); }
    void SetPixel(unsigned x, unsigned y, uint32_t colour) { pixels[x + y * width] = colour; }

    void Clear();
    void Fill(uint32_t colour);

    lmRectangle<int> GetMinimumArea() const;
    bool HasAlpha() const;
    // Clipped block copy of rect (bottom/right exclusive) to (x, y); no blending.
    void CopyRect(const lmBitmap& source, lmRectangle<int> rect, int x, int y);
    // 2x2 box reduction; the source must be at least twice this bitmap's size.
    void CopyHalfSize(const lmBitmap& source);
    // Area-weighted resampling of sourceRect onto destRect (straight alpha).
    void StretchRect(const lmBitmap& source, const lmRectangle<int>& sourceRect, const lmRectangle<int>& destRect);
    void FlipVertical();
    void Sharpen(float amount);

    // PNG conversion (8-bit RGBA only). Status 1 on success, negative on failure.
    int LoadFile(const std::string& path);
    int LoadPngMemory(const unsigned char* data, unsigned size);
    int SavePng(const std::string& path) const;
    // The block comes from malloc; the caller frees it.
    int SavePngMemory(unsigned char** data, unsigned* size) const;

    // Takes a block from malloc of width x height words (used by the decoder).
    void Adopt(uint32_t* block, unsigned width, unsigned height);

private:
    unsigned width = 0;
    unsigned height = 0;
    bool ownsPixels = true;
    uint32_t* pixels = nullptr;
};
