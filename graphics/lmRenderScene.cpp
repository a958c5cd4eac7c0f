/*
 * Turns drawn quads into clip-space copies kept in pooled chunks, one chain of chunks for each
 * draw index. AddGraphic transforms and culls a quad, then claims a slot; a new chunk, or a change
 * of drawing thread, goes through ClaimSlotInNewChunk under the renderer's scene lock. One thread
 * at a time fills the open chains, and HandOver moves them into the handed-over set.
 * UpdateRenderer walks the quads in draw order and passes them to the renderer with their depth,
 * and ResetLayers forgets both sets of chains.
 */
#include "graphics/lmRenderScene.h"

#include "core/HackCout.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSpriteBuffer.h"

#include <algorithm>
#include <mutex>

lmRenderScene::lmRenderScene(lmRenderer* owner, lmSpriteManager* sprites, unsigned layers, unsigned subLayers)
    : renderer(owner), spriteManager(sprites), layerCount(layers ? layers : 1),
      subLayerCount(subLayers ? subLayers : 1)
{
    // A grid of 0 would leave no draw index to clamp to: it is at least 1 x 1.
    drawIndexCount = layerCount * subLayerCount;
    firstChunks.assign(drawIndexCount, nullptr);
    lastChunks.assign(drawIndexCount, nullptr);
    properties.assign(drawIndexCount, lmRenderLayerProperties());
    ResetLayerOrder();
    // A scene drawn before its script sets a camera still gets a sane transform.
    RecalcTransform();
    // Registration comes last, because a registered scene can be reached by a frame on another
    // thread and has to be complete by then.
    if (renderer)
        renderer->RegisterScene(this);
}

lmRenderScene::~lmRenderScene()
{
    // Leave the renderer's table first: a freed scene must never be drawn,
    // nor emptied by a frame under way on another thread.
    lmRenderer::UnregisterScene(this);
}

void lmRenderScene::SetCamera(lmCamera c)
{
    camera = c;
    RecalcTransform();
}

void lmRenderScene::RecalcTransform()
{
    float w = float(lmRenderer::GetViewportEmuWidth()), h = float(lmRenderer::GetViewportEmuHeight());
    if (w <= 0.0f || h <= 0.0f) {
        // No window yet: the size the window is created with.
        w = 1280.0f;
        h = 720.0f;
    }
    // The script's transform acts on a point first and the camera's second. The result is stored,
    // so a new viewport size counts only once this runs again.
    sceneTransform = camera.GetTransform(w * 0.5f, h * 0.5f) * scriptTransform;
}

void lmRenderScene::SetScriptTransform(float a, float b, float c, float d, float e, float f)
{
    // The second and third arguments change places on the way into the matrix, while e and f form
    // the translation.
    scriptTransform = lmTransform(lmMatrix2x2(a, c, b, d), lmVector2(e, f));
    RecalcTransform();
}

void lmRenderScene::ResetScriptTransform()
{
    scriptTransform = lmTransform::IDENTITY;
    RecalcTransform();
}

// Hands out the live entry, not a copy: AddGraphic reads it at each draw, so a change counts for
// the quads drawn after it.
lmRenderLayerProperties& lmRenderScene::GetSubLayerProps(unsigned layer, unsigned sub)
{
    return properties[PropIndex(layer, sub)];
}

unsigned lmRenderScene::GetSubLayerFog(unsigned layer, unsigned sub) const { return properties[PropIndex(layer, sub)].fogColour; }
bool lmRenderScene::GetSubLayerVisible(unsigned layer, unsigned sub) const { return properties[PropIndex(layer, sub)].visible; }
float lmRenderScene::GetSubLayerScale(unsigned layer, unsigned sub) const { return properties[PropIndex(layer, sub)].scale; }
float lmRenderScene::GetSubLayerDrawScale(unsigned layer, unsigned sub) const { return properties[PropIndex(layer, sub)].drawScale; }
void lmRenderScene::SetSubLayerFog(unsigned layer, unsigned sub, unsigned c) { properties[PropIndex(layer, sub)].fogColour = c; }
void lmRenderScene::SetSubLayerVisible(unsigned layer, unsigned sub, bool v) { properties[PropIndex(layer, sub)].visible = v; }
void lmRenderScene::SetSubLayerScale(unsigned layer, unsigned sub, float s) { properties[PropIndex(layer, sub)].scale = s; }
void lmRenderScene::SetSubLayerDrawScale(unsigned layer, unsigned sub, float s) { properties[PropIndex(layer, sub)].drawScale = s; }

void lmRenderScene::SetLayerFog(unsigned layer, unsigned colour)
{
    for (unsigned s = 0; s < subLayerCount; ++s)
        SetSubLayerFog(layer, s, colour);
}

void lmRenderScene::SetLayerVisible(unsigned layer, bool visible)
{
    for (unsigned s = 0; s < subLayerCount; ++s)
        SetSubLayerVisible(layer, s, visible);
}

void lmRenderScene::SetLayerScale(unsigned layer, float scale)
{
    for (unsigned s = 0; s < subLayerCount; ++s)
        SetSubLayerScale(layer, s, scale);
}

void lmRenderScene::SetLayerDrawScale(unsigned layer, float scale)
{
    for (unsigned s = 0; s < subLayerCount; ++s)
        SetSubLayerDrawScale(layer, s, scale);
}

void lmRenderScene::ResetLayerOrder()
{
    layerOrder.resize(drawIndexCount);
    for (unsigned i = 0; i < drawIndexCount; ++i)
        layerOrder[i] = i;
}

void lmRenderScene::SwapLayerOrder(unsigned a, unsigned b)
{
    if (a >= layerOrder.size() || b >= layerOrder.size())
        return;
    // Exchanges the two positions, so the same call a second time restores the order.
    std::swap(layerOrder[a], layerOrder[b]);
}

unsigned lmRenderScene::GetLayerPosition(unsigned layer) const
{
    if (layerOrder.empty())
        return 0;
    return layerOrder[std::min<size_t>(layer, layerOrder.size() - 1)];
}

// Sub-layers of one layer stay next to each other wherever the layer is moved. With 3 sub-layers,
// layer 2 at position 2 and sub-layer 1 gives 2 * 3 + 1 = 7.
unsigned lmRenderScene::GetLayerDrawIndex(unsigned layer, unsigned sub) const
{
    return GetLayerPosition(ClampLayer(layer)) * subLayerCount + ClampSub(sub);
}

// Each slot owns a band of 1/32 of the depth range, divided evenly among its draw indices; later
// slots and higher indices get smaller depths. Slot 1 with draw index 5 of 10 gives 0.999 -
// (0.03125 + 0.015625) = 0.952125.
float lmRenderScene::GetLayerDepth(unsigned drawIndex) const
{
    return 0.999f - (float(slotIndex) * 0.03125f + (float(drawIndex) / float(drawIndexCount)) * 0.03125f);
}

void lmRenderScene::CopyRenderSettings(const lmRenderScene* other)
{
    if (!other || other == this)
        return;
    starScaleTop = other->starScaleTop;
    starScaleMiddle = other->starScaleMiddle;
    starScaleBottom = other->starScaleBottom;
    starGradientMiddle = other->starGradientMiddle;
    // Grids may differ in size: entries are paired by flat index and those beyond the shorter list
    // keep their values. Camera, script transform and layer order are not copied.
    const size_t n = std::min(properties.size(), other->properties.size());
    std::copy(other->properties.begin(), other->properties.begin() + long(n), properties.begin());
}

void lmRenderScene::DetachRenderer()
{
    renderer = nullptr;
    spriteManager = nullptr;
    detached = true;
    // The chains point into the renderer's pool, so they must not outlive the link to it.
    ResetLayers();
}

// Stays quiet for a scene built without a renderer; only one that has lost its renderer logs. The
// result tells the caller which case it is.
bool lmRenderScene::ReportDetached(const char* what) const
{
    if (detached)
        lmDbg << "Render scene: the renderer is gone, " << what << " ignored\n";
    return detached;
}

lmGraphic* lmRenderScene::AddGraphicToLayer(lmGraphic* quad, unsigned layer, unsigned sub)
{
    return AddGraphic(quad, layer, sub, lmRenderer::ThisThread(), nullptr);
}

// Works on the caller's quad itself, so drawing the same quad again without CLIP_SPACE would
// transform it twice. Returns the stored copy, or null for a hidden sub-layer, an off-screen quad
// or no free chunk; chain is written only on success.
lmGraphic* lmRenderScene::AddGraphic(lmGraphic* quad, unsigned layer, unsigned sub, const void* self, unsigned* chain)
{
    if (!quad || !renderer) {
        ReportDetached("drawing");
        return nullptr;
    }
    const lmRenderLayerProperties& props = properties[PropIndex(layer, sub)];
    if (!props.visible)
        return nullptr;
    const uint8_t flags = quad->material.GetFlags();
    if (!(flags & LM_MATERIAL_CLIP_SPACE))
        quad->Transform(LayerTransform(props));
    // Has to follow the transform, as these coordinates are taken from clip-space positions.
    if (flags & LM_MATERIAL_SCREEN_UV)
        quad->SetUvScreen();
    quad->material.SetFogColour(props.fogColour);
    const lmRectangle<float> box = quad->GetAabb();
    // Drops a quad only when its box lies wholly past one side of the -1..1 square; one that just
    // touches an edge is kept.
    if (box.left > 1.0f || box.right < -1.0f || box.top > 1.0f || box.bottom < -1.0f)
        return nullptr;
    const unsigned i = ChunkIndex(layer, sub);
    // The slot's pass is fixed here from the blended flag, so the flag must be set before the quad
    // is drawn.
    lmGraphic* copy = ClaimSlot(i, quad->material.IsBlended(), self);
    if (!copy)
        return nullptr;
    *copy = *quad;
    // The assignment also copied the caller's own link, which means nothing in the chunk.
    copy->next = nullptr;
    if (chain)
        *chain = i;
    return copy;
}

lmGraphic* lmRenderScene::AddGraphicToLayer(lmGraphic* quad, unsigned layer, unsigned sub, lmSpriteBuffer* buffer,
                                            lmSpriteSet* set)
{
    unsigned i = 0;
    // The chain index comes back so that PlacePage can find the chunk holding the copy: the slot
    // just claimed is in the last chunk of that chain.
    lmGraphic* copy = AddGraphic(quad, layer, sub, lmRenderer::ThisThread(), &i);
    if (copy && buffer)
        PlacePage(copy, i, buffer, set, fillerPlacesPages);
    return copy;
}

// With now set, the page goes into the buffer at once. Otherwise the quad is noted with its chunk
// for later placing, which needs a set; without one nothing is noted.
void lmRenderScene::PlacePage(lmGraphic* quad, unsigned i, lmSpriteBuffer* buffer, lmSpriteSet* set, bool now)
{
    if (now)
        buffer->AddGraphicPage(quad, set);
    else if (set)
        renderer->NotePendingPage(*lastChunks[i], quad, buffer, set->GetIndex());
}

lmGraphic* lmRenderScene::ClaimSlotInNewChunk(unsigned i, bool blended)
{
    const void* self = lmRenderer::ThisThread();
    std::lock_guard<std::mutex> hold(lmRenderer::s_sceneLock);
    // AddGraphic tested this before the lock was taken, so the renderer may have gone in between.
    if (!renderer)
        return nullptr;
    if (filler.load(std::memory_order_relaxed) != self) {
        // The thread that drew here last is done with the scene (scripts
        // pass a scene from thread to thread, never share it): this one goes
        // on with its chains, unless the frame has already shown them.
        if (openShown)
            ResetOpen();
        filler.store(self, std::memory_order_relaxed);
    }
    // Settled together with the filler, as it decides whether this thread's sprite quads get their
    // pages at once or have them noted.
    fillerPlacesPages = renderer->IsFrameThread(self);
    lmRenderLayer* last = lastChunks[i];
    // A change of thread alone also leads here, so the last chunk may still have room.
    if (last && !last->IsFull())
        return last->Claim(blended);
    lmRenderLayer* chunk = renderer->TakeChunk();
    // With no chunk to be had, the quad is counted as dropped and the draw returns null.
    if (!chunk) {
        renderer->NoteDroppedQuad();
        return nullptr;
    }
    // New chunks go on the tail, which keeps quads of one draw index in the order they were drawn.
    if (last)
        last->next = chunk;
    else
        firstChunks[i] = chunk;
    lastChunks[i] = chunk;
    // The flag keeps the scene from being listed again for each further chunk.
    if (!chunksNoted) {
        chunksNoted = true;
        renderer->chunkHolders.push_back(this);
    }
    return chunk->Claim(blended);
}

void lmRenderScene::ResetLayers()
{
    ResetOpen();
    handed.Clear();
}

// Only the links are dropped; the chunks themselves belong to the renderer's pool. With the filler
// null, the next claim made under the lock names a new one.
void lmRenderScene::ResetOpen()
{
    std::fill(firstChunks.begin(), firstChunks.end(), nullptr);
    std::fill(lastChunks.begin(), lastChunks.end(), nullptr);
    filler.store(nullptr, std::memory_order_relaxed);
    openShown = false;
    glassDrawn.store(false, std::memory_order_relaxed);
}

void lmRenderScene::HandOver(bool afterWalk)
{
    handed.Take(firstChunks, lastChunks, glassDrawn.load(std::memory_order_relaxed), afterWalk);
    // The glass flag travels with the chains, so it is cleared only after Take has been given its
    // value.
    glassDrawn.store(false, std::memory_order_relaxed);
    filler.store(nullptr, std::memory_order_relaxed);
    openShown = false;
}

bool lmRenderScene::HoldsChunks() const
{
    if (!handed.Empty())
        return true;
    return std::any_of(firstChunks.begin(), firstChunks.end(), [](const lmRenderLayer* c) { return c != nullptr; });
}

// Open chains count only when nobody is filling them or the asking thread is, since another thread
// could be extending them during the walk. Handed-over chunks are counted either way. A chain with
// chunks of 16, 16 and 5 adds 37.
unsigned lmRenderScene::QuadsHeld(const void* thread) const
{
    const void* by = filler.load(std::memory_order_relaxed);
    const bool open = !by || by == thread;
    unsigned quads = 0;
    if (open)
        for (const lmRenderLayer* first : firstChunks)
            for (const lmRenderLayer* chunk = first; chunk; chunk = chunk->next)
                quads += chunk->count;
    handed.ForEachChunk([&](const lmRenderLayer& chunk) { quads += chunk.count; });
    return quads;
}

// Marks the open and handed-over chunks so that the pool passes over them, and appends them to the
// caller's list, which is what allows the marks to be taken off later.
void lmRenderScene::HoldChunks(std::vector<lmRenderLayer*>& held)
{
    auto hold = [&](lmRenderLayer& chunk) {
        chunk.held = true;
        held.push_back(&chunk);
    };
    for (lmRenderLayer* first : firstChunks)
        for (lmRenderLayer* chunk = first; chunk; chunk = chunk->next)
            hold(*chunk);
    handed.ForEachChunk(hold);
}

void lmRenderScene::UpdateRenderer()
{
    if (!renderer)
        return;
    VisitInDrawOrder([this](lmGraphic& q, float z) {
        // Depth and w = 1 go in before the quad is passed on, replacing the zeros left by its
        // constructor.
        q.SetDepth(z);
        renderer->AppendToFrameList(&q);
        return true;
    });
}

void lmRenderScene::SwapInScene()
{
    if (renderer)
        renderer->SwapInScene(this);
}
