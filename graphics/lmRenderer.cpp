#include "graphics/lmRenderer.h"

#include "core/HackCout.h"
#include "core/lmEngine.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderShader.h"
#include "graphics/lmSpriteBufferGLTexture.h"
#include "graphics/lmTexture.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/sprites/lmSpriteManager.h"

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
std::atomic<int> lmRenderer::_temporaryWindowed{0};

namespace {
lmTextureParameters TargetParameters(bool depth)
{
    lmTextureParameters p;
    p.renderTarget = 1;
    p.depthBuffer = depth ? 1 : 0;
    return p;
}
}

lmRenderer::lmRenderer(unsigned chunkCount, lmEngine* owner)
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
    chunks.resize(chunkCount > 1 ? chunkCount - 1 : 0);
    for (lmRenderLayer& chunk : chunks) {
        chunk.poolNext = firstChunk;
        firstChunk = &chunk;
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
    std::free(thumbnailPng);
    if (context)
        SDL_GL_DeleteContext(context);
    if (window)
        SDL_DestroyWindow(window);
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
}

lmRenderLayer* lmRenderer::GetBufferedLayer()
{
    lmRenderLayer* chunk = nextFreeChunk;
    if (!chunk)
        return nullptr;
    chunk->count = 0;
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

void lmRenderer::StageQuad(const lmGraphic* quad)
{
    for (const lmGraphicVertex& v : quad->vertices) {
        stagedPositions[stagedVertexCount] = v.position;
        stagedUvs[stagedVertexCount] = v.uv;
        stagedColours[stagedVertexCount] = v.colour;
        if (++stagedVertexCount == kBlockVertices) {
            UploadVertexChunk_PLATFORM();
            ++uploadBlock;
            stagedVertexCount = 0;
        }
    }
}

namespace {
float TriangleArea(const lmVector4& a, const lmVector4& b, const lmVector4& c)
{
    const float ux = a.x - c.x, uy = a.y - c.y, vx = b.x - c.x, vy = b.y - c.y;
    return std::fabs(ux * vy - uy * vx) * 0.5f;
}

struct SceneMark {
    const lmGraphic* tail;
    lmViewportSettings viewport;
};
}

void lmRenderer::ProcessLayers()
{
    // 1. Gather the scenes' quads, remembering where each scene begins.
    SceneMark marks[kMaxScenes + 1];
    unsigned markCount = 0;
    for (unsigned slot = 0; slot < sceneCount && slot < kMaxScenes; ++slot) {
        lmRenderScene* scene = scenes[slot];
        if (!scene)
            continue;
        marks[markCount++] = {listTail, scene->GetViewport()};
        scene->UpdateRenderer();
    }
    marks[markCount++] = {listTail, lmViewportSettings()};

    // 2. Pages placed into sprite-buffer cells during the draw go up now.
    if (spriteManager) {
        spriteManager->DuplicatePageInfo();
        spriteManager->UpdatePageBufferTextures();
    }

    // 3. The composite of render target 0 onto the window, y flipped.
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
    AppendToFrameList(&compositeQuad);

    // 4. Cut the list into batches and stream the vertices.
    stagedVertexCount = 0;
    uploadBlock = 0;
    batchCount = 0;
    _triangleCount = 0;
    _triangleArea = 0.0f;
    lmGraphicMaterial current;
    lmViewportSettings viewport;
    int inBatch = 0;
    unsigned nextMark = 0;
    const lmGraphic* previous = nullptr;
    bool stopped = false;
    for (lmGraphic* q = listHead; q; previous = q, q = q->next) {
        bool boundary = false;
        lmViewportSettings chosen = viewport;
        while (nextMark < markCount && marks[nextMark].tail == previous) {
            chosen = marks[nextMark].viewport;
            ++nextMark;
            boundary = true;
        }
        if (boundary || q->material != current) {
            if (inBatch > 0) {
                RecordBatch(inBatch, current, viewport);
                if (batchCount > kMaxBatches - 1) {
                    stopped = true;
                    break;
                }
            } else if (batchCount > kMaxBatches - 1) {
                stopped = true;
                break;
            }
            current = q->material;
            viewport = chosen;
            inBatch = 0;
        }
        StageQuad(q);
        _triangleCount += 2;
        const float scale = viewport.w * viewport.h * 0.25f;
        _triangleArea += (TriangleArea(q->vertices[0].position, q->vertices[1].position, q->vertices[2].position) +
                          TriangleArea(q->vertices[0].position, q->vertices[2].position, q->vertices[3].position)) *
                         scale;
        ++inBatch;
    }
    if (!stopped && inBatch > 0)
        RecordBatch(inBatch, current, viewport);
    if (stagedVertexCount > 0)
        UploadVertexChunk_PLATFORM();
    // The list points into chunks that ResetLayers hands back: forget it.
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

void lmRenderer::DrawFrame()
{
    const bool gl = context && !backend;
    if (gl)
        Begin_PLATFORM();
    int first = 0;
    for (unsigned b = 0; b < batchCount; ++b) {
        const int count = batchQuadCounts[b];
        if (count > 0) {
            if (backend)
                backend->DrawBatch(batchMaterials[b], batchViewports[b], first, count);
            else if (gl)
                DrawBatch(batchMaterials[b], batchViewports[b], first, count);
        }
        first += count;
    }
}
