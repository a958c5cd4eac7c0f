// The floor of the sprite workload: what this rasteriser does at all with
// its quads. A bare OpenGL program that clears the view and draws the
// workload's quads (turned and tinted as in its first frame) from one vertex
// buffer built before the measurement, with the simplest textured, blended
// shader, and nothing else: no per-frame vertex work, no state changes, one
// draw call. Every renderer's figure is seen beside this one.
#include "bench/peers/PeerWorkload.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Uploads one premultiplied picture and one static buffer of finished quads, then hands
// peer::Measure a callback that clears, draws the whole buffer and swaps. The sprites become
// clip-space vertices once and are not stepped, so the callback touches no vertex data. Program,
// texture, vertex array and blend state are set before Measure runs and must stay bound, since the
// callback sets none of them again.
const char* kVertexShader = R"(#version 130
in vec2 inPosition;
in vec2 inUv;
in vec4 inColour;
out vec2 uv;
out vec4 colour;
void main()
{
    gl_Position = vec4(inPosition, 0.0, 1.0);
    uv = inUv;
    colour = inColour;
}
)";

// The texture is premultiplied, the vertex colour straight: the same blend
// as the engine's.
const char* kFragmentShader = R"(#version 130
uniform sampler2D diffuseTex;
in vec2 uv;
in vec4 colour;
void main()
{
    gl_FragColor = texture(diffuseTex, uv) * vec4(colour.rgb * colour.a, colour.a);
}
)";

// Needs a current GL context. The result has to be asked for, since glCompileShader returns
// nothing; a log longer than the buffer is cut short.
GLuint Compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
    }
    return shader;
}

// 20 bytes a corner: position at 0, texture coordinates at 8, colour at 16. The attribute setup in
// main writes these offsets as plain numbers, so a change of order or type here must be made there
// too.
struct Vertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};

} // namespace

int main(int argc, char** argv)
{
    const peer::Options options = peer::ParseOptions(argc, argv);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, peer::kWidth,
                                          peer::kHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    // Swaps must not wait for the display, or its refresh rate would cap the measured figure.
    SDL_GL_SetSwapInterval(0);

    // The sprite's picture, premultiplied, as RGBA bytes.
    const std::vector<uint32_t> image = peer::MakeImage();
    std::vector<uint8_t> rgba(image.size() * 4);
    for (size_t i = 0; i < image.size(); ++i) {
        const uint32_t p = image[i], a = p >> 24;
        // Adding 127 before dividing by 255 rounds to nearest: a channel of 192 at alpha 103 gives
        // 19903 / 255 = 78, where truncating 19776 / 255 would give 77.
        rgba[i * 4 + 0] = uint8_t(((p >> 16 & 0xFFu) * a + 127u) / 255u);
        rgba[i * 4 + 1] = uint8_t(((p >> 8 & 0xFFu) * a + 127u) / 255u);
        rgba[i * 4 + 2] = uint8_t(((p & 0xFFu) * a + 127u) / 255u);
        rgba[i * 4 + 3] = uint8_t(a);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, peer::kSpriteSize, peer::kSpriteSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    // Only level 0 is uploaded, and the default minifying filter wants mipmaps, without which the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragmentShader));
    // Attribute locations take effect at link time, so they are bound before glLinkProgram.
    glBindAttribLocation(program, 0, "inPosition");
    glBindAttribLocation(program, 1, "inUv");
    glBindAttribLocation(program, 2, "inColour");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "diffuseTex"), 0);

    // The quads of the workload's first frame, in clip space, built once.
    const std::vector<peer::Sprite> sprites = peer::MakeSprites(options.count);
    std::vector<Vertex> vertices;
    vertices.reserve(sprites.size() * 4);
    std::vector<uint32_t> indices;
    indices.reserve(sprites.size() * 6);
    static const float cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
    const float half = peer::kSpriteSize * 0.5f;
    for (const peer::Sprite& s : sprites) {
        const float r = s.angle * 0.017453292f, c = std::cos(r), n = std::sin(r);
        const uint32_t base = uint32_t(vertices.size());
        for (int k = 0; k < 4; ++k) {
            const float lx = (cu[k] - 0.5f) * 2.0f * half, ly = (cv[k] - 0.5f) * 2.0f * half;
            // With y growing downwards a positive angle turns clockwise: at 90 degrees the corner
            // (-16, -16) lands at (16, -16), top left becoming top right.
            const float px = s.x + lx * c - ly * n, py = s.y + lx * n + ly * c;
            // Pixels to clip space, y flipped: x 320 becomes -0.5 and y 180 becomes 0.5.
            vertices.push_back({px / peer::kWidth * 2.0f - 1.0f, 1.0f - py / peer::kHeight * 2.0f, cu[k], cv[k],
                                uint8_t(s.tint >> 16), uint8_t(s.tint >> 8), uint8_t(s.tint),
                                uint8_t(s.tint >> 24)});
        }
        // Two triangles share the diagonal from corner 0 to corner 2; the second sprite, base 4,
        // gives 4 5 6 and 4 6 7.
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(base + k);
    }
    GLuint vertexArray = 0, buffers[2] = {};
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    // The vertex array records the element buffer binding, so it has to be bound before this.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    // GL_TRUE scales the bytes from 0..255 to 0..1 for the shader.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnable(GL_BLEND);
    // The fragment shader's colour is already multiplied by alpha, so the source factor is one;
    // GL_SRC_ALPHA would apply alpha twice.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, peer::kWidth, peer::kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    auto frame = [&](bool shot) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
        peer::g_drawn = int(indices.size() / 6);
        if (shot) {
            SDL_Surface* surface =
                SDL_CreateRGBSurfaceWithFormat(0, peer::kWidth, peer::kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
            std::vector<uint8_t> rows(size_t(peer::kWidth) * peer::kHeight * 4);
            // Read before the swap, after which the back buffer's contents are undefined.
            glReadPixels(0, 0, peer::kWidth, peer::kHeight, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
            // OpenGL returns the bottom row first and the surface starts at the top, so surface
            // row 0 takes row 719.
            for (int y = 0; y < peer::kHeight; ++y)
                std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch,
                            rows.data() + size_t(peer::kHeight - 1 - y) * peer::kWidth * 4, size_t(peer::kWidth) * 4);
            SDL_SaveBMP(surface, options.shot);
            SDL_FreeSurface(surface);
        }
        SDL_GL_SwapWindow(window);
    };
    const int status = peer::Measure(options, frame);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
