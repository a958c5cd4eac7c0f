/*
 * Makes the textures behind sprite buffers: the factory's lambda keeps the renderer pointer and
 * returns a new, caller-owned object for each size asked for. GL storage comes only with a later
 * Allocate.
 */
#include "graphics/lmSpriteBufferGLTexture.h"

namespace {
lmTextureParameters SpriteBufferParameters()
{
    lmTextureParameters p;
    p.format = 0;
    p.spriteBuffer = 1;
    return p;
}
}

lmSpriteBufferGLTexture::lmSpriteBufferGLTexture(lmRenderer* renderer, unsigned width, unsigned height)
    : texture(renderer, width, height, SpriteBufferParameters())
{
}

lmSpriteBufferTextureFactory lmSpriteBufferGLTexture::Factory(lmRenderer* renderer)
{
    return [renderer](unsigned width, unsigned height) {
        return std::unique_ptr<lmSpriteBufferTexture>(new lmSpriteBufferGLTexture(renderer, width, height));
    };
}
