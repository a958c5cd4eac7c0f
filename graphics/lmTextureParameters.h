#pragma once
// How a texture is created.
#include <cstdint>

struct lmTextureParameters {
    // 0 RGBA, 1 RGB, anything else internal RGBA8 with RGBA data.
    uint32_t format = 0;
    uint8_t renderTarget = 0;
    uint8_t spriteBuffer = 0;   // set by sprite buffers, read by nothing
    uint8_t depthBuffer = 0;    // a 24-bit depth renderbuffer for a render target
};
