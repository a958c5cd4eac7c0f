#pragma once
// The engine's one renderer: the SDL window and its OpenGL context, the 16:9
// viewport fitted into the window, the table of render scenes drawn each
// frame, the layer-chunk pool they copy their quads into, and the frame steps
// the engine runs after the scripts have drawn.
#include "graphics/lmGraphic.h"
#include "graphics/lmGraphicMaterial.h"
#include "graphics/lmViewportSettings.h"

#include <SDL.h>

class lmImmutableRefBuffer;

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class lmBitmap;
struct lmEngineFrame;
class lmFontManager;
class lmRenderBackend;
class lmRenderLayer;
class lmRenderScene;
class lmRenderShader;
class lmSpriteBuffer;
class lmSpriteManager;
class lmTexture;

class lmRenderer {
public:
    static constexpr unsigned kMaxScenes = 32;
    static constexpr unsigned kMaxBatches = 512;
    static constexpr unsigned kBatchArraySize = 2048;
    static constexpr unsigned kBlockVertices = 2048;
    static constexpr unsigned kVertexCapacity = 1048576;
    static constexpr unsigned kThumbnailWidth = 382;
    static constexpr unsigned kThumbnailHeight = 182;

    lmRenderer(unsigned chunkCount, lmEngineFrame* engine);
    ~lmRenderer();
    lmRenderer(const lmRenderer&) = delete;
    lmRenderer& operator=(const lmRenderer&) = delete;

    void SPRITE_Initialise();
    void FONT_Initialise();

    // Scene table. AddScene refuses a 33rd scene; SwapInScene a slot beyond 32.
    // Scripts on workers may change it while the main thread draws: it is
    // read and changed under the scene lock.
    bool AddScene(lmRenderScene* scene);
    void ResetScenes();
    bool SwapInScene(lmRenderScene* scene);
    unsigned GetSceneCount() const;
    lmRenderScene* GetScene(unsigned slot) const;
    // Every scene made with this renderer registers itself, so that one
    // destroyed leaves the table and scenes outliving the renderer forget it.
    // Scenes are made, forked and released on script workers as well as on
    // the main thread: both steps take the scene lock, which the frame's
    // walks hold, so that no walk meets a scene being destroyed. Unregistering
    // reads the scene's renderer under the lock, since the renderer may be
    // going at that moment.
    void RegisterScene(lmRenderScene* scene);
    static void UnregisterScene(lmRenderScene* scene);

    // Drawing on several threads. Each scene is drawn into by one thread at a
    // time, the thread that took its latest chunk (a scene passes to another
    // thread only once the first is done with it, as scripts order their
    // threads). The frame's thread (the one that runs PrepareFrame, by
    // default the one that made the renderer) takes what it drew itself at
    // its walk. Quads drawn on any other thread wait until that thread hands
    // them over: HandOverDraws, which each script worker calls when a work
    // item ends. The first frame whose walk begins after the hand-over shows
    // them (when their scene is in the table), and the reset of that frame
    // frees their chunks, shown or not (lmHandedChains); until then no frame
    // reads or frees chunks that another thread fills. Chunks are taken from
    // the pool under the scene lock, once a chunk, never a quad. Sprite pages
    // are placed into their cells on the frame's thread alone: a sprite drawn
    // on another thread gets its cell when the frame takes its quad.
    static void HandOverDraws();
    // Which thread is asking: a per-thread address, cheap to compare.
    static const void* ThisThread() { return &t_threadMark; }
    bool IsFrameThread(const void* thread = ThisThread()) const
    {
        return frameThread.load(std::memory_order_relaxed) == thread;
    }

    lmSpriteManager* GetSpriteManager() const { return spriteManager; }
    lmFontManager* GetFontManager() const { return fontManager; }
    lmTexture* GetRenderTarget0() const { return renderTarget0; }
    lmTexture* GetRenderTarget1() const { return renderTarget1; }
    lmTexture* GetNoiseTexture() const { return noiseTexture; }
    lmRenderShader* GetShader() const { return shader; }

    void SetBackgroundColour(unsigned colour) { backgroundColour = colour | 0xFF000000u; }
    unsigned GetBackgroundColour() const { return backgroundColour; }
    static void SetEmuScreenWidth(int width);
    static int GetViewportEmuWidth()
    {
        const int emulated = _viewportEmuWidth.load(std::memory_order_relaxed);
        return emulated ? emulated : _viewportWidth.load(std::memory_order_relaxed);
    }
    static int GetViewportEmuHeight()
    {
        const int emulated = _viewportEmuHeight.load(std::memory_order_relaxed);
        return emulated ? emulated : _viewportHeight.load(std::memory_order_relaxed);
    }
    static int GetViewportWidth() { return _viewportWidth; }
    static int GetViewportHeight() { return _viewportHeight; }
    static int GetRenderTriangleCount() { return _triangleCount; }
    static float GetRenderOverdraw() { return _triangleArea; }

    // The next free chunk of the pool, initialised; null when none is left.
    lmRenderLayer* GetBufferedLayer();
    // Quads lost since the last ResetLayers, and in the frame it closed.
    unsigned GetDroppedQuadCount() const { return droppedQuads; }
    unsigned GetLastFrameDroppedQuadCount() const { return lastFrameDropped; }
    // The most quads the pool's chunks hold in one frame.
    unsigned GetQuadCapacity() const;
    bool AddGraphicToBuffer(lmGraphic* quad) { AppendToFrameList(quad); return true; }
    void AppendToFrameList(lmGraphic* quad);
    void UpdateSprites();
    void ProcessScenes() {}
    void InitForFrame_Platform() {}

    // The 16:9 fit of a w x h window; results go to _viewportWidth/_viewportHeight.
    static void FitViewport(int w, int h);
    void CalculateViewportDimensions() { FitViewport(_screenWidth, _screenHeight); }

    // Frame steps, in this order, after the scripts' draw.
    void PrepareFrame();
    void ProcessLayers();
    void ResetLayers();
    void Update();
    // Update without the presentation: clears, draws every batch and
    // composites into the window's back buffer.
    void DrawFrame();
    // A frame that never reads render target 0 back, in a window that the
    // viewport fills, is drawn straight into the window, where the composite
    // would copy it texel for texel. Off: every frame takes render target 0
    // and the composite (tests compare the two).
    void SetDrawStraightToWindow(bool allowed) { straightAllowed = allowed; }
    // Whether the last DrawFrame drew straight into the window.
    bool DrewStraightToWindow() const { return plan.straight; }

    // What ProcessLayers recorded.
    unsigned GetBatchCount() const { return batchCount; }
    int GetBatchQuadCount(unsigned b) const { return b < batchCount ? batchQuadCounts[b] : 0; }
    lmGraphicMaterial GetBatchMaterial(unsigned b) const { return b < batchCount ? batchMaterials[b] : lmGraphicMaterial(); }
    lmViewportSettings GetBatchViewport(unsigned b) const { return b < batchCount ? batchViewports[b] : lmViewportSettings(); }
    void SetBackend(lmRenderBackend* b) { backend = b; }

    // Window and GL. InitialiseWindow_PLATFORM returns false (after the
    // alert) when there is no window or no GL context: start-up must end.
    bool InitialiseWindow_PLATFORM();
    bool HasContext() const { return context != nullptr; }
    void Initialise_PLATFORM();
    void SetVsync(bool on);
    bool GetVsync() const { return vsync; }
    void UpdateViewportSize_PLATFORM();
    void Begin_PLATFORM();
    void Present_PLATFORM();
    void SetRenderTarget_PLATFORM(lmTexture* target, float x, float y, float w, float h);
    void DrawBatch_PLATFORM(int firstQuad, int quadCount);
    void DrawBatch(lmGraphicMaterial material, lmViewportSettings viewport, int firstQuad, int quadCount);
    void RestoreBackBuffer_PLATFORM();
    void EnableBlending_PLATFORM();
    void DisableBlending_PLATFORM();
    void EnableZWrite_PLATFORM();
    void DisableZWrite_PLATFORM();
    void EnableZCull_PLATFORM();
    void DisableZCull_PLATFORM();
    void EnableTextureFilter_PLATFORM();
    void DisableTextureFilter_PLATFORM();
    void LockVertices_PLATFORM();
    void AddVertex_PLATFORM(const lmGraphicVertex* v);
    void UnlockVertices_PLATFORM();
    void UploadVertexChunk_PLATFORM();
    void ReleaseResources_PLATFORM();

    // Thumbnails: the next presented frame is read back into a 382 x 182 PNG.
    void RequestThumbnail() { thumbnailRequested = 1; }
    bool IsThumbnailRequested() const { return thumbnailRequested != 0; }
    const uint8_t* GetThumbnailPng() const;
    unsigned GetThumbnailPngSize() const;
    // The current level thumbnail (PNG bytes), shared: a loaded level hands
    // its screenshot over here and a saved level takes the current one back,
    // both holding a reference, so neither frees bytes the other still uses.
    lmImmutableRefBuffer* GetThumbnail() const { return thumbnailPng; }
    // Adds a reference to png (null allowed) and drops the old one.
    void SetThumbnail(lmImmutableRefBuffer* png);
    // Reads a w x h rectangle of the window's back buffer, (x, y) its top-left
    // corner from the window's top-left, as 0xAARRGGBB words, top row first.
    bool ReadWindowRect_PLATFORM(int x, int y, int w, int h, lmBitmap* out);
    bool ReadViewport_PLATFORM(lmBitmap* out);

    // The window's GL drawable as the window system has it (which may lag
    // behind the size SDL reports); false when it cannot be asked.
    bool GetDrawableSize_PLATFORM(int* width, int* height) const;

    bool IsFullscreen() const { return currentFullscreen; }
    SDL_Window* GetWindow() const { return window; }

    static int _screenWidth, _screenHeight;
    // Written by the main thread's viewport fit; read on any thread (a render
    // scene made on a script worker works out its camera transform from them).
    static std::atomic<int> _viewportWidth, _viewportHeight;
    static std::atomic<int> _viewportEmuWidth, _viewportEmuHeight;
    static int _triangleCount;
    static float _triangleArea;
    // Input's countdown of windowed frames after a browser launch (input,
    // below graphics, counts it down); windowed while it is not 0.
    static std::atomic<int>& _temporaryWindowed;

private:
    // Render scenes take chunks and note themselves as holders through the
    // pool's own steps, under the scene lock.
    friend class lmRenderScene;
    // Under the scene lock: GetBufferedLayer's step, passing over held chunks.
    lmRenderLayer* TakeChunk();
    // A quad that found no chunk: counted for the frame, and the first frame
    // that loses quads says so once on the debug stream (at ResetLayers).
    void NoteDroppedQuad() { ++droppedQuads; }
    // A sprite quad of the chunk drawn off the frame's thread: its page
    // waits for the frame, which places the pages of the chunk's quads.
    void NotePendingPage(lmRenderLayer& chunk, const lmGraphic* quad, lmSpriteBuffer* buffer, uint32_t set);
    void PlacePendingPages(lmRenderLayer& chunk);

    // What the recorded batches ask of the next DrawFrame, beyond drawing.
    struct FramePlan {
        bool composited = false;    // the composite is the last batch
        bool straight = false;      // draw into the window, skip the composite
        bool usesTarget1 = true;    // a batch reads or writes render target 1
        bool writesDepth = true;    // an opaque batch writes depth
    };
    void PlanFrame();
    // GL state as last set by the renderer within the current frame, so
    // that a batch changes only what differs (-1 / ~0u: not known).
    struct GLState {
        unsigned framebuffer = ~0u;
        int viewport[4] = {-1, -1, -1, -1};
        int blend = -1, depthMask = -1, depthTest = -1, clipUpperLeft = -1, alphaWrites = -1;
        unsigned texture = ~0u;
    };
    void ForgetGLState();
    void BindFramebuffer(unsigned framebuffer);
    void SetViewport(int x, int y, int w, int h);
    void SetBlending(bool on);
    void SetDepthWrites(bool on);
    void SetDepthTest(bool on);
    void BindTexture(unsigned texture);
    void SetTextureFilter(lmTexture* texture, bool linear);
    // A target's framebuffer and a viewport given in fractions of it.
    void BindTarget(lmTexture* target, float x, float y, float w, float h);
    // Render target 0 with a batch viewport, or the window in its place.
    void BindTarget0(const lmViewportSettings& viewport);
    void EndFrame_PLATFORM();
    void ReadWindowSize();
    void ResizeRenderTargets();
    void TakeThumbnail();
    void ReleaseGL();
    // Where the batching walk of ProcessLayers stands.
    struct BatchWalk {
        lmGraphicMaterial material;        // of the current batch
        lmViewportSettings viewport;       // of the current batch
        lmViewportSettings sceneViewport;  // of the last scene begun
        int inBatch = 0;                   // quads in the current batch
        float areaScale = 0.25f;           // of the current viewport, for the overdraw
        int triangles = 0;                 // staged so far
        float area = 0.0f;                 // their summed area
        bool sceneBegun = false;           // a scene began since the last quad: cut
        bool stopped = false;              // the batch limit was reached
    };
    static void BeginScene(BatchWalk& walk, const lmViewportSettings& viewport);
    // Cuts, stages and counts one quad, with its own depth or, when depth is
    // not null, at that depth (w = 1); false once the batch limit stops the frame.
    bool BatchQuad(BatchWalk& walk, const lmGraphic& quad, const float* depth = nullptr);
    void StageQuad(const lmGraphic& quad, const float* depth);
    // A scene's quads in depth order (those handed over to the frame, then
    // those drawn on this thread), and the given slots of one chunk at depth
    // z, through the same steps as BatchQuad; false once stopped.
    bool BatchScene(BatchWalk& walk, lmRenderScene& scene);
    bool BatchChunk(BatchWalk& walk, const lmRenderLayer& chunk, uint32_t slots, float z);
    void RecordBatch(int quads, lmGraphicMaterial material, lmViewportSettings viewport);
    // Stops the walk where the vertex buffers end; says so once.
    void NoteVertexOverflow(BatchWalk& walk);

    bool currentFullscreen = false;
    lmBitmap* thumbnail = nullptr;
    uint32_t thumbnailRequested = 0;
    lmImmutableRefBuffer* thumbnailPng = nullptr;
    lmSpriteManager* spriteManager = nullptr;
    lmFontManager* fontManager = nullptr;
    lmEngineFrame* engine;
    lmRenderLayer* nextFreeChunk = nullptr;
    lmRenderLayer* firstChunk = nullptr;
    std::vector<lmRenderLayer> chunks;
    // The buffer and sprite set index of each slot of each chunk whose page waits.
    struct PendingPage {
        lmSpriteBuffer* buffer = nullptr;
        uint32_t set = 0;
    };
    std::vector<PendingPage> pendingPages;
    // Guards the scene table, the live scenes, the chunk holders and the
    // chunk pool of every renderer, the chains and hand-overs of their
    // scenes, and a scene's renderer pointer when the renderer goes.
    static std::mutex s_sceneLock;
    // Every renderer alive, for the hand-overs.
    static std::set<lmRenderer*> s_renderers;
    __attribute__((tls_model("initial-exec"))) static inline thread_local char t_threadMark = 0;
    lmRenderScene* scenes[kMaxScenes] = {};
    unsigned sceneCount = 0;
    std::set<lmRenderScene*> liveScenes;
    // The scenes holding chunks (their own thread's or handed over).
    std::vector<lmRenderScene*> chunkHolders;
    // Chunks the last reset left to scenes still filled on other threads.
    std::vector<lmRenderLayer*> heldChunks;
    std::atomic<const void*> frameThread{nullptr};
    // The frame's walk has run and its reset not yet: hand-overs now wait
    // for the next frame.
    bool walked = false;
    unsigned backgroundColour = 0xFF353535u;
    lmTexture* renderTarget0 = nullptr;
    lmTexture* renderTarget1 = nullptr;
    lmTexture* noiseTexture = nullptr;
    lmRenderShader* shader = nullptr;
    unsigned stagedVertexCount = 0;
    std::vector<int> batchQuadCounts;
    std::vector<lmGraphicMaterial> batchMaterials;
    std::vector<lmViewportSettings> batchViewports;
    unsigned batchCount = 0;
    lmGraphic* listHead = nullptr;
    lmGraphic* listTail = nullptr;
    // The quad that shows render target 0 in the window; built by ProcessLayers.
    lmGraphic compositeQuad;
    bool vsync = true;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    unsigned vertexArray = 0;
    unsigned vertexBuffers[3] = {};
    unsigned indexBuffer = 0;
    std::vector<lmVector4> stagedPositions;
    std::vector<lmVector4> stagedUvs;
    std::vector<lmVector4> stagedColours;
    unsigned uploadBlock = 0;
    bool depthTestActive = false;
    lmRenderBackend* backend = nullptr;
    FramePlan plan;
    GLState glState;
    bool compositeRecorded = false;   // by the last ProcessLayers
    bool straightCapable = false;     // window of 8-bit colour, 24-bit depth, and clip control
    bool straightAllowed = true;
    bool depthWritten = false;        // a batch of this frame has written depth
    unsigned frameStamp = 0;          // counts frames, for per-frame caches
    unsigned droppedQuads = 0;        // since the last ResetLayers
    unsigned lastFrameDropped = 0;
    bool droppedReported = false;     // the debug line is written once
    bool overflowReported = false;    // likewise for the vertex buffers
};
