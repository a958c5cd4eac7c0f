/*
 * Keeps the pixel block of a 32-bit image and runs clearing, scanning, copying, resampling and
 * filtering over it. Free releases the block only when ownsPixels is set, and Allocate, SetData,
 * Adopt and move assignment call it before they take new pixels. The copying and resampling
 * methods write into the block that is already there and never resize it, so the destination must
 * be allocated first. CopyRect and StretchRect clip against both images, whereas CopyHalfSize
 * reads its source unchecked.
 */
#include "graphics/lmBitmap.h"

#include "core/lmVector4.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

lmBitmap::~lmBitmap()
{
    Free();
}

// Takes over the block and leaves other empty, so that its destructor frees a null pointer instead
// of the pixels that now belong here.
lmBitmap::lmBitmap(lmBitmap&& other) noexcept
    : width(other.width), height(other.height), ownsPixels(other.ownsPixels), pixels(other.pixels)
{
    other.width = 0;
    other.height = 0;
    other.ownsPixels = true;
    other.pixels = nullptr;
}

lmBitmap& lmBitmap::operator=(lmBitmap&& other) noexcept
{
    // Without this test a self-move would free the block and then keep pointing at it.
    if (this != &other) {
        Free();
        width = other.width;
        height = other.height;
        ownsPixels = other.ownsPixels;
        pixels = other.pixels;
        other.width = 0;
        other.height = 0;
        other.ownsPixels = true;
        other.pixels = nullptr;
    }
    return *this;
}

// The old pixels go first, so a failed call leaves an empty bitmap rather than the previous image.
// The byte size has to fit in 32 bits: 65536 x 16384 pixels come to 2^32 bytes and are refused.
uint32_t* lmBitmap::Allocate(unsigned w, unsigned h)
{
    Free();
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4u;
    if (bytes > 0xFFFFFFFFull)
        return nullptr;
    // malloc(0) may give null; one word keeps "has pixels" meaningful for 0-sized images.
    uint32_t* block = static_cast<uint32_t*>(std::malloc(bytes ? size_t(bytes) : 4u));
    if (!block)
        return nullptr;
    width = w;
    height = h;
    ownsPixels = true;
    pixels = block;
    return pixels;
}

// Clearing ownsPixels makes a later Free forget the pointer without releasing it.
void lmBitmap::SetData(uint32_t* data, unsigned w, unsigned h)
{
    Free();
    width = w;
    height = h;
    ownsPixels = false;
    pixels = data;
}

// Ownership passes to the bitmap, which releases the block with std::free. Since Free runs first,
// block must not be the one this bitmap already owns.
void lmBitmap::Adopt(uint32_t* block, unsigned w, unsigned h)
{
    Free();
    width = w;
    height = h;
    ownsPixels = true;
    pixels = block;
}

void lmBitmap::Free()
{
    if (ownsPixels)
        std::free(pixels);
    pixels = nullptr;
    width = 0;
    height = 0;
    // An empty bitmap counts as owning; freeing its null pointer does nothing, so Free can be
    // called repeatedly.
    ownsPixels = true;
}

void lmBitmap::Clear()
{
    if (pixels)
        std::memset(pixels, 0, size_t(width) * height * 4u);
}

void lmBitmap::Fill(uint32_t colour)
{
    if (pixels)
        std::fill(pixels, pixels + size_t(width) * height, colour);
}

// Finds the smallest rectangle around all pixels whose alpha is not 0, with bottom and right
// exclusive. A single visible pixel at (2, 1) of a 4 x 4 image gives top 1, left 2, bottom 2,
// right 3.
lmRectangle<int> lmBitmap::GetMinimumArea() const
{
    unsigned minX = width - 1, minY = height - 1, maxX = 0, maxY = 0;
    for (unsigned x = 0; x < width; ++x) {
        for (unsigned y = 0; y < height; ++y) {
            if ((pixels[x + size_t(y) * width] >> 24) == 0)
                continue;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::min(std::max(maxX, x + 1), width);
            maxY = std::min(std::max(maxY, y + 1), height);
        }
    }
    // When nothing is visible, maxX and maxY are still 0 while the minima sit at the far edge or,
    // for a zero size, have wrapped round. Taking the smaller value turns both cases into the
    // empty rectangle 0, 0, 0, 0.
    return lmRectangle<int>(int(std::min(minY, maxY)), int(std::min(minX, maxX)), int(maxY), int(maxX));
}

// Stops at the first pixel whose alpha is below 255; an empty image counts as opaque.
bool lmBitmap::HasAlpha() const
{
    if (width == 0)
        return false;
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        if ((pixels[i] >> 24) != 0xFF)
            return true;
    }
    return false;
}

void lmBitmap::CopyRect(const lmBitmap& source, lmRectangle<int> rect, int x, int y)
{
    // Compared as 64-bit so that sizes above INT_MAX cannot wrap.
    const int64_t w = width, h = height;
    if (x >= w || y >= h)
        return;
    // Cutting off the part left of or above the destination moves the source edge by the same
    // amount: x = -3 with left 0 becomes x = 0 with left 3.
    if (x < 0) { rect.left -= x; x = 0; }
    if (y < 0) { rect.top -= y; y = 0; }
    // A source edge below 0 shifts the destination instead, which can push x or y past the far
    // side, hence the second test below.
    if (rect.left < 0) { x -= rect.left; rect.left = 0; }
    if (rect.top < 0) { y -= rect.top; rect.top = 0; }
    if (x >= w || y >= h)
        return;
    // The width left in the destination, expressed as a source coordinate: w = 10, x = 7 and left
    // = 2 allow right to reach 5.
    int64_t right = std::min<int64_t>(rect.right, w - x + rect.left);
    int64_t bottom = std::min<int64_t>(rect.bottom, h - y + rect.top);
    right = std::min<int64_t>(right, source.width);
    bottom = std::min<int64_t>(bottom, source.height);
    if (right <= rect.left || bottom <= rect.top)
        return;
    const size_t words = size_t(right - rect.left);
    for (int64_t i = 0; i < bottom - rect.top; ++i) {
        const uint32_t* from = source.pixels + size_t(rect.top + i) * source.width + size_t(rect.left);
        uint32_t* to = pixels + size_t(y + i) * width + size_t(x);
        // The two ranges of a row may overlap when a bitmap copies sideways within itself, which
        // memcpy does not allow.
        std::memmove(to, from, words * 4u);
    }
}

void lmBitmap::CopyHalfSize(const lmBitmap& source)
{
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t p[4] = {source.GetPixel(2 * x, 2 * y), source.GetPixel(2 * x + 1, 2 * y),
                                   source.GetPixel(2 * x, 2 * y + 1), source.GetPixel(2 * x + 1, 2 * y + 1)};
            uint32_t out = 0;
            for (unsigned shift = 0; shift < 32; shift += 8) {
                // Each channel, alpha included, is summed apart so that no carry reaches its
                // neighbour. The shift rounds down: 255, 255, 255 and 254 give 1019 >> 2 = 254.
                const uint32_t sum = ((p[0] >> shift) & 0xFF) + ((p[1] >> shift) & 0xFF) +
                                     ((p[2] >> shift) & 0xFF) + ((p[3] >> shift) & 0xFF);
                out |= (sum >> 2) << shift;
            }
            pixels[x + size_t(y) * width] = out;
        }
    }
}

void lmBitmap::StretchRect(const lmBitmap& source, const lmRectangle<int>& sourceRect, const lmRectangle<int>& destRect)
{
    const float dw = float(destRect.right - destRect.left);
    const float dh = float(destRect.bottom - destRect.top);
    const float sw = float(sourceRect.right - sourceRect.left);
    const float sh = float(sourceRect.bottom - sourceRect.top);
    for (int y = destRect.top; y < destRect.bottom; ++y) {
        if (y < 0 || int64_t(y) >= int64_t(height))
            continue;
        for (int x = destRect.left; x < destRect.right; ++x) {
            if (x < 0 || int64_t(x) >= int64_t(width))
                continue;
            // The destination pixel is projected back to a source area from r to t across and m to
            // o down. Shrinking 4 columns to 2, x = 1 covers r = 2 to t = 4.
            const float m = float(y - destRect.top) / dh * sh + float(sourceRect.top);
            const float o = (1.0f / dh) * sh + m;
            const float r = float(x - destRect.left) / dw * sw + float(sourceRect.left);
            const float t = (1.0f / dw) * sw + r;
            lmVector4 sum;
            float weightSum = 0.0f;
            for (int k = int(m); k <= int(o); ++k) {
                // Source pixels outside the image add neither colour nor weight.
                if (k < 0 || int64_t(k) >= int64_t(source.height))
                    continue;
                for (int l = int(r); l <= int(t); ++l) {
                    if (l < 0 || int64_t(l) >= int64_t(source.width))
                        continue;
                    // Weight is the area of the source pixel that lies inside the projected area;
                    // a pixel that only touches its edge gets 0.
                    const float weight = std::max(0.0f, std::min(float(l + 1), t) - std::max(float(l), r)) *
                                         std::max(0.0f, std::min(float(k + 1), o) - std::max(float(k), m));
                    sum += lmColour(source.GetPixel(unsigned(l), unsigned(k))).ToVector4() * weight;
                    weightSum += weight;
                }
            }
            if (weightSum > 0.001f)
                sum /= weightSum;
            pixels[unsigned(x) + size_t(y) * width] = sum.ToColour();
        }
    }
}

void lmBitmap::FlipVertical()
{
    if (height < 2)
        return;
    // Swaps rows from the outside in; with 5 rows, 0 and 4 then 1 and 3 trade places and the
    // middle row stays.
    for (unsigned i = 0; i < height / 2; ++i)
        std::swap_ranges(pixels + size_t(i) * width, pixels + size_t(i + 1) * width,
                         pixels + size_t(height - 1 - i) * width);
}

// Pushes each pixel away from the average of its neighbours. With a channel at 0.5, an average of
// 0.4 and amount 1, the result is 0.6; alpha is treated the same way.
void lmBitmap::Sharpen(float amount)
{
    if (!pixels || width == 0 || height == 0)
        return;
    const size_t count = size_t(width) * height;
    // Neighbours are read from a copy, because in place the pixels above and to the left would
    // already be sharpened. If the copy cannot be allocated, the image stays as it was.
    uint32_t* copy = static_cast<uint32_t*>(std::malloc(count * 4u));
    if (!copy)
        return;
    std::memcpy(copy, pixels, count * 4u);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const lmVector4 c = lmColour(copy[x + size_t(y) * width]).ToVector4();
            lmVector4 sum;
            float weightSum = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
                    if (nx < 0 || ny < 0 || nx >= int64_t(width) || ny >= int64_t(height))
                        continue;
                    // Diagonal neighbours count less. An inner pixel gathers a weight of 4 x 1 + 4
                    // x 0.3 = 5.2, a corner of a larger image only 2.3, so the sum is divided by
                    // what was really gathered.
                    const float weight = (dx == 0 || dy == 0) ? 1.0f : 0.3f;
                    sum += lmColour(copy[size_t(nx) + size_t(ny) * width]).ToVector4() * weight;
                    weightSum += weight;
                }
            }
            if (weightSum > 0.001f)
                sum /= weightSum;
            pixels[x + size_t(y) * width] = (c + (c - sum) * amount).ToColour();
        }
    }
    std::free(copy);
}
