#pragma once
// One corner of a quad, streamed to the GPU exactly as laid out here.
#include "core/lmVector4.h"

struct lmGraphicVertex {
    // x, y; z = depth and w = 1 written by the renderer.
    lmVector4 position;
    // u, v in texels (or 0..1 for screen UVs); z, w carry trail data only.
    lmVector4 uv;
    // red, green, blue, alpha, each 0..1.
    lmVector4 colour;
};

static_assert(sizeof(lmGraphicVertex) == 48, "a vertex is three packed four-float vectors");
