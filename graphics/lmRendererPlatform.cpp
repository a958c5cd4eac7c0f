// The SDL and OpenGL half of the renderer.
#include "graphics/lmRenderer.h"

#include "core/HackCout.h"
#include "core/lmAlert.h"
#include "core/lmEngine.h"
#include "core/lmImmutableRefBuffer.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderShader.h"
#include "graphics/lmTexture.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

void lmRenderer::ReadWindowSize()
{
    if (window)
        SDL_GetWindowSize(window, &_screenWidth, &_screenHeight);
}

bool lmRenderer::InitialiseWindow_PLATFORM()
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    _screenWidth = 1280;
    _screenHeight = 800;
    SDL_SetHintWithPriority("SDL_VIDEO_FULLSCREEN_DISPLAY", "0", SDL_HINT_DEFAULT);
    const char* hint = SDL_GetHint("SDL_VIDEO_FULLSCREEN_DISPLAY");
    const int display = hint ? std::atoi(hint) : 0;
    window = SDL_CreateWindow("Tidewisp", SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display), 1280, 800,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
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

    lmBitmap icon;
    if (icon.LoadFile("Tidewisp.png") == 1 && icon.GetData()) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(icon.GetData(), int(icon.GetWidth()), int(icon.GetHeight()),
                                                        32, int(icon.GetWidth() * 4), 0x00FF0000u, 0x0000FF00u,
                                                        0x000000FFu, 0xFF000000u);
        if (surface) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }

    CalculateViewportDimensions();
    glViewport(0, 0, _screenWidth, _screenHeight);
    renderTarget0->SetSize(unsigned(_viewportWidth), unsigned(_viewportHeight));
    renderTarget1->SetSize(unsigned(_viewportWidth / 2), unsigned(_viewportHeight / 2));
    Initialise_PLATFORM();
    return true;
}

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

void lmRenderer::Initialise_PLATFORM()
{
    if (!context)
        return;
    ReleaseGL();
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(3, vertexBuffers);
    for (unsigned buffer : vertexBuffers) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kVertexCapacity) * 16, nullptr, GL_STREAM_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const unsigned quads = kVertexCapacity / 4;
    std::vector<uint32_t> indices(size_t(quads) * 6);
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
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    shader->LoadShaders_GL();
    if (spriteManager)
        spriteManager->AllocateTextures();

    lmBitmap noise;
    if (noise.Allocate(128, 128)) {
        for (unsigned i = 0; i < 128 * 128; ++i) {
            const unsigned r1 = unsigned(std::rand());
            const unsigned r2 = unsigned(std::rand());
            noise.SetPixel(i % 128, i / 128, uint32_t((r1 << 16) ^ r2));
        }
        if (!noiseTexture->GetGLTexture())
            noiseTexture->Allocate();
        noiseTexture->UpdateRect(0, 0, &noise);
    }
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
}

void lmRenderer::SetVsync(bool on)
{
    if (on == vsync)
        return;
    vsync = on;
    if (spriteManager)
        spriteManager->ReleaseTextures();
    Initialise_PLATFORM();
}

void lmRenderer::ResizeRenderTargets()
{
    renderTarget0->SetSize(unsigned(_viewportWidth), unsigned(_viewportHeight));
    renderTarget1->SetSize(unsigned(_viewportWidth / 2), unsigned(_viewportHeight / 2));
    renderTarget0->Allocate();
    renderTarget1->Allocate();
}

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

void lmRenderer::Begin_PLATFORM()
{
    if (!window || !context)
        return;
    const bool wanted = engine ? engine->fullscreen : false;
    if (_temporaryWindowed.load() == 0) {
        if (currentFullscreen != wanted) {
            std::cout << "IS " << int(currentFullscreen) << " WANT " << int(wanted) << "\n";
            SDL_SetWindowFullscreen(window, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            UpdateViewportSize_PLATFORM();
            currentFullscreen = wanted;
        }
    } else if (currentFullscreen) {
        std::cout << "IS 1 WANT 0\n";
        SDL_SetWindowFullscreen(window, 0);
        UpdateViewportSize_PLATFORM();
        currentFullscreen = false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    depthTestActive = false;
    glViewport(0, 0, _screenWidth, _screenHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    SetRenderTarget_PLATFORM(renderTarget1, 0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SetRenderTarget_PLATFORM(renderTarget0, 0.0f, 0.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    depthTestActive = true;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void lmRenderer::SetRenderTarget_PLATFORM(lmTexture* target, float x, float y, float w, float h)
{
    if (!target)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, target->GetGLFramebuffer());
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    depthTestActive = target->HasDepthBuffer();
    if (depthTestActive)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    const float W = float(target->GetWidth()), H = float(target->GetHeight());
    glViewport(GLint(std::floor(x * W)), GLint(std::floor(y * H)), GLsizei(std::ceil(w * W)),
               GLsizei(std::ceil(h * H)));
}

void lmRenderer::DrawBatch_PLATFORM(int firstQuad, int quadCount)
{
    for (GLuint i = 0; i < 3; ++i) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[i]);
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glDrawElements(GL_TRIANGLES, quadCount * 6, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t(firstQuad) * 24));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void lmRenderer::DrawBatch(lmGraphicMaterial material, lmViewportSettings viewport, int firstQuad, int quadCount)
{
    if (quadCount <= 0)
        return;
    SetRenderTarget_PLATFORM(renderTarget0, viewport.x, viewport.y, viewport.w, viewport.h);
    const bool blended = material.IsBlended();
    const unsigned technique = material.GetTechnique();
    if (technique == 0) {
        shader->SetTechnique("FlatColour");
        if (blended) {
            EnableBlending_PLATFORM();
            DisableZWrite_PLATFORM();
        } else {
            DisableBlending_PLATFORM();
            EnableZWrite_PLATFORM();
        }
        EnableZCull_PLATFORM();
        DrawBatch_PLATFORM(firstQuad, quadCount);
        return;
    }

    lmTexture* texture = spriteManager ? spriteManager->GetTexture(material.GetTexture()) : nullptr;
    lmVector4 dimensions(1.0f, 1.0f, 1.0f, 1.0f);
    if (texture && texture->GetWidth() && texture->GetHeight())
        dimensions = lmVector4(1.0f / float(texture->GetWidth()), 1.0f / float(texture->GetHeight()), 1.0f, 1.0f);
    const uint32_t fog = material.GetFogColour();
    const lmVector4 fogVector(float((fog >> 16) & 0xFF) / 255.0f, float((fog >> 8) & 0xFF) / 255.0f,
                              float(fog & 0xFF) / 255.0f, float(fog >> 24) / 255.0f);
    bool linear = false, opaqueWritesDepth = false, depthAllowed = true;
    switch (technique) {
    case 1: shader->SetTechnique("Main"); linear = true; opaqueWritesDepth = true; break;
    case 2: shader->SetTechnique("MainNoFilter"); opaqueWritesDepth = true; break;
    case 9: shader->SetTechnique("PlainQuad"); break;
    case 10: {
        shader->SetTechnique("DitheredGradient");
        dimensions.x = float(GetViewportEmuWidth()) / 128.0f;
        dimensions.y = float(GetViewportEmuHeight()) / 128.0f;
        break;
    }
    case 150:
    case 152: return;
    case 151: shader->SetTechnique("MainTrail"); linear = true; break;
    case 250: shader->SetTechnique("Glass"); linear = true; break;
    case 253:
        shader->SetTechnique("BlurX");
        SetRenderTarget_PLATFORM(renderTarget1, 0.0f, 0.0f, 1.0f, 1.0f);
        linear = true;
        depthAllowed = false;
        break;
    case 254:
        shader->SetTechnique("Diffuse");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        DisableZCull_PLATFORM();
        glViewport(0, 0, _screenWidth, _screenHeight);
        depthAllowed = false;
        break;
    default: break;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture ? texture->GetGLTexture() : 0);
    shader->SetInt("diffuseTex", 0);
    shader->SetVector4("fogColour", &fogVector);
    shader->SetVector4("textureDimensionsInv", &dimensions);
    if (texture && texture->GetGLTexture()) {
        if (linear)
            EnableTextureFilter_PLATFORM();
        else
            DisableTextureFilter_PLATFORM();
    }
    if (blended) {
        EnableBlending_PLATFORM();
        DisableZWrite_PLATFORM();
    } else {
        DisableBlending_PLATFORM();
        if (opaqueWritesDepth)
            EnableZWrite_PLATFORM();
        else
            DisableZWrite_PLATFORM();
    }
    if (depthAllowed)
        EnableZCull_PLATFORM();
    else
        DisableZCull_PLATFORM();
    DrawBatch_PLATFORM(firstQuad, quadCount);
}

void lmRenderer::RestoreBackBuffer_PLATFORM()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    depthTestActive = false;
    glViewport(0, 0, _screenWidth, _screenHeight);
}

void lmRenderer::EnableBlending_PLATFORM() { glEnable(GL_BLEND); }
void lmRenderer::DisableBlending_PLATFORM() { glDisable(GL_BLEND); }
void lmRenderer::EnableZWrite_PLATFORM() { glDepthMask(GL_TRUE); }
void lmRenderer::DisableZWrite_PLATFORM() { glDepthMask(GL_FALSE); }

void lmRenderer::EnableZCull_PLATFORM()
{
    if (depthTestActive)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void lmRenderer::DisableZCull_PLATFORM() { glDisable(GL_DEPTH_TEST); }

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

void lmRenderer::LockVertices_PLATFORM()
{
    stagedVertexCount = 0;
    uploadBlock = 0;
}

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

void lmRenderer::UnlockVertices_PLATFORM()
{
    if (stagedVertexCount > 0)
        UploadVertexChunk_PLATFORM();
}

void lmRenderer::UploadVertexChunk_PLATFORM()
{
    // Past the buffers' capacity nothing more is uploaded.
    if (size_t(uploadBlock) * kBlockVertices + stagedVertexCount > kVertexCapacity)
        return;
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

bool lmRenderer::ReadWindowRect_PLATFORM(int x, int y, int w, int h, lmBitmap* out)
{
    if (!context || !out || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > _screenWidth || y + h > _screenHeight)
        return false;
    lmBitmap raw;
    if (!raw.Allocate(unsigned(w), unsigned(h)) || !out->Allocate(unsigned(w), unsigned(h)))
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes are 0xAARRGGBB words; GL rows run bottom up.
    glReadPixels(x, _screenHeight - y - h, w, h, GL_BGRA, GL_UNSIGNED_BYTE, raw.GetData());
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            out->SetPixel(unsigned(col), unsigned(row), raw.GetPixel(unsigned(col), unsigned(h - 1 - row)));
    return true;
}

bool lmRenderer::ReadViewport_PLATFORM(lmBitmap* out)
{
    return ReadWindowRect_PLATFORM((_screenWidth - _viewportWidth) / 2, (_screenHeight - _viewportHeight) / 2,
                                   _viewportWidth, _viewportHeight, out);
}

void lmRenderer::TakeThumbnail()
{
    thumbnailRequested = 0;
    lmBitmap frame;
    if (!ReadViewport_PLATFORM(&frame))
        return;
    const int vw = _viewportWidth, vh = _viewportHeight;
    const lmRectangle<int> source(vh / 4, (vw - vh) / 2, vh / 4 + vh / 2, (vw - vh) / 2 + vh);
    const lmRectangle<int> destination(1, 1, 181, 381);
    thumbnail->Clear();
    thumbnail->StretchRect(frame, source, destination);
    thumbnail->Sharpen(0.25f);
    unsigned char* png = nullptr;
    unsigned size = 0;
    if (thumbnail->SavePngMemory(&png, &size) != 1 || !png) {
        lmDbg << "Thumbnail could not be encoded\n";
        std::free(png);
        return;
    }
    lmImmutableRefBuffer* shot = lmImmutableRefBuffer::WrapBuffer(png, size);
    SetThumbnail(shot);
    shot->Release();
    if (spriteManager)
        spriteManager->SetScreenshotSlotPng(png, size, 0);
}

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
