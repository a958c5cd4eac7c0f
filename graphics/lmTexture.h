#pragma once
// One GL texture, optionally a render target with a framebuffer and a depth
// buffer. GL objects exist only between Allocate and Release; without a
// current GL context (tests without a display) the GL steps are skipped and
// only the bookkeeping changes.
#include "graphics/lmTextureParameters.h"

#include <cstdint>

class lmBitmap;
class lmRenderer;

class lmTexture {
public:
    lmTexture(lmRenderer* renderer, unsigned width, unsigned height, lmTextureParameters parameters);
    ~lmTexture();
    lmTexture(const lmTexture&) = delete;
    lmTexture& operator=(const lmTexture&) = delete;

    uint16_t GetUid() const { return textureId; }
    void SetUid(uint16_t id) { textureId = id; }
    void SetScale(unsigned s) { scale = s ? s : 1; }
    void SetScaleOld(unsigned s) { oldScale = s; }
    unsigned GetScale() const { return scale; }
    unsigned GetScaleOld() const { return oldScale; }
    void SetSize(unsigned w, unsigned h) { width = w; height = h; }
    unsigned GetWidth() const { return width; }
    unsigned GetHeight() const { return height; }
    unsigned GetAllocatedWidth() const { return width / scale; }
    unsigned GetAllocatedHeight() const { return height / scale; }
    const lmTextureParameters& GetParameters() const { return parameters; }
    bool HasDepthBuffer() const { return parameters.renderTarget && parameters.depthBuffer; }

    void Allocate();
    bool ReallocateIfModified();
    bool UpdateRect(unsigned x, unsigned y, const lmBitmap* bitmap) { return UpdateRect_PLATFORM(x, y, bitmap); }
    bool UpdateRow(unsigned, unsigned, unsigned, unsigned, lmBitmap**) { return true; }

    bool Initialise_PLATFORM();
    void Allocate_PLATFORM();
    void Release_PLATFORM();
    void Destruct_PLATFORM() { Release_PLATFORM(); }
    bool UpdateRect_PLATFORM(unsigned x, unsigned y, const lmBitmap* bitmap);
    bool UpdateRow_PLATFORM(unsigned, unsigned, unsigned, unsigned, lmBitmap**) { return true; }

    unsigned GetGLTexture() const { return glTexture; }
    unsigned GetGLFramebuffer() const { return glFramebuffer; }
    unsigned GetGLDepth() const { return glDepth; }

    // Whether GL calls can be made on this thread now.
    static bool HaveGL();

    // The filter the renderer last set on this texture in frame `frame`:
    // 1 linear, 0 nearest, -1 not known.
    int GetFilterSetInFrame(unsigned frame) const { return filterFrame == frame ? filter : -1; }
    void NoteFilter(unsigned frame, bool linear) { filterFrame = frame; filter = linear ? 1 : 0; }

private:
    // The renderer the texture belongs to; kept with it, read by nothing yet.
    [[maybe_unused]] lmRenderer* renderer;
    unsigned width;
    unsigned height;
    unsigned scale = 1;
    unsigned oldScale = 1;
    uint16_t textureId = 0;
    lmTextureParameters parameters;
    unsigned glTexture = 0;
    unsigned glFramebuffer = 0;
    unsigned glDepth = 0;
    unsigned filterFrame = 0;
    int filter = -1;
};
