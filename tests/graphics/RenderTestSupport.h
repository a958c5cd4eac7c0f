#pragma once
// Helpers for the renderer tests: a backend that records what would reach
// the GPU, and quad builders.
#include "graphics/lmGraphic.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace twtest {

// Two 0xAARRGGBB pixels whose red, green and blue differ by at most tolerance.
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 2)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "got %08X, want %08X", got, want);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

struct RecordingBackend : lmRenderBackend {
    struct Upload {
        unsigned block, count;
        std::vector<lmVector4> positions;
    };
    struct Draw {
        lmGraphicMaterial material;
        lmViewportSettings viewport;
        int first, count;
    };
    std::vector<Upload> uploads;
    std::vector<Draw> draws;

    void UploadVertexChunk(unsigned block, unsigned count, const lmVector4* p, const lmVector4*,
                           const lmVector4*) override
    {
        uploads.push_back({block, count, std::vector<lmVector4>(p, p + count)});
    }
    void DrawBatch(lmGraphicMaterial m, lmViewportSettings v, int first, int count) override
    {
        draws.push_back({m, v, first, count});
    }
    // Every uploaded position, in quad order.
    std::vector<lmVector4> Positions() const
    {
        std::vector<lmVector4> all;
        for (const Upload& u : uploads)
            all.insert(all.end(), u.positions.begin(), u.positions.end());
        return all;
    }
};

// A clip-space quad (flag 0x01) spanning (x1, y1)-(x2, y2).
inline lmGraphic ClipQuad(float x1, float y1, float x2, float y2, lmGraphicMaterial m, unsigned colour = 0xFFFFFFFFu)
{
    lmGraphic q;
    q.SetAsRectangle(lmTransform((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, 0.0f, x2 - x1, y2 - y1));
    m.AddFlags(LM_MATERIAL_CLIP_SPACE);
    q.material = m;
    q.SetColour(colour);
    return q;
}

// Sets the statics as a 1280 x 800 window would.
inline void Use1280x800()
{
    lmRenderer::_screenWidth = 1280;
    lmRenderer::_screenHeight = 800;
    lmRenderer::FitViewport(1280, 800);
    lmRenderer::SetEmuScreenWidth(0);
}

} // namespace twtest
