#pragma once
// What a render scene keeps per sub-layer.
#include <cstdint>

struct lmRenderLayerProperties {
    uint32_t fogColour = 0;   // 0xAARRGGBB, alpha is the fog strength
    bool visible = true;
    float drawScale = 1.0f;   // multiplies sprite and glyph scales drawn here
    float scale = 1.0f;       // parallax factor applied to the scene transform
};
