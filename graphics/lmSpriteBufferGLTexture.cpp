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

lmSpriteBufferGLTexture::lmSpriteBufferGLTexture(unsigned width, unsigned height)
    : texture(width, height, SpriteBufferParameters())
{
}

lmSpriteBufferTextureFactory lmSpriteBufferGLTexture::Factory()
{
    return [](unsigned width, unsigned height) {
        return std::unique_ptr<lmSpriteBufferTexture>(new lmSpriteBufferGLTexture(width, height));
    };
}
