#pragma once
// The GL texture behind a sprite buffer: an RGBA lmTexture with the
// sprite-buffer flag, handed to the sprite manager through its factory.
#include "graphics/lmTexture.h"
#include "graphics/sprites/lmSpriteBufferTexture.h"

class lmSpriteBufferGLTexture : public lmSpriteBufferTexture {
public:
    lmSpriteBufferGLTexture(lmRenderer* renderer, unsigned width, unsigned height);

    lmTexture* GetTexture() override { return &texture; }
    void Allocate(unsigned scale) override
    {
        texture.SetScale(scale);
        texture.Allocate();
    }
    void UpdateRect(unsigned x, unsigned y, const lmBitmap& bitmap) override { texture.UpdateRect(x, y, &bitmap); }

    // The factory the renderer gives its sprite manager.
    static lmSpriteBufferTextureFactory Factory(lmRenderer* renderer);

private:
    lmTexture texture;
};
