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
#include "graphics/sprites/lmSpriteManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int lmRenderer::_screenWidth = 0;
int lmRenderer::_screenHeight = 0;
int lmRenderer::_viewportWidth = 0;
int lmRenderer::_viewportHeight = 0;
int lmRenderer::_viewportEmuWidth = 0;
int lmRenderer::_viewportEmuHeight = 0;
int lmRenderer::_triangleCount = 0;
float lmRenderer::_triangleArea = 0.0f;
std::atomic<int>& lmRenderer::_temporaryWindowed = lmInput::_temporaryWindowed;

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
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
        chunk->poolNext = firstChunk;
        firstChunk = &*chunk;
    }
    nextFreeChunk = firstChunk;
}

lmRenderer::~lmRenderer()
{
    // Scenes that outlive the renderer must not reach it again.
    for (lmRenderScene* scene : liveScenes)
        scene->DetachRenderer();
    liveScenes.clear();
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

void lmRenderer::RegisterScene(lmRenderScene* scene)
{
    liveScenes.insert(scene);
}

void lmRenderer::UnregisterScene(lmRenderScene* scene)
{
    liveScenes.erase(scene);
    for (lmRenderScene*& slot : scenes)
        if (slot == scene)
            slot = nullptr;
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
    lmRenderLayer* chunk = nextFreeChunk;
    if (!chunk)
        return nullptr;
    chunk->Initialise();
    chunk->next = nullptr;
    nextFreeChunk = chunk->poolNext;
    return chunk;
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

void lmRenderer::StageQuad(const lmGraphic& quad, const float* depth)
{
    // A block holds a whole number of quads, so it can only fill after a
    // quad's last vertex.
    static_assert(kBlockVertices % 4 == 0, "staging blocks hold whole quads");
    lmVector4* positions = stagedPositions.data() + stagedVertexCount;
    lmVector4* uvs = stagedUvs.data() + stagedVertexCount;
    lmVector4* colours = stagedColours.data() + stagedVertexCount;
    if (depth) {
        const float z = *depth;
        for (int i = 0; i < 4; ++i) {
            const lmGraphicVertex& v = quad.vertices[i];
            positions[i] = lmVector4(v.position.x, v.position.y, z, 1.0f);
            uvs[i] = v.uv;
            colours[i] = v.colour;
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            positions[i] = quad.vertices[i].position;
            uvs[i] = quad.vertices[i].uv;
            colours[i] = quad.vertices[i].colour;
        }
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

void lmRenderer::ProcessLayers()
{
    // Pages placed into sprite-buffer cells during the draw go up first;
    // ordering the quads does not touch them.
    if (spriteManager) {
        spriteManager->DuplicatePageInfo();
        spriteManager->UpdatePageBufferTextures();
    }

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
    lmRenderScene* walked[kMaxScenes];
    unsigned walkedCount = 0;
    for (unsigned slot = 0; slot < sceneCount && slot < kMaxScenes && !walk.stopped; ++slot) {
        lmRenderScene* scene = scenes[slot];
        if (!scene)
            continue;
        BeginScene(walk, scene->GetViewport());
        // A scene in the table twice is drawn once: its quads are in one place only.
        if (std::find(walked, walked + walkedCount, scene) != walked + walkedCount)
            continue;
        walked[walkedCount++] = scene;
        scene->VisitInDrawOrder([this, &walk](lmGraphic& q, float z) { return BatchQuad(walk, q, &z); });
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
    nextFreeChunk = firstChunk;
    // Every scene, in the table or not: a scene left out would keep chunks
    // that now belong to the pool again and write into another scene's.
    for (lmRenderScene* scene : liveScenes)
        scene->ResetLayers();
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
