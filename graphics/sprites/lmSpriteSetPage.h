#pragma once
// One 102 x 102 page of a sprite set, kept only as a zlib stream of the page
// bitmap's pixel bytes; sprite buffers expand it when they need it.
#include <cstdint>
#include <vector>

class lmBitmap;

class lmSpriteSetPage {
public:
    static const unsigned kPageSize = 102;
    static const unsigned kPageBytes = kPageSize * kPageSize * 4;

    // Replaces the compressed bytes with the whole bitmap at the default level.
    bool CopyFromBitmap(const lmBitmap& bitmap);
    // Sizes the bitmap to 102 x 102, clears it and expands the page into it; a
    // stream that fails to expand leaves the rest of the bitmap clear.
    void CopyToBitmap(lmBitmap& bitmap) const;

    std::vector<uint8_t> compressed;
    uint32_t x = 0;
    uint32_t y = 0;
};
