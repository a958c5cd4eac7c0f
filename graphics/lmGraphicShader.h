#pragma once
// The technique byte of a material: which program draws the quad.
#include <cstdint>

enum lmGraphicShader : uint8_t {
    LM_SHADER_FLAT_COLOUR = 0,
    LM_SHADER_MAIN = 1,
    LM_SHADER_MAIN_NO_FILTER = 2,
    LM_SHADER_PLAIN_QUAD = 9,
    LM_SHADER_DITHERED_GRADIENT = 10,
    LM_SHADER_TRAIL_START = 150,
    LM_SHADER_MAIN_TRAIL = 151,
    LM_SHADER_TRAIL_END = 152,
    LM_SHADER_GLASS = 250,
    LM_SHADER_BLUR_X = 253,
    LM_SHADER_DIFFUSE = 254,
};
