#pragma once
// The one seam between the page cache and the GPU: what a sprite buffer needs
// of its texture. The renderer supplies the real GL texture through a factory
// given to the sprite manager; without one, buffers keep their cells in memory
// only and register no texture.
#include <functional>
#include <memory>

class lmBitmap;
class lmTexture;

class lmSpriteBufferTexture {
public:
    virtual ~lmSpriteBufferTexture() = default;
    // The texture entered in the sprite manager's texture table.
    virtual lmTexture* GetTexture() = 0;
    // (Re)creates the storage at width / scale by height / scale; contents undefined.
    virtual void Allocate(unsigned scale) = 0;
    // Replaces the region at (x, y), in texels of the allocated storage, with the bitmap.
    virtual void UpdateRect(unsigned x, unsigned y, const lmBitmap& bitmap) = 0;
};

// Creates the RGBA texture of a width x height sprite buffer.
using lmSpriteBufferTextureFactory =
    std::function<std::unique_ptr<lmSpriteBufferTexture>(unsigned width, unsigned height)>;
