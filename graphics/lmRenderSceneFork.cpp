// Forks of render scenes: the whole camera (its scales too), the grid with
// every sub-layer's settings, the stars and the trail, and no quads. The
// script transform and the viewport are the ones a new scene has. A copy is
// known to its renderer as every scene is, but drawn only once a script adds
// it or swaps it in.
#include "core/lmClassFork.h"
#include "graphics/lmRenderScene.h"

lmRenderScene* lmRenderScene::Tidemod_Fork(lmForkState& state, lmRenderScene* target)
{
    lmClassFork<lmRenderScene> fork(state, this, target,
                                    [&] { return static_cast<lmRenderScene*>(state.MakeCopy("lm_render_scene")); });
    if (!fork.Fill())
        return fork.Copy();
    lmRenderScene* copy = fork.Copy();
    copy->camera = camera;
    copy->sceneTransform = sceneTransform;
    copy->slotIndex = slotIndex;
    copy->drawIndexCount = drawIndexCount;
    copy->layerCount = layerCount;
    copy->subLayerCount = subLayerCount;
    copy->firstChunks.assign(drawIndexCount, nullptr);
    copy->lastChunks.assign(drawIndexCount, nullptr);
    copy->properties = properties;
    copy->starScaleTop = starScaleTop;
    copy->starScaleMiddle = starScaleMiddle;
    copy->starScaleBottom = starScaleBottom;
    copy->starGradientMiddle = starGradientMiddle;
    copy->trailLayer = trailLayer;
    copy->trailSubLayer = trailSubLayer;
    copy->layerOrder = layerOrder;
    copy->scriptTransform = lmTransform::IDENTITY;
    copy->viewport = lmViewportSettings();
    return copy;
}
