// The save-state record of a render scene: its view, grid and per-sub-layer
// settings. The quads of the frame under way are not part of it; a loaded
// scene starts with empty chains and is put into the renderer's table only
// when a script swaps it in or adds it.
#include "core/HackCout.h"
#include "core/lmCheckpoint.h"
#include "graphics/lmRenderScene.h"

#include <string>
#include <algorithm>
#include <cstdint>

namespace {

// Fog colour, visible flag, scale and draw scale.
constexpr uint64_t kPropertyBytes = 4 + 1 + 4 + 4;

bool ReadProperties(lmCheckpoint& c, lmRenderLayerProperties& p)
{
    return c.read(p.fogColour) && c.read(p.visible) && c.read(p.scale) && c.read(p.drawScale);
}

} // namespace

void lmRenderScene::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(camera.x);
    c.write(camera.y);
    c.write(camera.zoom);
    c.write(camera.rotation);
    c.write(sceneTransform.matrix.xx);
    c.write(sceneTransform.matrix.xy);
    c.write(sceneTransform.matrix.yx);
    c.write(sceneTransform.matrix.yy);
    c.write(sceneTransform.position.x);
    c.write(sceneTransform.position.y);
    // Two words of the view that nothing here keeps: always 0.
    c.write(0.0f);
    c.write(0.0f);
    // Kept as glass is drawn rather than read from the chains, which a save
    // on a script worker must not walk while the frame empties them.
    c.write(HoldsGlass());
    c.write(uint32_t(slotIndex));
    c.write(uint32_t(drawIndexCount));
    c.write(uint32_t(layerCount));
    c.write(uint32_t(subLayerCount));
    c.write(starScaleTop);
    c.write(starScaleMiddle);
    c.write(starScaleBottom);
    c.write(starGradientMiddle);
    c.write(uint32_t(trailLayer));
    c.write(uint32_t(trailSubLayer));
    c.write(std::vector<uint32_t>(layerOrder.begin(), layerOrder.end()));
    for (const lmRenderLayerProperties& p : properties) {
        c.write(p.fogColour);
        c.write(p.visible);
        c.write(p.scale);
        c.write(p.drawScale);
    }
}

bool lmRenderScene::Tidemod_LoadState(lmCheckpoint& c)
{
    // Read whole before anything changes: a scene is never left with counts
    // that its arrays do not have. The camera's scales are not recorded and
    // keep the constructor's 1.
    lmCamera view = camera;
    lmTransform transform;
    float spare[2];
    bool glass;
    uint32_t slot, n, layers, subLayers, trail, trailSub;
    float stars[4];
    if (!(c.read(view.x) && c.read(view.y) && c.read(view.zoom) && c.read(view.rotation) &&
          c.read(transform.matrix.xx) && c.read(transform.matrix.xy) && c.read(transform.matrix.yx) &&
          c.read(transform.matrix.yy) && c.read(transform.position.x) && c.read(transform.position.y) &&
          c.read(spare[0]) && c.read(spare[1]) && c.read(glass) && c.read(slot) && c.read(n) && c.read(layers) &&
          c.read(subLayers) && c.read(stars[0]) && c.read(stars[1]) && c.read(stars[2]) && c.read(stars[3]) &&
          c.read(trail) && c.read(trailSub)))
        return false;
    // The grid of any scene a script can make, and nothing else.
    if (layers == 0 || subLayers == 0 || layers > kMaxSceneSide || subLayers > kMaxSceneSide ||
        n != layers * subLayers)
        return false;
    std::vector<uint32_t> order;
    if (!c.read(order) || n * kPropertyBytes > c.Remaining())
        return false;
    // As the scene keeps it: a place for each draw index, each inside the grid.
    const bool placed = std::all_of(order.begin(), order.end(), [n](uint32_t at) { return at < n; });
    if (order.size() != n || !placed) {
        return c.Refuse("Save state refused: a render scene's layer order has " + std::to_string(order.size()) +
                        " places" + (placed ? "" : ", not all inside its grid,") + " for its " + std::to_string(n) +
                        " draw indices");
    }
    std::vector<lmRenderLayerProperties> props(n);
    for (lmRenderLayerProperties& p : props)
        if (!ReadProperties(c, p))
            return false;

    camera = view;
    sceneTransform = transform;
    slotIndex = slot;
    drawIndexCount = n;
    layerCount = layers;
    subLayerCount = subLayers;
    firstChunks.assign(n, nullptr);
    lastChunks.assign(n, nullptr);
    properties.swap(props);
    starScaleTop = stars[0];
    starScaleMiddle = stars[1];
    starScaleBottom = stars[2];
    starGradientMiddle = stars[3];
    trailLayer = trail;
    trailSubLayer = trailSub;
    layerOrder.assign(order.begin(), order.end());
    return true;
}
