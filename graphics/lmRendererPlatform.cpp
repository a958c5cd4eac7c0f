// The SDL and OpenGL half of the renderer.
#include "graphics/lmRenderer.h"

#include "core/HackCout.h"
#include "core/lmAlert.h"
#include "core/lmEngineFrame.h"
#include "core/lmImmutableRefBuffer.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderShader.h"
#include "graphics/lmTexture.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// Refreshes _screenWidth and _screenHeight from SDL. Without a window both keep their previous
// values.
void lmRenderer::ReadWindowSize()
{
    if (window)
        SDL_GetWindowSize(window, &_screenWidth, &_screenHeight);
}

// Creates the window, then the context, then everything that needs a current context. On failure
// window and context are both null and false is returned; the per-frame methods test for that and
// do nothing.
bool lmRenderer::InitialiseWindow_PLATFORM()
{
    // SDL reads these attributes while it creates the window, so they have to be set before
    // create() runs.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    // The depth of render target 0, so a frame drawn straight into the
    // window tests depth alike.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    _screenWidth = 1280;
    _screenHeight = 800;
    // Default priority lets a value set elsewhere, such as in the environment, win; the hint is
    // then read back to find the display that was really chosen. With no hint at all, display 0 is
    // used.
    SDL_SetHintWithPriority("SDL_VIDEO_FULLSCREEN_DISPLAY", "0", SDL_HINT_DEFAULT);
    const char* hint = SDL_GetHint("SDL_VIDEO_FULLSCREEN_DISPLAY");
    const int display = hint ? std::atoi(hint) : 0;
    auto create = [display]() {
        return SDL_CreateWindow("Tidewisp", SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                SDL_WINDOWPOS_CENTERED_DISPLAY(display), 1280, 800,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    };
    window = create();
    if (!window) {
        // No visual with that depth: SDL's default will do (frames then
        // always go through render target 0).
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        window = create();
    }
    if (!window) {
        lmAlert("Error!", "Could not set video mode\n");
        return false;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
        // Running on without a context would crash at the first GL call.
        lmDbg << "Could not create the GL context: " << SDL_GetError() << "\n";
        lmAlert("Error!", "Could not set video mode\n");
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    ReadWindowSize();
    {
        // Drawing straight into the window gives the composite's pixels only
        // where the window stores what render target 0 stores.
        GLint depth = 0, red = 0, green = 0, blue = 0, samples = 0;
        // The queries below describe the bound framebuffer, so the window's own, number 0, has to
        // be bound first.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                              &green);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,
                                              &blue);
        glGetIntegerv(GL_SAMPLES, &samples);
        const bool clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        // The decision rests on what the driver granted, not on what was requested. 24 depth bits,
        // 8 bits for each colour and no multisampling qualify; 16 depth bits or 4 samples do not,
        // nor does a context without clip control, which BeginFrame's y flip needs.
        straightCapable = clipControl && depth >= 24 && red == 8 && green == 8 && blue == 8 && samples == 0;
        // A query the driver rejects leaves its variable at zero, which makes the test above fail.
        // Its error is drained here so that a later glGetError does not report it.
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    lmBitmap icon;
    if (icon.LoadFile("Tidewisp.png") == 1 && icon.GetData()) {
        // The surface borrows the bitmap's pixels, so icon must outlive it. The masks describe
        // 0xAARRGGBB words, and a row takes width * 4 bytes, for example 256 for an icon 64 pixels
        // wide.
        SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(icon.GetData(), int(icon.GetWidth()), int(icon.GetHeight()),
                                                        32, int(icon.GetWidth() * 4), 0x00FF0000u, 0x0000FF00u,
                                                        0x000000FFu, 0xFF000000u);
        if (surface) {
            // SDL keeps its own copy of the icon, so the surface can be freed straight away.
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }

    // The viewport has to be worked out from the window size before the targets take their sizes
    // from it. A viewport of 1280 x 800 makes render target 1 640 x 400.
    CalculateViewportDimensions();
    glViewport(0, 0, _screenWidth, _screenHeight);
    renderTarget0->SetSize(unsigned(_viewportWidth), unsigned(_viewportHeight));
    renderTarget1->SetSize(unsigned(_viewportWidth / 2), unsigned(_viewportHeight / 2));
    Initialise_PLATFORM();
    return true;
}

// Deletes the renderer's own GL objects and sets their names to zero, so a second call finds
// nothing to delete. Without a current context no GL call may be made and the method returns at
// once.
void lmRenderer::ReleaseGL()
{
    if (!context || !lmTexture::HaveGL())
        return;
    if (vertexArray)
        glDeleteVertexArrays(1, &vertexArray);
    for (unsigned& buffer : vertexBuffers)
        if (buffer)
            glDeleteBuffers(1, &buffer);
    if (indexBuffer)
        glDeleteBuffers(1, &indexBuffer);
    vertexArray = indexBuffer = 0;
    vertexBuffers[0] = vertexBuffers[1] = vertexBuffers[2] = 0;
    if (shader)
        shader->Release_GL();
}

// Builds the vertex array, buffers, shaders and noise texture. It may run again, as SetVsync does:
// ReleaseGL first drops the earlier objects, which would otherwise leak when their names are
// overwritten.
void lmRenderer::Initialise_PLATFORM()
{
    if (!context)
        return;
    ReleaseGL();
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(3, vertexBuffers);
    // The attribute layout is the vertex array's state: set once here, it
    // holds for every batch.
    for (GLuint i = 0; i < 3; ++i) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[i]);
        // 16 bytes are four floats, one lmVector4 per vertex. Positions, texture coordinates and
        // colours each have their own buffer, feeding attributes 0, 1 and 2.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kVertexCapacity) * 16, nullptr, GL_STREAM_DRAW);
        glEnableVertexAttribArray(i);
        // This call ties the attribute to the buffer bound at this moment, so the bind has to come
        // first. Unbinding GL_ARRAY_BUFFER after the loop does not undo it.
        glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const unsigned quads = kVertexCapacity / 4;
    std::vector<uint32_t> indices(size_t(quads) * 6);
    // Each quad's four vertices become two triangles that share the edge from its first to its
    // third vertex. Quad 2 gives the indices 8, 9, 10 and 8, 10, 11. The pattern never changes, so
    // only vertices are uploaded later.
    for (uint32_t q = 0; q < quads; ++q) {
        uint32_t* i = &indices[size_t(q) * 6];
        i[0] = 4 * q;
        i[1] = 4 * q + 1;
        i[2] = 4 * q + 2;
        i[3] = 4 * q;
        i[4] = 4 * q + 2;
        i[5] = 4 * q + 3;
    }
    glGenBuffers(1, &indexBuffer);
    // Bound while the vertex array is: it stays the array's index buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);

    shader->LoadShaders_GL();
    if (spriteManager)
        spriteManager->AllocateTextures();

    lmBitmap noise;
    if (noise.Allocate(128, 128)) {
        for (unsigned i = 0; i < 128 * 128; ++i) {
            // One rand() call is not guaranteed to fill 32 bits, so two are combined into each
            // pixel.
            const unsigned r1 = unsigned(std::rand());
            const unsigned r2 = unsigned(std::rand());
            noise.SetPixel(i % 128, i / 128, uint32_t((r1 << 16) ^ r2));
        }
        // Storage is made only when there is none; a repeated initialisation writes new noise into
        // the existing texture.
        if (!noiseTexture->GetGLTexture())
            noiseTexture->Allocate();
        noiseTexture->UpdateRect(0, 0, &noise);
    }
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
}

// Changing vsync rebuilds the GL objects as well: the sprite textures are released here, and
// Initialise_PLATFORM allocates them again and applies the swap interval at its end. Setting the
// current value costs nothing.
void lmRenderer::SetVsync(bool on)
{
    if (on == vsync)
        return;
    vsync = on;
    if (spriteManager)
        spriteManager->ReleaseTextures();
    Initialise_PLATFORM();
}

// Gives both targets their new size and new storage, so their old contents are lost. Allocate
// binds textures and framebuffers behind glState's back; in Begin_PLATFORM this is harmless
// because ForgetGLState comes after any resize.
void lmRenderer::ResizeRenderTargets()
{
    renderTarget0->SetSize(unsigned(_viewportWidth), unsigned(_viewportHeight));
    renderTarget1->SetSize(unsigned(_viewportWidth / 2), unsigned(_viewportHeight / 2));
    renderTarget0->Allocate();
    renderTarget1->Allocate();
}

// Takes over a changed window size. A window reported with a zero side keeps the old targets; as
// the zero is stored, the next real size counts as a change and resizes them.
void lmRenderer::UpdateViewportSize_PLATFORM()
{
    const int oldW = _screenWidth, oldH = _screenHeight;
    ReadWindowSize();
    CalculateViewportDimensions();
    if (_screenWidth == 0 || _screenHeight == 0 || (_screenWidth == oldW && _screenHeight == oldH))
        return;
    lmDbg << "Adjust viewport " << _viewportWidth << " x " << _viewportHeight << "\n";
    ResizeRenderTargets();
    if (context)
        glViewport(0, 0, _screenWidth, _screenHeight);
}

// Prepares a frame in a fixed order: settle the window mode, plan, reset the cached state, clear,
// then leave the first target bound with blending on. DrawBatch relies on the plan and on the
// state set here.
void lmRenderer::Begin_PLATFORM()
{
    if (!window || !context)
        return;
    const bool wanted = engine ? engine->fullscreen : false;
    const int oldWidth = _screenWidth, oldHeight = _screenHeight;
    // A nonzero _temporaryWindowed forces a window without touching the engine's setting. Once it
    // is zero again, currentFullscreen differs from wanted if fullscreen is still set, and this
    // branch switches back.
    if (_temporaryWindowed.load() == 0) {
        if (currentFullscreen != wanted) {
            // Said in words, and kept in output.log with the rest of the run.
            lmDbg << (wanted ? "Window switched to fullscreen\n" : "Window switched to windowed\n");
            SDL_SetWindowFullscreen(window, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            UpdateViewportSize_PLATFORM();
            currentFullscreen = wanted;
        }
    } else if (currentFullscreen) {
        lmDbg << "Window switched to windowed while a page opens in the browser\n";
        SDL_SetWindowFullscreen(window, 0);
        UpdateViewportSize_PLATFORM();
        currentFullscreen = false;
    }
    // The window size is settled now: decide how this frame is drawn. A
    // switch just now leaves batches and composite laid out for the old
    // size: clear the whole window and take the usual way.
    PlanFrame();
    const bool resized = _screenWidth != oldWidth || _screenHeight != oldHeight;
    if (resized)
        plan.straight = false;
    // From here the cached setters can be relied on again. Mode switches and texture allocation
    // may have changed GL state without going through them.
    ForgetGLState();
    shader->ForgetCurrentProgram();
    // DrawBatch sets this at the first batch that writes depth, and until then leaves the test off
    // for batches that write none.
    depthWritten = false;
    // Textures are bound to unit 0, the unit DrawBatch gives the kDiffuseTex sampler.
    glActiveTexture(GL_TEXTURE0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    // The source colour is added unscaled, so it has to be multiplied by its alpha beforehand.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    SetDepthTest(false);
    // Depth is cleared only in a frame that writes it: until a batch writes
    // depth, every fragment passes the test, so the earlier batches draw
    // without it (DrawBatch) and a frame without such a batch never reads it.
    const GLbitfield depth = plan.writesDepth ? GL_DEPTH_BUFFER_BIT : 0;
    // glClear obeys the depth mask: with writes off, the depth clears below would do nothing.
    SetDepthWrites(true);
    // Render target 1 only matters to a frame that blurs into it or reads it.
    if (plan.usesTarget1) {
        BindTarget(renderTarget1, 0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Binding target 1 above set depthTestActive and the viewport for that texture, so both are
    // set anew for the window.
    BindFramebuffer(0);
    depthTestActive = false;
    SetViewport(0, 0, _screenWidth, _screenHeight);
    if (plan.straight) {
        // The window stands in for render target 0: the same clears, y
        // flipped as the composite flips it, and its alpha kept opaque as
        // the composite leaves it.
        glClear(GL_COLOR_BUFFER_BIT | depth);
        glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        // This must follow the clear, which also obeys the colour mask. The clear has set the
        // window's alpha to 1, and from now on no batch can change it.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glState.clipUpperLeft = 1;
        glState.alphaWrites = 0;
        depthTestActive = true;
        SetBlending(true);
        // Everything below prepares render target 0, which a straight frame does not use.
        return;
    }
    if (!plan.composited || resized) {
        // No composite this frame: the window shows only its clear colour.
        glClear(GL_COLOR_BUFFER_BIT);
    } else if (_viewportWidth != _screenWidth || _viewportHeight != _screenHeight) {
        // The composite covers the viewport: only the bars need the clear
        // colour (each rectangle rounded outwards; the composite draws over
        // any overlap afterwards).
        const float bx = float(_screenWidth - _viewportWidth) * 0.5f;
        const float by = float(_screenHeight - _viewportHeight) * 0.5f;
        // A window 1281 wide with a viewport 1000 wide has bx = 140.5, so left is 141 and right is
        // 1140: both bars are cleared 141 pixels wide, each half a pixel into the viewport.
        const int left = int(std::ceil(bx)), right = int(std::floor(float(_screenWidth) - bx));
        const int bottom = int(std::ceil(by)), top = int(std::floor(float(_screenHeight) - by));
        // glClear ignores the viewport but respects the scissor rectangle, which is what confines
        // it to the bars.
        glEnable(GL_SCISSOR_TEST);
        if (left > 0) {
            glScissor(0, 0, left, _screenHeight);
            glClear(GL_COLOR_BUFFER_BIT);
            glScissor(right, 0, _screenWidth - right, _screenHeight);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (bottom > 0) {
            glScissor(0, 0, _screenWidth, bottom);
            glClear(GL_COLOR_BUFFER_BIT);
            glScissor(0, top, _screenWidth, _screenHeight - top);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Left on, the scissor would also cut off the clear of render target 0 and the batches
        // that follow.
        glDisable(GL_SCISSOR_TEST);
    }
    BindTarget(renderTarget0, 0.0f, 0.0f, 1.0f, 1.0f);
    SetBlending(true);
    glClear(GL_COLOR_BUFFER_BIT | depth);
}

// Undoes the clip and colour mask settings of a straight frame, so that GL is back at its defaults
// between frames. After a composited frame the cached values are already 0 and 1, and no GL call
// for them is made.
void lmRenderer::EndFrame_PLATFORM()
{
    // A batch of an unknown technique draws with the program left current,
    // which after a frame is the composite's.
    if (plan.straight)
        shader->UseProgram(shader->FindProgram("Diffuse"));
    if (glState.clipUpperLeft == 1)
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    if (glState.alphaWrites == 0)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glState.clipUpperLeft = 0;
    glState.alphaWrites = 1;
}

// Resets the cache to its initial values, for use after GL state has been changed by direct calls.
// It changes nothing in GL itself.
void lmRenderer::ForgetGLState()
{
    // These two are carried over because EndFrame_PLATFORM undoes them only when the cache says
    // they are set. Forgetting them in the middle of a straight frame would leave GL flipped and
    // its alpha masked.
    const int clip = glState.clipUpperLeft, alpha = glState.alphaWrites;
    glState = GLState();
    // Both are left at GL's defaults outside a frame drawn straight.
    glState.clipUpperLeft = clip == 1 ? 1 : 0;
    glState.alphaWrites = alpha == 0 ? 0 : 1;
    // Filters are noted per stamp, so a new stamp makes SetTextureFilter set them afresh.
    ++frameStamp;
}

// Like the setters below, this calls GL only when the cached value differs. A direct GL call in
// between makes the cache stale, and a needed change could then be skipped.
void lmRenderer::BindFramebuffer(unsigned framebuffer)
{
    if (glState.framebuffer != framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glState.framebuffer = framebuffer;
    }
}

void lmRenderer::SetViewport(int x, int y, int w, int h)
{
    int* v = glState.viewport;
    if (v[0] != x || v[1] != y || v[2] != w || v[3] != h) {
        glViewport(x, y, w, h);
        v[0] = x;
        v[1] = y;
        v[2] = w;
        v[3] = h;
    }
}

void lmRenderer::SetBlending(bool on)
{
    if (glState.blend != int(on)) {
        on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        glState.blend = int(on);
    }
}

void lmRenderer::SetDepthWrites(bool on)
{
    if (glState.depthMask != int(on)) {
        glDepthMask(on ? GL_TRUE : GL_FALSE);
        glState.depthMask = int(on);
    }
}

void lmRenderer::SetDepthTest(bool on)
{
    if (glState.depthTest != int(on)) {
        on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glState.depthTest = int(on);
    }
}

void lmRenderer::BindTexture(unsigned texture)
{
    if (glState.texture != texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glState.texture = texture;
    }
}

// Works on the texture currently bound, so the caller has to bind this same texture first, as
// DrawBatch does. The filter belongs to the texture object, hence the note kept with the texture
// and not in glState.
void lmRenderer::SetTextureFilter(lmTexture* texture, bool linear)
{
    if (texture->GetFilterSetInFrame(frameStamp) == int(linear))
        return;
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    texture->NoteFilter(frameStamp, linear);
}

// Binds a target and sets the viewport from fractions of its size. The origin is rounded down and
// the size up: on a target 1281 wide, x = 0.25 and w = 0.5 give 320 and 641. It also records
// whether the target has depth, which later decides on the depth test.
void lmRenderer::BindTarget(lmTexture* target, float x, float y, float w, float h)
{
    BindFramebuffer(target->GetGLFramebuffer());
    depthTestActive = target->HasDepthBuffer();
    const float W = float(target->GetWidth()), H = float(target->GetHeight());
    SetViewport(int(std::floor(x * W)), int(std::floor(y * H)), int(std::ceil(w * W)), int(std::ceil(h * H)));
}

// Binds whatever stands for render target 0 in this frame, the texture itself or the window, so
// that DrawBatch need not tell them apart.
void lmRenderer::BindTarget0(const lmViewportSettings& viewport)
{
    if (!plan.straight) {
        BindTarget(renderTarget0, viewport.x, viewport.y, viewport.w, viewport.h);
        return;
    }
    // Rows y .. y + h of render target 0 are the composite's window rows
    // H - y - h .. H - y: the same viewport, turned upside down.
    const float W = float(_viewportWidth), H = float(_viewportHeight);
    const int x = int(std::floor(viewport.x * W)), y = int(std::floor(viewport.y * H));
    const int w = int(std::ceil(viewport.w * W)), h = int(std::ceil(viewport.h * H));
    BindFramebuffer(0);
    depthTestActive = true;
    // With H = 800, a viewport at y = 0 with h = 0.25 covers rows 0 to 200 of the target and
    // starts at 800 - 0 - 200 = 600 in the window. No offset for bars is added, so this suits only
    // a viewport that begins at the window's corner.
    SetViewport(x, _viewportHeight - y - h, w, h);
}

// Binds a target and brings blending and depth to their usual state. The depth test comes last
// because BindTarget has to set depthTestActive first. A null target changes nothing.
void lmRenderer::SetRenderTarget_PLATFORM(lmTexture* target, float x, float y, float w, float h)
{
    if (!target)
        return;
    BindTarget(target, x, y, w, h);
    SetDepthWrites(true);
    SetBlending(true);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    SetDepthTest(depthTestActive);
}

// A quad has six 4-byte indices, so its indices start 24 bytes after those of the quad before:
// firstQuad 10 begins at byte 240. The vertex array bound in Initialise_PLATFORM must still be
// bound.
void lmRenderer::DrawBatch_PLATFORM(int firstQuad, int quadCount)
{
    // The vertex array holds the attribute layout and the index buffer.
    glDrawElements(GL_TRIANGLES, quadCount * 6, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t(firstQuad) * 24));
}

// Turns a material into GL state and draws its quads. The technique picks the program, filter,
// target and depth use; the state setters then skip whatever is already in force. The vertices
// must have been uploaded before.
void lmRenderer::DrawBatch(lmGraphicMaterial material, lmViewportSettings viewport, int firstQuad, int quadCount)
{
    if (quadCount <= 0)
        return;
    BindTarget0(viewport);
    const bool blended = material.IsBlended();
    const unsigned technique = material.GetTechnique();
    // Technique 0 needs no texture or fog, so it is finished here without touching the texture
    // binding or the uniforms.
    if (technique == 0) {
        shader->UseProgram(shader->FindProgram("FlatColour"));
        SetBlending(blended);
        SetDepthWrites(!blended);
        // Before any batch has written depth the test passes everywhere.
        const bool writes = !blended && depthTestActive;
        // GL writes depth only while the depth test is enabled, so a batch that writes must turn
        // the test on even when there is nothing yet to test against.
        SetDepthTest(depthTestActive && (depthWritten || writes));
        DrawBatch_PLATFORM(firstQuad, quadCount);
        depthWritten = depthWritten || writes;
        return;
    }

    lmTexture* texture = spriteManager ? spriteManager->GetTexture(material.GetTexture()) : nullptr;
    lmVector4 dimensions(1.0f, 1.0f, 1.0f, 1.0f);
    // A missing texture or a zero side keeps the factors at 1, avoiding a division by zero. A 256
    // x 128 texture gives 1/256 and 1/128.
    if (texture && texture->GetWidth() && texture->GetHeight())
        dimensions = lmVector4(1.0f / float(texture->GetWidth()), 1.0f / float(texture->GetHeight()), 1.0f, 1.0f);
    // The fog colour is a 0xAARRGGBB word, passed on as red, green, blue, alpha from 0 to 1:
    // 0x80FF0000 becomes 1, 0, 0 and about 0.5.
    const uint32_t fog = material.GetFogColour();
    const lmVector4 fogVector(float((fog >> 16) & 0xFF) / 255.0f, float((fog >> 8) & 0xFF) / 255.0f,
                              float(fog & 0xFF) / 255.0f, float(fog >> 24) / 255.0f);
    bool linear = false, opaqueWritesDepth = false, depthAllowed = true;
    const char* program = nullptr;  // null: keep the current program
    switch (technique) {
    case 1: program = "Main"; linear = true; opaqueWritesDepth = true; break;
    case 2: program = "MainNoFilter"; opaqueWritesDepth = true; break;
    case 9: program = "PlainQuad"; break;
    case 10: {
        program = "DitheredGradient";
        // Here the dimensions are not a texel size but the viewport counted in units of 128, the
        // side of the noise bitmap: a width of 1280 gives 10.
        dimensions.x = float(GetViewportEmuWidth()) / 128.0f;
        dimensions.y = float(GetViewportEmuHeight()) / 128.0f;
        break;
    }
    // These two techniques draw nothing, though the target has been bound by now.
    case 150:
    case 152: return;
    case 151: program = "MainTrail"; linear = true; break;
    case 250: program = "Glass"; linear = true; break;
    // The blur draws into render target 1, replacing the binding made at the top. The next batch
    // calls BindTarget0 again, so nothing has to be put back here.
    case 253:
        program = "BlurX";
        BindTarget(renderTarget1, 0.0f, 0.0f, 1.0f, 1.0f);
        linear = true;
        depthAllowed = false;
        break;
    // The composite draws to the whole window, so its viewport is the window's size and not the
    // batch's. Depth is left out, and depthTestActive is cleared to match.
    case 254:
        program = "Diffuse";
        BindFramebuffer(0);
        depthTestActive = false;
        SetViewport(0, 0, _screenWidth, _screenHeight);
        depthAllowed = false;
        break;
    default: break;
    }
    // Main, MainNoFilter and PlainQuad without fog: the program that does
    // only what they need.
    const unsigned fogless = technique == 1 || technique == 2 || technique == 9 ? shader->GetFoglessMainProgram() : 0;
    // A fog alpha of zero selects the simpler program. If there is none, fogless is 0 and the
    // technique's own program is used; filter and depth choices stay those of the switch either
    // way.
    if (fogless && (fog >> 24) == 0)
        shader->UseProgram(fogless);
    else if (program)
        shader->UseProgram(shader->FindProgram(program));
    // The program has to be current before the uniforms below are set, and the texture bound
    // before its filter is.
    BindTexture(texture ? texture->GetGLTexture() : 0);
    shader->SetUniform(lmRenderShader::kDiffuseTex, 0);
    shader->SetUniform(lmRenderShader::kFogColour, fogVector);
    shader->SetUniform(lmRenderShader::kTextureDimensionsInv, dimensions);
    if (texture && texture->GetGLTexture())
        SetTextureFilter(texture, linear);
    // Depth is written only by an opaque batch of technique 1 or 2 on a target that has depth. An
    // opaque PlainQuad turns blending off but still leaves depth alone.
    const bool writes = !blended && opaqueWritesDepth && depthAllowed && depthTestActive;
    SetBlending(blended);
    SetDepthWrites(!blended && opaqueWritesDepth);
    // Before any batch has written depth the test passes everywhere.
    SetDepthTest(depthAllowed && depthTestActive && (depthWritten || writes));
    DrawBatch_PLATFORM(firstQuad, quadCount);
    depthWritten = depthWritten || writes;
}

// Returns to the window with direct GL calls, whatever the cache holds, and then drops the cache
// so that the next setters do not trust old values.
void lmRenderer::RestoreBackBuffer_PLATFORM()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    depthTestActive = false;
    glViewport(0, 0, _screenWidth, _screenHeight);
    ForgetGLState();
}

void lmRenderer::EnableBlending_PLATFORM() { SetBlending(true); }
void lmRenderer::DisableBlending_PLATFORM() { SetBlending(false); }
void lmRenderer::EnableZWrite_PLATFORM() { SetDepthWrites(true); }
void lmRenderer::DisableZWrite_PLATFORM() { SetDepthWrites(false); }
// Enabling takes effect only when the bound target has a depth buffer.
void lmRenderer::EnableZCull_PLATFORM() { SetDepthTest(depthTestActive); }
void lmRenderer::DisableZCull_PLATFORM() { SetDepthTest(false); }

// Both filter methods act on whichever texture is bound at the time of the call.
void lmRenderer::EnableTextureFilter_PLATFORM()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void lmRenderer::DisableTextureFilter_PLATFORM()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Starts a new set of vertices at the beginning of the buffers. AddVertex_PLATFORM and
// UnlockVertices_PLATFORM continue from these two counters, so this has to be called first.
void lmRenderer::LockVertices_PLATFORM()
{
    stagedVertexCount = 0;
    uploadBlock = 0;
}

// Splits the vertex into three staging arrays, one per GL buffer. A full block is uploaded at once
// and staging starts over, so the arrays never hold more than kBlockVertices entries.
void lmRenderer::AddVertex_PLATFORM(const lmGraphicVertex* v)
{
    stagedPositions[stagedVertexCount] = v->position;
    stagedUvs[stagedVertexCount] = v->uv;
    stagedColours[stagedVertexCount] = v->colour;
    if (++stagedVertexCount == kBlockVertices) {
        UploadVertexChunk_PLATFORM();
        ++uploadBlock;
        stagedVertexCount = 0;
    }
}

// Uploads the last, partly filled block. When the vertex count is an exact multiple of
// kBlockVertices, the last block has already gone and nothing is left to send.
void lmRenderer::UnlockVertices_PLATFORM()
{
    if (stagedVertexCount > 0)
        UploadVertexChunk_PLATFORM();
}

// Sends the staged vertices to their place in the buffers. A block that would cross the capacity
// is dropped whole, not shortened.
void lmRenderer::UploadVertexChunk_PLATFORM()
{
    // Past the buffers' capacity nothing more is uploaded.
    if (size_t(uploadBlock) * kBlockVertices + stagedVertexCount > kVertexCapacity)
        return;
    // A backend, when set, takes the vertices in place of GL, so this path works without a
    // context.
    if (backend) {
        backend->UploadVertexChunk(uploadBlock, stagedVertexCount, stagedPositions.data(), stagedUvs.data(),
                                   stagedColours.data());
        return;
    }
    if (!context)
        return;
    const lmVector4* streams[3] = {stagedPositions.data(), stagedUvs.data(), stagedColours.data()};
    for (int i = 0; i < 3; ++i) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[i]);
        // Earlier blocks are all full, so the offset is the number of vertices before this one
        // times 16 bytes: vertex 100 lies at byte 1600.
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(uploadBlock) * kBlockVertices * 16,
                        GLsizeiptr(stagedVertexCount) * 16, streams[i]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void lmRenderer::ReleaseResources_PLATFORM()
{
    if (spriteManager)
        spriteManager->ReleaseTextures();
}

// Copies a rectangle of the back buffer into out, with x and y counted from the window's top left.
// Empty rectangles and those reaching outside the window are refused, and out is then left
// untouched.
bool lmRenderer::ReadWindowRect_PLATFORM(int x, int y, int w, int h, lmBitmap* out)
{
    if (!context || !out || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > _screenWidth || y + h > _screenHeight)
        return false;
    // GL delivers the rows upside down, so they land in a bitmap of their own and are turned over
    // while copying.
    lmBitmap raw;
    if (!raw.Allocate(unsigned(w), unsigned(h)) || !out->Allocate(unsigned(w), unsigned(h)))
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes are 0xAARRGGBB words; GL rows run bottom up.
    glReadPixels(x, _screenHeight - y - h, w, h, GL_BGRA, GL_UNSIGNED_BYTE, raw.GetData());
    // Row 0 of out comes from the last row of raw: with h = 800, row 0 takes row 799.
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            out->SetPixel(unsigned(col), unsigned(row), raw.GetPixel(unsigned(col), unsigned(h - 1 - row)));
    return true;
}

// The viewport sits in the middle of the window, so half the difference is the bar on each side:
// 1280 against 1000 starts at x = 140.
bool lmRenderer::ReadViewport_PLATFORM(lmBitmap* out)
{
    return ReadWindowRect_PLATFORM((_screenWidth - _viewportWidth) / 2, (_screenHeight - _viewportHeight) / 2,
                                   _viewportWidth, _viewportHeight, out);
}

// Reads the finished frame, scales a central piece into the thumbnail, encodes it as PNG and hands
// that to the renderer and the sprite manager.
void lmRenderer::TakeThumbnail()
{
    // The request is cleared before anything can fail, so a failed attempt is not repeated every
    // frame.
    thumbnailRequested = 0;
    lmBitmap frame;
    if (!ReadViewport_PLATFORM(&frame))
        return;
    const int vw = _viewportWidth, vh = _viewportHeight;
    // The piece spans half the viewport height one way and the full height the other. A 1280 x 800
    // viewport gives 200, 240, 600, 1040.
    const lmRectangle<int> source(vh / 4, (vw - vh) / 2, vh / 4 + vh / 2, (vw - vh) / 2 + vh);
    const lmRectangle<int> destination(1, 1, 181, 381);
    thumbnail->Clear();
    thumbnail->StretchRect(frame, source, destination);
    thumbnail->Sharpen(0.25f);
    unsigned char* png = nullptr;
    unsigned size = 0;
    if (thumbnail->SavePngMemory(&png, &size) != 1 || !png) {
        lmDbg << "Thumbnail could not be encoded\n";
        // Freeing a null pointer does nothing, so both kinds of failure can share this path.
        std::free(png);
        return;
    }
    lmImmutableRefBuffer* shot = lmImmutableRefBuffer::WrapBuffer(png, size);
    SetThumbnail(shot);
    // Gives up this method's own reference, now that SetThumbnail has been given the buffer.
    shot->Release();
    if (spriteManager)
        spriteManager->SetScreenshotSlotPng(png, size, 0);
}

// Shows the finished frame. It has to come after all drawing, and does nothing without a window
// and a context.
void lmRenderer::Present_PLATFORM()
{
    if (!window || !context)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The back buffer is undefined after the swap: read the thumbnail first.
    if (thumbnailRequested)
        TakeThumbnail();
    SDL_GL_SwapWindow(window);
}
