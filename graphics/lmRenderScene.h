#pragma once
// A drawing surface of layers by sub-layers under a camera. Quads are copied
// into pooled chunks per draw index during the scripts' draw step and handed
// to the renderer in depth order; the renderer empties the scene every frame.
// Script type "lm_render_scene".
#include "core/lmRefCounted.h"
#include "core/lmTransform.h"
#include "graphics/lmCamera.h"
#include "graphics/lmGraphic.h"
#include "graphics/lmGraphicShader.h"
#include "graphics/lmHandedChains.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderLayerProperties.h"
#include "graphics/lmRenderer.h"
#include "graphics/lmViewportSettings.h"

#include <atomic>
#include <cstdint>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmRenderer;
class lmRenderLayer;
class lmSpriteBuffer;
class lmSpriteManager;
class lmSpriteSet;

class lmRenderScene : public lmRefCounted {
public:
    lmRenderScene(lmRenderer* renderer, lmSpriteManager* spriteManager, unsigned layers, unsigned subLayers);
    ~lmRenderScene() override;
    lmRenderScene(const lmRenderScene&) = delete;
    lmRenderScene& operator=(const lmRenderScene&) = delete;

    // The largest grid side a scene is made with or loaded at.
    static constexpr unsigned kMaxSceneSide = 256;
    // Save states: an empty scene of no grid on the script host's renderer,
    // which its record fills (lmRenderSceneSaveState.cpp).
    explicit lmRenderScene(lmCheckpoint& checkpoint);
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmRenderSceneFork.cpp): the view and grid settings with empty
    // chains, the identity script transform and the full viewport.
    lmRenderScene* Tidemod_Fork(lmForkState& state, lmRenderScene* destination);

    // Transform.
    void SetCamera(lmCamera camera);
    lmCamera GetCamera() const { return camera; }
    void RecalcTransform();
    void SetScriptTransform(float a, float b, float c, float d, float e, float f);
    void ResetScriptTransform();
    const lmTransform& GetSceneTransform() const { return sceneTransform; }
    void SetViewport(float x, float y, float w, float h) { viewport = {x, y, w, h}; }
    const lmViewportSettings& GetViewport() const { return viewport; }

    // Layers and sub-layers: arguments beyond the grid clamp to the last one.
    lmRenderLayerProperties& GetSubLayerProps(unsigned layer, unsigned sub);
    unsigned GetSubLayerFog(unsigned layer, unsigned sub) const;
    bool GetSubLayerVisible(unsigned layer, unsigned sub) const;
    float GetSubLayerScale(unsigned layer, unsigned sub) const;
    float GetSubLayerDrawScale(unsigned layer, unsigned sub) const;
    void SetSubLayerFog(unsigned layer, unsigned sub, unsigned colour);
    void SetSubLayerVisible(unsigned layer, unsigned sub, bool visible);
    void SetSubLayerScale(unsigned layer, unsigned sub, float scale);
    void SetSubLayerDrawScale(unsigned layer, unsigned sub, float scale);
    void SetLayerFog(unsigned layer, unsigned colour);
    void SetLayerVisible(unsigned layer, bool visible);
    void SetLayerScale(unsigned layer, float scale);
    void SetLayerDrawScale(unsigned layer, float scale);
    // The layer order: entry l is the drawing position of layer l. Indices
    // outside the table are ignored (swap) or answered with the last entry.
    void ResetLayerOrder();
    void SwapLayerOrder(unsigned a, unsigned b);
    unsigned GetLayerPosition(unsigned layer) const;
    unsigned GetLayerDrawIndex(unsigned layer, unsigned sub) const;
    unsigned GetLayerIndex(unsigned layer, unsigned sub) const { return ClampLayer(layer) * subLayerCount + ClampSub(sub); }
    // The depth UpdateRenderer gives a draw index: the draw index divides as
    // a float, so every index gets its own depth.
    float GetLayerDepth(unsigned drawIndex) const;
    // Star settings and sub-layer properties of another scene of the same grid.
    void CopyRenderSettings(const lmRenderScene* other);

    // The copy in the chunk, or null when hidden, culled or out of chunks.
    lmGraphic* AddGraphicToLayer(lmGraphic* quad, unsigned layer, unsigned sub);
    // The same for a sprite quad (its `page` set) whose page the buffer then
    // places into a cell: at once on the frame's thread, else when the frame
    // takes the quad.
    lmGraphic* AddGraphicToLayer(lmGraphic* quad, unsigned layer, unsigned sub, lmSpriteBuffer* buffer,
                                 lmSpriteSet* set);
    // Empties every chain; the renderer's ResetLayers empties them as the
    // threads filling them allow.
    void ResetLayers();
    // Appends this scene's quads to the renderer's frame list: opaque front
    // to back, then blended back to front, with the scene's depth band.
    void UpdateRenderer();
    // The same order without the list: visit(lmGraphic&, float depth) for
    // each quad; stops and returns false as soon as visit does. The
    // renderer batches through this, writing the depth into the staged
    // vertices: each quad is read once and its chunk is never written.
    template <class Visit>
    bool VisitInDrawOrder(Visit&& visit);
    void SwapInScene();

    // Drawing operations.
    bool DrawSprite(unsigned layer, unsigned sub, unsigned spriteId, unsigned frame, lmGraphicShader technique,
                    unsigned palette, unsigned colour, lmSpriteBuffer* buffer, float x, float y, float rotation,
                    float sx, float sy);
    void DrawGlyph(lmSpriteBuffer* buffer, unsigned layer, unsigned sub, unsigned spriteId, unsigned frame,
                   lmGraphicShader technique, unsigned colour, float x, float y, float rotation, float sx, float sy);
    bool DrawRectangle(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, float rotation,
                       unsigned colour);
    bool DrawGradient(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, unsigned c0,
                      unsigned c1, unsigned c2, unsigned c3);
    bool DrawGradientDithered(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, unsigned c0,
                              unsigned c1, unsigned c2, unsigned c3);
    bool DrawLine(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, float width,
                  unsigned colour);
    bool UpdateLastQuad(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, float x3, float y3,
                        float x4, float y4);
    void UpdateGlassTexture(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, float rotation);
    void DrawRectangleGlass(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, float rotation,
                            unsigned colour);
    void BeginTrail(unsigned layer, unsigned sub);
    void DrawTrailSprite(unsigned spriteId, unsigned frame, lmSpriteBuffer* buffer, unsigned colour, float a,
                         float b, float c, float x, float y, float rotation, float sx, float sy);
    void EndTrail();

    unsigned GetSlotIndex() const { return slotIndex; }
    void SetSlotIndex(unsigned i) { slotIndex = i; }
    unsigned GetDrawIndexCount() const { return drawIndexCount; }
    unsigned GetLayerCount() const { return layerCount; }
    unsigned GetSubLayerCount() const { return subLayerCount; }
    // The first chunk of the chain of a draw index that a thread is filling:
    // what it drew since the frame's reset or its last hand-over. Quads
    // already handed over to the frame are not in it.
    lmRenderLayer* GetChainBeingFilled(unsigned drawIndex) const
    {
        return drawIndex < drawIndexCount ? firstChunks[drawIndex] : nullptr;
    }
    // Whether a glass quad was drawn into the scene since it was last emptied.
    bool HoldsGlass() const
    {
        return glassDrawn.load(std::memory_order_relaxed) || handed.HoldsGlass();
    }
    lmRenderer* GetRenderer() const { return renderer; }
    // The renderer is going away, and with it its sprite manager and the
    // chunks this scene's quads sit in: forget all of them, so that nothing
    // reaches them again and later drawing does nothing (one debug line each).
    void DetachRenderer();

    float starScaleTop = 1.0f;
    float starScaleMiddle = 0.4f;
    float starScaleBottom = 0.0f;
    float starGradientMiddle = 0.5f;

private:
    unsigned ClampLayer(unsigned layer) const { return layer < layerCount ? layer : layerCount - 1; }
    unsigned ClampSub(unsigned sub) const { return sub < subLayerCount ? sub : subLayerCount - 1; }
    unsigned PropIndex(unsigned layer, unsigned sub) const { return ClampLayer(layer) * subLayerCount + ClampSub(sub); }
    // The chunk chain a quad of (layer, sub) goes to: its draw index, or the
    // last one when a swapped layer order points past the grid.
    unsigned ChunkIndex(unsigned layer, unsigned sub) const
    {
        const unsigned d = layerOrder[ClampLayer(layer)] * subLayerCount + ClampSub(sub);
        return d < drawIndexCount ? d : drawIndexCount - 1;
    }
    lmTransform LayerTransform(const lmRenderLayerProperties& props) const
    {
        lmTransform t = sceneTransform;
        const float s = props.scale;
        t.matrix = lmMatrix2x2(t.matrix.xx * s, t.matrix.xy * s, t.matrix.yx * s, t.matrix.yy * s);
        t.position = t.position * s;
        return t;
    }
    // A rectangle quad centred on the box, with the box's size and rotation.
    static lmTransform RectangleTransform(float x1, float y1, float x2, float y2, float rotation);
    bool AddFlat(unsigned layer, unsigned sub, lmGraphic& quad, unsigned colour);
    // The next chunk slot of draw index i (taking a chunk from the pool when
    // the last one is full), for a quad to be written in place; null, counted
    // by the renderer as dropped, when the pool is empty.
    // Only the thread filling the chains adds to a chunk without the lock;
    // self is the calling thread (lmRenderer::ThisThread).
    lmGraphic* ClaimSlot(unsigned i, bool blended, const void* self)
    {
        if (filler.load(std::memory_order_relaxed) == self) {
            lmRenderLayer* last = lastChunks[i];
            if (last && !last->IsFull())
                return last->Claim(blended);
        }
        return ClaimSlotInNewChunk(i, blended);
    }
    lmGraphic* ClaimSlotInNewChunk(unsigned i, bool blended);
    // AddGraphicToLayer on the calling thread self, giving the chain the
    // copy went to.
    lmGraphic* AddGraphic(lmGraphic* quad, unsigned layer, unsigned sub, const void* self, unsigned* chain);
    // A sprite quad just claimed in chain i: its page placed now (on the
    // frame's thread) or noted for the frame.
    void PlacePage(lmGraphic* quad, unsigned i, lmSpriteBuffer* buffer, lmSpriteSet* set, bool now);

    // The renderer's steps, under the scene lock (lmRenderer.cpp).
    friend class lmRenderer;
    // The filling thread is done: its chains join those handed over, for
    // this frame's walk or, once it has run, the next one's.
    void HandOver(bool afterWalk);
    void ResetOpen();
    bool HoldsChunks() const;
    // The quads handed over, and those of the filled chains when thread fills them or none does.
    unsigned QuadsHeld(const void* thread) const;
    // Marks every chunk of the chains held, listing them.
    void HoldChunks(std::vector<lmRenderLayer*>& held);
    void AddMarker(uint16_t texture, uint8_t technique);
    // True, after one debug line, once the renderer has detached the scene.
    bool ReportDetached(const char* what) const;

    lmRenderer* renderer;
    lmSpriteManager* spriteManager;
    bool detached = false;
    // The renderer knows this scene holds chunks (it empties the scenes it
    // knows so at ResetLayers, as their threads allow).
    bool chunksNoted = false;
    // The thread filling firstChunks and lastChunks, or null. Written under
    // the scene lock; read without it only by the thread drawing.
    std::atomic<const void*> filler{nullptr};
    // The filling thread is the frame's (it places sprite pages at once);
    // worked out at each claim through the lock, read by the filler only.
    bool fillerPlacesPages = false;
    // The frame's walk has shown the chains the frame's thread fills: a
    // thread taking the scene over before the reset starts afresh.
    bool openShown = false;
    // Chains handed over to the frame and not yet shown or dropped.
    lmHandedChains handed;
    // A glass quad is in the chains being filled.
    std::atomic<bool> glassDrawn{false};
    lmCamera camera;
    lmTransform sceneTransform;
    unsigned slotIndex = 0;
    unsigned drawIndexCount;
    unsigned layerCount;
    unsigned subLayerCount;
    std::vector<lmRenderLayer*> firstChunks;
    std::vector<lmRenderLayer*> lastChunks;
    std::vector<lmRenderLayerProperties> properties;
    unsigned trailLayer = 0;
    unsigned trailSubLayer = 0;
    lmTransform scriptTransform;
    lmViewportSettings viewport;
    std::vector<unsigned> layerOrder;
};

// Asks for the quad twelve slots on (chunks are contiguous, and the pool
// lays chunks out forward), so the walk rarely waits for memory.
inline void PrefetchAhead(const lmGraphic* quad)
{
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(quad) + 12 * sizeof(lmGraphic);
    for (uintptr_t line = 0; line < sizeof(lmGraphic); line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + line));
}

template <class Visit>
bool lmRenderScene::VisitInDrawOrder(Visit&& visit)
{
    // Each draw index's quads handed over to the frame, then those this
    // thread drew. Opaque: nearest draw index first; blended: farthest
    // first. Each walk reads only the slots its chunk notes for it.
    const bool own = filler.load(std::memory_order_relaxed) == lmRenderer::ThisThread();
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t want = pass ? ~0u : 0u;
        for (unsigned k = 0; k < drawIndexCount; ++k) {
            const unsigned i = pass ? k : drawIndexCount - 1 - k;
            const float z = GetLayerDepth(i);
            lmRenderLayer* const chains[2] = {handed.ForWalk(i), own ? firstChunks[i] : nullptr};
            for (lmRenderLayer* first : chains) {
                for (lmRenderLayer* chunk = first; chunk; chunk = chunk->next) {
                    const uint32_t used = chunk->count >= 32 ? ~0u : (1u << chunk->count) - 1u;
                    for (uint32_t slots = used & ~(chunk->blendedSlots ^ want); slots; slots &= slots - 1) {
                        const unsigned at = unsigned(__builtin_ctz(slots));
                        PrefetchAhead(&chunk->graphics[at]);
                        if (!visit(chunk->graphics[at], z))
                            return false;
                    }
                }
            }
        }
    }
    return true;
}
