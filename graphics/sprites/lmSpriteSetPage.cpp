/*
 * Compresses a bitmap's pixels into the page's stream and expands that stream into a page-sized
 * bitmap the caller supplies.
 */
#include "graphics/sprites/lmSpriteSetPage.h"

#include "graphics/lmBitmap.h"

#include <zlib.h>

bool lmSpriteSetPage::CopyFromBitmap(const lmBitmap& bitmap)
{
    const uLong sourceLength = bitmap.GetData() ? uLong(bitmap.GetWidth()) * bitmap.GetHeight() * 4u : 0;
    std::vector<uint8_t> out(compressBound(sourceLength));
    uLongf outLength = uLongf(out.size());
    const Bytef* source = reinterpret_cast<const Bytef*>(bitmap.GetData());
    static const Bytef kNothing = 0;
    if (compress2(out.data(), &outLength, source ? source : &kNothing, sourceLength, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    out.resize(outLength);
    // Swapped in only after success, so a failed compression keeps the previous stream.
    compressed.swap(out);
    return true;
}

void lmSpriteSetPage::CopyToBitmap(lmBitmap& bitmap) const
{
    // A bitmap that borrows its pixels is reallocated even at the right size, so the expansion
    // does not write into memory it does not own.
    if (bitmap.GetWidth() != kPageSize || bitmap.GetHeight() != kPageSize || !bitmap.GetData() ||
        !bitmap.OwnsPixels())
        bitmap.Allocate(kPageSize, kPageSize);
    bitmap.Clear();
    if (compressed.empty() || !bitmap.GetData())
        return;
    uLongf outLength = kPageBytes;
    uncompress(reinterpret_cast<Bytef*>(bitmap.GetData()), &outLength, compressed.data(), uLong(compressed.size()));
}
