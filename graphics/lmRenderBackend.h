#pragma once
// The seam between the frame pipeline and the GPU. The renderer drives GL
// itself when it has a context; a backend installed with
// lmRenderer::SetBackend receives the vertex uploads and batch draws instead,
// so batching, depth and viewport logic run without GL.
#include "core/lmVector4.h"
#include "graphics/lmGraphicMaterial.h"
#include "graphics/lmViewportSettings.h"

class lmRenderBackend {
public:
    virtual ~lmRenderBackend() = default;
    // count vertices of the three streams for block `block` (2048 vertices each).
    virtual void UploadVertexChunk(unsigned block, unsigned count, const lmVector4* positions, const lmVector4* uvs,
                                   const lmVector4* colours) = 0;
    virtual void DrawBatch(lmGraphicMaterial material, lmViewportSettings viewport, int firstQuad,
                           int quadCount) = 0;
};
