#include "graphics/lmRenderer.h"

#include "core/HackCout.h"
#include "core/input/lmInput.h"
#include "core/lmEngineFrame.h"
#include "core/lmImmutableRefBuffer.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderShader.h"
#include "graphics/lmSpriteBufferGLTexture.h"
#include "graphics/lmTexture.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <xmmintrin.h>

int lmRenderer::_screenWidth = 0;
int lmRenderer::_screenHeight = 0;
std::atomic<int> lmRenderer::_viewportWidth{0};
std::atomic<int> lmRenderer::_viewportHeight{0};
std::atomic<int> lmRenderer::_viewportEmuWidth{0};
std::atomic<int> lmRenderer::_viewportEmuHeight{0};
int lmRenderer::_triangleCount = 0;
float lmRenderer::_triangleArea = 0.0f;
std::atomic<int>& lmRenderer::_temporaryWindowed = lmInput::_temporaryWindowed;
std::mutex lmRenderer::s_sceneLock;
std::set<lmRenderer*> lmRenderer::s_renderers;

namespace {
lmTextureParameters TargetParameters(bool depth)
{
    lmTextureParameters p;
    p.renderTarget = 1;
    p.depthBuffer = depth ? 1 : 0;
    return p;
}
}

lmRenderer::lmRenderer(unsigned chunkCount, lmEngineFrame* owner)
    : engine(owner), batchQuadCounts(kBatchArraySize, 0), batchMaterials(kBatchArraySize),
      batchViewports(kBatchArraySize), stagedPositions(kBlockVertices), stagedUvs(kBlockVertices),
      stagedColours(kBlockVertices)
{
    thumbnail = new lmBitmap();
    thumbnail->Allocate(kThumbnailWidth, kThumbnailHeight);
    renderTarget0 = new lmTexture(this, 0, 0, TargetParameters(true));
    renderTarget1 = new lmTexture(this, 0, 0, TargetParameters(false));
    noiseTexture = new lmTexture(this, 128, 128, lmTextureParameters());
    shader = new lmRenderShader();
    // chunkCount - 1 chunks, each pushed on the front of the pool chain.
    // They are pushed from the back of the array, so that the chain, and with
    // it a frame's chunk walk, runs forward through memory (kinder to the
    // cache's prefetching than running backwards).
    chunks.resize(chunkCount > 1 ? chunkCount - 1 : 0);
    pendingPages.resize(chunks.size() * lmRenderLayer::kSlots);
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
        chunk->poolNext = firstChunk;
        firstChunk = &*chunk;
    }
    nextFreeChunk = firstChunk;
    frameThread.store(ThisThread(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(s_sceneLock);
    s_renderers.insert(this);
}

lmRenderer::~lmRenderer()
{
    // Scenes that outlive the renderer must not reach it again.
    {
        std::lock_guard<std::mutex> hold(s_sceneLock);
        s_renderers.erase(this);
        for (lmRenderScene* scene : liveScenes)
            scene->DetachRenderer();
        liveScenes.clear();
        chunkHolders.clear();
        heldChunks.clear();
    }
    delete fontManager;
    fontManager = nullptr;
    if (spriteManager)
        spriteManager->ReleaseTextures();
    delete spriteManager;
    spriteManager = nullptr;
    delete renderTarget0;
    delete renderTarget1;
    delete noiseTexture;
    ReleaseGL();
    delete shader;
    shader = nullptr;
    delete thumbnail;
    SetThumbnail(nullptr);
    if (context)
        SDL_GL_DeleteContext(context);
    if (window)
        SDL_DestroyWindow(window);
}

const uint8_t* lmRenderer::GetThumbnailPng() const
{
    return thumbnailPng ? thumbnailPng->GetData() : nullptr;
}

unsigned lmRenderer::GetThumbnailPngSize() const
{
    return thumbnailPng ? thumbnailPng->GetSize() : 0;
}

void lmRenderer::SetThumbnail(lmImmutableRefBuffer* png)
{
    if (png)
        png->AddRef();
    if (thumbnailPng)
        thumbnailPng->Release();
    thumbnailPng = png;
}

void lmRenderer::SPRITE_Initialise()
{
    if (spriteManager)
        return;
    spriteManager = new lmSpriteManager(this, lmSpriteBufferGLTexture::Factory(this));
    noiseTexture->SetUid(spriteManager->AddTexture(noiseTexture));
    renderTarget1->SetUid(spriteManager->AddTexture(renderTarget1));
    renderTarget0->SetUid(spriteManager->AddTexture(renderTarget0));
}

void lmRenderer::FONT_Initialise()
{
    if (fontManager)
        return;
    fontManager = new lmFontManager();
    fontManager->SPRITE_Initialise(spriteManager);
}

bool lmRenderer::AddScene(lmRenderScene* scene)
{
    if (!scene)
        return false;
    std::lock_guard<std::mutex> hold(s_sceneLock);
    if (sceneCount >= kMaxScenes) {
        lmDbg << "Render scene table full: scene not added\n";
        return false;
    }
    scene->SetSlotIndex(sceneCount);
    scenes[sceneCount++] = scene;
    return true;
}

bool lmRenderer::SwapInScene(lmRenderScene* scene)
{
    if (!scene)
        return false;
    std::lock_guard<std::mutex> hold(s_sceneLock);
    const unsigned slot = scene->GetSlotIndex();
    if (slot >= kMaxScenes) {
        lmDbg << "Render scene slot " << slot << " out of range\n";
        return false;
    }
    while (slot >= sceneCount)
        scenes[sceneCount++] = nullptr;
    scenes[slot] = scene;
    return true;
}

void lmRenderer::ResetScenes()
{
    std::lock_guard<std::mutex> hold(s_sceneLock);
    sceneCount = 0;
}

unsigned lmRenderer::GetSceneCount() const
{
    std::lock_guard<std::mutex> hold(s_sceneLock);
    return sceneCount;
}

lmRenderScene* lmRenderer::GetScene(unsigned slot) const
{
    std::lock_guard<std::mutex> hold(s_sceneLock);
    return slot < kMaxScenes ? scenes[slot] : nullptr;
}

void lmRenderer::RegisterScene(lmRenderScene* scene)
{
    std::lock_guard<std::mutex> hold(s_sceneLock);
    liveScenes.insert(scene);
}

void lmRenderer::UnregisterScene(lmRenderScene* scene)
{
    std::lock_guard<std::mutex> hold(s_sceneLock);
    lmRenderer* renderer = scene->GetRenderer();
    if (!renderer)
        return;
    renderer->liveScenes.erase(scene);
    for (lmRenderScene*& slot : renderer->scenes)
        if (slot == scene)
            slot = nullptr;
    std::vector<lmRenderScene*>& holders = renderer->chunkHolders;
    holders.erase(std::remove(holders.begin(), holders.end(), scene), holders.end());
}

void lmRenderer::HandOverDraws()
{
    const void* self = ThisThread();
    std::lock_guard<std::mutex> hold(s_sceneLock);
    for (lmRenderer* renderer : s_renderers) {
        // The frame's own thread has its quads taken at the walk.
        if (renderer->frameThread.load(std::memory_order_relaxed) == self)
            continue;
        for (lmRenderScene* scene : renderer->chunkHolders)
            if (scene->filler.load(std::memory_order_relaxed) == self)
                scene->HandOver(renderer->walked);
    }
}

void lmRenderer::SetEmuScreenWidth(int width)
{
    if (width < 0)
        width = 0;
    _viewportEmuWidth = width;
    _viewportEmuHeight = width * 9 / 16;
    lmInput::SetMouseScale(_viewportWidth, _viewportEmuWidth);
}

lmRenderLayer* lmRenderer::GetBufferedLayer()
{
    std::lock_guard<std::mutex> hold(s_sceneLock);
    return TakeChunk();
}

lmRenderLayer* lmRenderer::TakeChunk()
{
    lmRenderLayer* chunk = nextFreeChunk;
    while (chunk && chunk->held)
        chunk = chunk->poolNext;
    if (!chunk) {
        nextFreeChunk = nullptr;
        return nullptr;
    }
    chunk->Initialise();
    chunk->next = nullptr;
    nextFreeChunk = chunk->poolNext;
    return chunk;
}

unsigned lmRenderer::GetQuadCapacity() const
{
    return unsigned(chunks.size()) * lmRenderLayer::kSlots;
}

void lmRenderer::AppendToFrameList(lmGraphic* quad)
{
    quad->next = nullptr;
    if (listTail)
        listTail->next = quad;
    else
        listHead = quad;
    listTail = quad;
}

void lmRenderer::UpdateSprites()
{
    if (spriteManager)
        spriteManager->UpdateSpriteBufferPriorities();
}

void lmRenderer::FitViewport(int w, int h)
{
    // Input reads the window size from here, whatever it is.
    lmInput::SetScreenSize(w, h);
    if (w == 0 || h == 0)
        return;
    int vw, vh;
    if ((static_cast<float>(w) / static_cast<float>(h)) / 1.7777778f <= 1.0f) {
        vw = w;
        vh = static_cast<int>(static_cast<float>(w) * 0.0625f * 9.0f);
    } else {
        vh = h;
        vw = static_cast<int>(static_cast<float>(h) / 9.0f * 16.0f);
    }
    vw &= ~1;
    vh &= ~1;
    if (vw <= 17)
        vw = 18;
    if (vh <= 31)
        vh = 32;
    _viewportWidth = vw;
    _viewportHeight = vh;
    lmInput::SetMouseScale(_viewportWidth, _viewportEmuWidth);
}

void lmRenderer::PrepareFrame()
{
    frameThread.store(ThisThread(), std::memory_order_relaxed);
    UpdateViewportSize_PLATFORM();
    listHead = listTail = nullptr;
    UpdateSprites();
}

void lmRenderer::RecordBatch(int quads, lmGraphicMaterial material, lmViewportSettings viewport)
{
    batchQuadCounts[batchCount] = quads;
    batchMaterials[batchCount] = material;
    batchViewports[batchCount] = viewport;
    ++batchCount;
}

inline void lmRenderer::StageQuad(const lmGraphic& quad, const float* depth)
{
    // A block holds a whole number of quads, so it can only fill after a
    // quad's last vertex.
    static_assert(kBlockVertices % 4 == 0, "staging blocks hold whole quads");
    float* positions = &stagedPositions[stagedVertexCount].x;
    float* uvs = &stagedUvs[stagedVertexCount].x;
    float* colours = &stagedColours[stagedVertexCount].x;
    const lmGraphicVertex* v = quad.vertices;
    if (depth) {
        // (x, y) of the quad, (z, w) = (depth, 1).
        const __m128 zw = _mm_setr_ps(*depth, 1.0f, *depth, 1.0f);
        for (int i = 0; i < 4; ++i)
            _mm_storeu_ps(positions + 4 * i, _mm_movelh_ps(_mm_loadu_ps(&v[i].position.x), zw));
    } else {
        for (int i = 0; i < 4; ++i)
            _mm_storeu_ps(positions + 4 * i, _mm_loadu_ps(&v[i].position.x));
    }
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(uvs + 4 * i, _mm_loadu_ps(&v[i].uv.x));
        _mm_storeu_ps(colours + 4 * i, _mm_loadu_ps(&v[i].colour.x));
    }
    stagedVertexCount += 4;
    if (stagedVertexCount == kBlockVertices) {
        UploadVertexChunk_PLATFORM();
        ++uploadBlock;
        stagedVertexCount = 0;
    }
}

namespace {
float TriangleArea(const lmVector4& a, const lmVector4& b, const lmVector4& c)
{
    const float ux = a.x - c.x, uy = a.y - c.y, vx = b.x - c.x, vy = b.y - c.y;
    return std::fabs(ux * vy - uy * vx) * 0.5f;
}
}

void lmRenderer::BeginScene(BatchWalk& walk, const lmViewportSettings& viewport)
{
    // Scenes that add nothing before the next quad leave only the last one's viewport.
    walk.sceneBegun = true;
    walk.sceneViewport = viewport;
}

inline bool lmRenderer::BatchQuad(BatchWalk& walk, const lmGraphic& quad, const float* depth)
{
    // The vertex buffers hold a whole number of blocks: a quad past them
    // would be drawn from vertices never uploaded.
    static_assert(kVertexCapacity % kBlockVertices == 0, "the vertex buffers hold whole blocks");
    if (uploadBlock == kVertexCapacity / kBlockVertices) {
        NoteVertexOverflow(walk);
        return false;
    }
    // A scene boundary cuts even when the material and viewport are unchanged.
    if (walk.sceneBegun || quad.material != walk.material) {
        if (walk.inBatch > 0)
            RecordBatch(walk.inBatch, walk.material, walk.viewport);
        if (batchCount > kMaxBatches - 1) {
            walk.stopped = true;
            return false;
        }
        walk.material = quad.material;
        if (walk.sceneBegun)
            walk.viewport = walk.sceneViewport;
        walk.areaScale = walk.viewport.w * walk.viewport.h * 0.25f;
        walk.sceneBegun = false;
        walk.inBatch = 0;
    }
    StageQuad(quad, depth);
    walk.triangles += 2;
    const lmVector4 &p0 = quad.vertices[0].position, &p1 = quad.vertices[1].position,
                    &p2 = quad.vertices[2].position, &p3 = quad.vertices[3].position;
    walk.area += (TriangleArea(p0, p1, p2) + TriangleArea(p0, p2, p3)) * walk.areaScale;
    ++walk.inBatch;
    return true;
}

bool lmRenderer::BatchChunk(BatchWalk& walk, const lmRenderLayer& chunk, uint32_t slots, float z)
{
    // BatchQuad, quad by quad, with what it keeps in the walk held in locals
    // while the material stays: the stores into the staging arrays cannot
    // then touch them. Cuts and the buffers' end go through BatchQuad itself.
    const __m128 zw = _mm_setr_ps(z, 1.0f, z, 1.0f);
    float area = walk.area, scale = walk.areaScale;
    int run = 0;
    while (slots) {
        const lmGraphic& quad = chunk.graphics[__builtin_ctz(slots)];
        slots &= slots - 1;
        if (walk.sceneBegun || quad.material != walk.material || uploadBlock == kVertexCapacity / kBlockVertices) {
            walk.area = area;
            walk.inBatch += run;
            walk.triangles += 2 * run;
            run = 0;
            if (!BatchQuad(walk, quad, &z))
                return false;
            area = walk.area;
            scale = walk.areaScale;
            continue;
        }
        float* positions = &stagedPositions[stagedVertexCount].x;
        float* uvs = &stagedUvs[stagedVertexCount].x;
        float* colours = &stagedColours[stagedVertexCount].x;
        const lmGraphicVertex* v = quad.vertices;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_ps(positions + 4 * i, _mm_movelh_ps(_mm_loadu_ps(&v[i].position.x), zw));
            _mm_storeu_ps(uvs + 4 * i, _mm_loadu_ps(&v[i].uv.x));
            _mm_storeu_ps(colours + 4 * i, _mm_loadu_ps(&v[i].colour.x));
        }
        stagedVertexCount += 4;
        if (stagedVertexCount == kBlockVertices) {
            UploadVertexChunk_PLATFORM();
            ++uploadBlock;
            stagedVertexCount = 0;
        }
        const lmVector4 &p0 = v[0].position, &p1 = v[1].position, &p2 = v[2].position, &p3 = v[3].position;
        area += (TriangleArea(p0, p1, p2) + TriangleArea(p0, p2, p3)) * scale;
        ++run;
    }
    walk.area = area;
    walk.inBatch += run;
    walk.triangles += 2 * run;
    return true;
}

void lmRenderer::NotePendingPage(lmRenderLayer& chunk, const lmGraphic* quad, lmSpriteBuffer* buffer, uint32_t set)
{
    const unsigned k = unsigned(quad - chunk.graphics);
    chunk.pendingSlots |= 1u << k;
    pendingPages[size_t(&chunk - chunks.data()) * lmRenderLayer::kSlots + k] = PendingPage{buffer, set};
}

void lmRenderer::PlacePendingPages(lmRenderLayer& chunk)
{
    const PendingPage* pending = &pendingPages[size_t(&chunk - chunks.data()) * lmRenderLayer::kSlots];
    for (uint32_t slots = chunk.pendingSlots; slots; slots &= slots - 1) {
        const unsigned k = unsigned(__builtin_ctz(slots));
        const PendingPage& p = pending[k];
        // A set unloaded meanwhile leaves the quad unmapped, as a page that
        // finds no cell does.
        if (lmSpriteSet* set = spriteManager ? spriteManager->GetSpriteSet(p.set) : nullptr)
            p.buffer->AddGraphicPage(&chunk.graphics[k], set);
    }
    chunk.pendingSlots = 0;
}

bool lmRenderer::BatchScene(BatchWalk& walk, lmRenderScene& scene)
{
    // Opaque: nearest draw index first; blended: farthest first. Each pass
    // takes from a chunk only the slots its chunk notes for it. The quads
    // handed over come first, then the ones this thread drew, whose chains
    // no other thread fills meanwhile.
    const unsigned n = scene.GetDrawIndexCount();
    const bool own = scene.filler.load(std::memory_order_relaxed) == ThisThread();
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t want = pass ? ~0u : 0u;
        for (unsigned k = 0; k < n; ++k) {
            const unsigned i = pass ? k : n - 1 - k;
            const float z = scene.GetLayerDepth(i);
            lmRenderLayer* const chains[2] = {scene.handed.ForWalk(i), own ? scene.firstChunks[i] : nullptr};
            for (lmRenderLayer* chunk : chains) {
                for (; chunk; chunk = chunk->next) {
                    if (chunk->pendingSlots)
                        PlacePendingPages(*chunk);
                    const uint32_t used = chunk->count >= 32 ? ~0u : (1u << chunk->count) - 1u;
                    const uint32_t slots = used & ~(chunk->blendedSlots ^ want);
                    if (slots && !BatchChunk(walk, *chunk, slots, z))
                        return false;
                }
            }
        }
    }
    return true;
}

void lmRenderer::NoteVertexOverflow(BatchWalk& walk)
{
    walk.stopped = true;
    // What was staged is drawn: the batch under way is recorded.
    if (walk.inBatch > 0)
        RecordBatch(walk.inBatch, walk.material, walk.viewport);
    walk.inBatch = 0;
    if (overflowReported)
        return;
    overflowReported = true;
    lmDbg << "Render vertex buffers full: a frame asked for more than " << kVertexCapacity / 4
          << " quads; the rest is not drawn\n";
}

void lmRenderer::ProcessLayers()
{
    // The composite of render target 0 onto the window, y flipped.
    compositeQuad = lmGraphic();
    compositeQuad.material = lmGraphicMaterial(renderTarget0->GetUid(), 254, 0);
    const float e = _screenWidth ? float(_viewportWidth) / float(_screenWidth) : 1.0f;
    const float f = _screenHeight ? float(_viewportHeight) / float(_screenHeight) : 1.0f;
    const float vw = float(_viewportWidth), vh = float(_viewportHeight);
    const float px[4] = {-e, e, e, -e}, py[4] = {-f, -f, f, f};
    const float u[4] = {0.0f, vw, vw, 0.0f}, v[4] = {vh, vh, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        compositeQuad.vertices[i].position = lmVector4(px[i], py[i], 0.0f, 1.0f);
        compositeQuad.vertices[i].uv = lmVector4(u[i], v[i], 0.0f, 0.0f);
        compositeQuad.vertices[i].colour = lmVector4(1.0f, 1.0f, 1.0f, 1.0f);
    }

    stagedVertexCount = 0;
    uploadBlock = 0;
    batchCount = 0;
    _triangleCount = 0;
    _triangleArea = 0.0f;

    // One walk orders, stages and batches: each scene hands its quads over in
    // depth order straight into the batching step, so a frame's quads are
    // read once rather than once to order them and once more to batch them.
    BatchWalk walk;
    // Quads appended with AddGraphicToBuffer since PrepareFrame come first,
    // before any scene boundary.
    for (const lmGraphic* q = listHead; q && !walk.stopped; q = q->next)
        BatchQuad(walk, *q);
    lmRenderScene* shown[kMaxScenes];
    unsigned shownCount = 0;
    const void* self = ThisThread();
    std::unique_lock<std::mutex> hold(s_sceneLock);
    for (unsigned slot = 0; slot < sceneCount && slot < kMaxScenes && !walk.stopped; ++slot) {
        lmRenderScene* scene = scenes[slot];
        if (!scene)
            continue;
        BeginScene(walk, scene->GetViewport());
        // A scene in the table twice is drawn once: its quads are in one place only.
        if (std::find(shown, shown + shownCount, scene) != shown + shownCount)
            continue;
        shown[shownCount++] = scene;
        BatchScene(walk, *scene);
    }
    // What was handed over is shown now, and only now; what this thread
    // drew goes at the reset, or when another thread takes the scene over
    // before it.
    for (unsigned k = 0; k < shownCount; ++k) {
        shown[k]->handed.Shown();
        if (shown[k]->filler.load(std::memory_order_relaxed) == self)
            shown[k]->openShown = true;
    }
    walked = true;
    hold.unlock();
    // Pages placed into sprite-buffer cells during the draw, and by the walk
    // for quads drawn on other threads, go up before anything is drawn.
    if (spriteManager) {
        spriteManager->DuplicatePageInfo();
        spriteManager->UpdatePageBufferTextures();
    }
    BeginScene(walk, lmViewportSettings());
    if (!walk.stopped)
        BatchQuad(walk, compositeQuad);

    if (!walk.stopped && walk.inBatch > 0)
        RecordBatch(walk.inBatch, walk.material, walk.viewport);
    compositeRecorded = !walk.stopped;
    _triangleCount = walk.triangles;
    _triangleArea = walk.area;
    if (stagedVertexCount > 0)
        UploadVertexChunk_PLATFORM();
    // Quads handed in with AddGraphicToBuffer belong to this frame only.
    listHead = listTail = nullptr;
}

void lmRenderer::ResetLayers()
{
    const void* self = ThisThread();
    std::lock_guard<std::mutex> hold(s_sceneLock);
    if (droppedQuads > 0 && !droppedReported) {
        // The quads of the chains no other thread is filling now.
        unsigned held = 0;
        for (const lmRenderScene* scene : chunkHolders)
            held += scene->QuadsHeld(self);
        lmDbg << "Render chunks full: a frame asked for " << held + droppedQuads << " quads, "
              << droppedQuads << " not drawn; the " << chunks.size() << " chunks hold at most "
              << GetQuadCapacity() << "\n";
        droppedReported = true;
    }
    lastFrameDropped = droppedQuads;
    droppedQuads = 0;
    nextFreeChunk = firstChunk;
    for (lmRenderLayer* chunk : heldChunks)
        chunk->held = false;
    heldChunks.clear();
    // Every scene that took chunks, in the table or not: a scene left out
    // would keep chunks that now belong to the pool again and write into
    // another scene's. What was handed over before the walk goes, shown or
    // not. Chains another thread still fills, and chains handed over after
    // the walk, stay with their scene, and the pool passes over their chunks
    // until a later reset finds them free.
    // The list is kept in place: the scenes still holding chunks move up.
    size_t stillHolding = 0;
    for (lmRenderScene* scene : chunkHolders) {
        const void* filler = scene->filler.load(std::memory_order_relaxed);
        if (!filler || filler == self)
            scene->ResetOpen();
        scene->handed.Reset();
        if (scene->HoldsChunks()) {
            scene->HoldChunks(heldChunks);
            chunkHolders[stillHolding++] = scene;
        } else {
            scene->chunksNoted = false;
        }
    }
    chunkHolders.resize(stillHolding);
    walked = false;
}

void lmRenderer::Update()
{
    DrawFrame();
    if (context && !backend)
        Present_PLATFORM();
}

void lmRenderer::PlanFrame()
{
    plan = FramePlan();
    plan.composited = compositeRecorded && batchCount > 0;
    plan.usesTarget1 = plan.writesDepth = false;
    const uint16_t target0 = renderTarget0->GetUid(), target1 = renderTarget1->GetUid();
    bool readsTarget0 = false, knownTechniques = true;
    const unsigned scene = plan.composited ? batchCount - 1 : batchCount;
    for (unsigned b = 0; b < scene; ++b) {
        if (batchQuadCounts[b] <= 0)
            continue;
        const lmGraphicMaterial m = batchMaterials[b];
        const unsigned technique = m.GetTechnique(), texture = m.GetTexture();
        switch (technique) {
        case 150:
        case 152: continue;  // markers, never drawn
        case 0: case 1: case 2: case 9: case 10: case 151: case 250: case 253: case 254: break;
        default: knownTechniques = false; break;
        }
        if (technique == 253 || technique == 254 || (target0 && texture == target0))
            readsTarget0 = true;
        if (technique == 253 || (technique != 0 && target1 && texture == target1))
            plan.usesTarget1 = true;
        if (!m.IsBlended() && technique <= 2)
            plan.writesDepth = true;
    }
    plan.straight = straightAllowed && straightCapable && plan.composited && !readsTarget0 && knownTechniques &&
                    _viewportWidth == _screenWidth && _viewportHeight == _screenHeight;
    if (plan.straight) {
        // The drawable itself must be the viewport's size: drawn into a
        // buffer of another size (a resize not yet through), the same
        // viewport lands at another offset and rounds differently.
        int w = 0, h = 0;
        plan.straight = GetDrawableSize_PLATFORM(&w, &h) && w == _viewportWidth && h == _viewportHeight;
    }
}

void lmRenderer::DrawFrame()
{
    const bool gl = context && !backend;
    plan = FramePlan();
    if (gl)
        Begin_PLATFORM();
    // Drawn straight, the window already holds what the composite would copy.
    const unsigned drawn = plan.straight ? batchCount - 1 : batchCount;
    int first = 0;
    for (unsigned b = 0; b < drawn; ++b) {
        const int count = batchQuadCounts[b];
        if (count > 0) {
            if (backend)
                backend->DrawBatch(batchMaterials[b], batchViewports[b], first, count);
            else if (gl)
                DrawBatch(batchMaterials[b], batchViewports[b], first, count);
        }
        first += count;
    }
    if (gl)
        EndFrame_PLATFORM();
}
