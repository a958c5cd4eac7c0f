/*
 * Manages one GL texture and, for a render target, its framebuffer and depth buffer. Allocate and
 * ReallocateIfModified both end in Allocate_PLATFORM, which releases the old objects before making
 * new ones; UpdateRect_PLATFORM then fills parts of the storage. GL calls are made only while a
 * context is current.
 */
#include "graphics/lmTexture.h"

#include "graphics/lmBitmap.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <iostream>

lmTexture::lmTexture(lmRenderer* owner, unsigned w, unsigned h, lmTextureParameters p)
    : renderer(owner), width(w), height(h), parameters(p)
{
}

lmTexture::~lmTexture()
{
    Release_PLATFORM();
}

bool lmTexture::HaveGL()
{
    return SDL_GL_GetCurrentContext() != nullptr;
}

// Noting the scale keeps ReallocateIfModified from repeating this work until the scale changes
// again.
void lmTexture::Allocate()
{
    oldScale = scale;
    Allocate_PLATFORM();
}

bool lmTexture::ReallocateIfModified()
{
    if (scale == oldScale)
        return false;
    oldScale = scale;
    Allocate_PLATFORM();
    return true;
}

bool lmTexture::Initialise_PLATFORM()
{
    glTexture = glFramebuffer = glDepth = 0;
    return true;
}

// Zeroing the names makes a repeated release harmless, so the destructor may follow an explicit
// one.
void lmTexture::Release_PLATFORM()
{
    if (!HaveGL()) {
        // The context is gone with its objects; only forget the names.
        glTexture = glFramebuffer = glDepth = 0;
        return;
    }
    if (glTexture)
        glDeleteTextures(1, &glTexture);
    if (glFramebuffer)
        glDeleteFramebuffers(1, &glFramebuffer);
    if (glDepth)
        glDeleteRenderbuffers(1, &glDepth);
    glTexture = glFramebuffer = glDepth = 0;
}

void lmTexture::Allocate_PLATFORM()
{
    Release_PLATFORM();
    // A new texture object does not inherit the old one's filter, so the remembered one is
    // dropped.
    filter = -1;
    if (!HaveGL())
        return;
    // The storage shrinks with the scale: 1024 x 512 at scale 2 gives 512 x 256. The scale must
    // not be zero.
    const GLsizei w = GLsizei(width / scale), h = GLsizei(height / scale);
    GLint internal = GL_RGBA8;
    GLenum format = GL_RGBA;
    if (parameters.format == 0) {
        internal = GL_RGBA;
    } else if (parameters.format == 1) {
        internal = GL_RGB;
        format = GL_RGB;
    }
    glGenTextures(1, &glTexture);
    glBindTexture(GL_TEXTURE_2D, glTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The unscaled size decides: a 128 x 128 texture repeats, as the renderer's noise bitmap has
    // that size, and others clamp at the edge.
    const GLint wrap = (width == 128 && height == 128) ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (parameters.renderTarget) {
        glGenFramebuffers(1, &glFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, glFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTexture, 0);
        if (parameters.depthBuffer) {
            glGenRenderbuffers(1, &glDepth);
            glBindRenderbuffer(GL_RENDERBUFFER, glDepth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, glDepth);
        }
        // An incomplete framebuffer is only reported; the objects are kept.
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            std::cout << "FRAME BUFFER ERROR\n" << status << "\n";
        // Leaves framebuffer 0 bound, whichever was bound before.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
}

// Copies a bitmap into the texture at x, y, given in scaled pixels. The result is true even when
// nothing was copied.
bool lmTexture::UpdateRect_PLATFORM(unsigned x, unsigned y, const lmBitmap* bitmap)
{
    if (!bitmap || !bitmap->GetData() || !glTexture || !HaveGL())
        return true;
    // Never write outside the allocated storage.
    const unsigned w = width / scale, h = height / scale;
    // x and y are tested first, so the unsigned subtractions cannot wrap. In a texture 256 wide, x
    // = 200 leaves room for 56 columns.
    if (x >= w || y >= h || bitmap->GetWidth() > w - x || bitmap->GetHeight() > h - y)
        return true;
    glBindTexture(GL_TEXTURE_2D, glTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(bitmap->GetWidth()), GLsizei(bitmap->GetHeight()),
                    GL_RGBA, GL_UNSIGNED_BYTE, bitmap->GetData());
    return true;
}
