// The sprite workload through SDL2's own 2D renderer on its OpenGL backend
// with batching on. Default: one SDL_RenderCopyExF per sprite with the tint
// as colour and alpha modulation. --geometry: every sprite as four vertices
// of one SDL_RenderGeometry call, turned on the CPU.
#include "bench/peers/PeerWorkload.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Steps the sprites and draws them through an SDL_Renderer, once per call of the frame callback
// that peer::Measure drives. Both modes share the texture, the sprite list and the black clear,
// and differ only in whether SDL or this program works out the turned corners. Each mode counts
// the sprites SDL accepted and leaves the count in peer::g_drawn, which Measure prints. The hints
// come first because SDL reads them when it creates the renderer and the texture.
int main(int argc, char** argv)
{
    const peer::Options options = peer::ParseOptions(argc, argv);
    const bool geometry = options.geometry;

    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    // "1" is linear filtering; a texture takes the scale quality in force when it is created.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("SDL2 peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, peer::kWidth,
                                          peer::kHeight, SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    // The driver hint is only a preference and SDL may fall back to another backend, whose figure
    // would not be comparable.
    if (std::strcmp(info.name, "opengl") != 0) {
        std::fprintf(stderr, "SDL chose the %s renderer, not opengl\n", info.name);
        return 1;
    }

    std::vector<uint32_t> image = peer::MakeImage();
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                             peer::kSpriteSize, peer::kSpriteSize);
    SDL_UpdateTexture(texture, nullptr, image.data(), peer::kSpriteSize * 4);
    // The picture keeps straight alpha, and this mode multiplies the source by its alpha while
    // drawing.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);

    std::vector<peer::Sprite> sprites = peer::MakeSprites(options.count);
    std::vector<SDL_Vertex> vertices(sprites.size() * 4);
    std::vector<int> indices(sprites.size() * 6);
    // The corner order does not change from frame to frame, so the indices are built once; sprite
    // 1 gets 4 5 6 4 6 7.
    for (size_t i = 0; i < sprites.size(); ++i) {
        const int v = int(i * 4);
        const int pattern[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
        std::memcpy(&indices[i * 6], pattern, sizeof pattern);
    }

    auto frame = [&](bool shot) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        // Warm-up frames step the sprites too, so with the default warm-up of 20 a --shot picture
        // shows them after 21 steps.
        peer::Step(sprites);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const float half = peer::kSpriteSize * 0.5f;
        int drawn = 0;
        if (!geometry) {
            for (const peer::Sprite& s : sprites) {
                // The modulation belongs to the texture, so it is set again before each copy.
                SDL_SetTextureColorMod(texture, Uint8(s.tint >> 16), Uint8(s.tint >> 8), Uint8(s.tint));
                SDL_SetTextureAlphaMod(texture, Uint8(s.tint >> 24));
                const SDL_FRect dst = {s.x - half, s.y - half, float(peer::kSpriteSize), float(peer::kSpriteSize)};
                // The null centre turns the sprite about the middle of dst, which is its x, y; the
                // comparison adds 1 only when SDL reports success.
                drawn += SDL_RenderCopyExF(renderer, texture, nullptr, &dst, double(s.angle), nullptr, SDL_FLIP_NONE) == 0;
            }
        } else {
            static const float cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
            SDL_Vertex* out = vertices.data();
            for (const peer::Sprite& s : sprites) {
                const float r = s.angle * 0.017453292f, c = std::cos(r), n = std::sin(r);
                const SDL_Color colour = {Uint8(s.tint >> 16), Uint8(s.tint >> 8), Uint8(s.tint), Uint8(s.tint >> 24)};
                for (int k = 0; k < 4; ++k, ++out) {
                    const float lx = (cu[k] - 0.5f) * 2.0f * half, ly = (cv[k] - 0.5f) * 2.0f * half;
                    // The same clockwise turn about the centre that SDL_RenderCopyExF makes, so
                    // both modes place a sprite alike.
                    out->position = {s.x + lx * c - ly * n, s.y + lx * n + ly * c};
                    out->color = colour;
                    out->tex_coord = {cu[k], cv[k]};
                }
            }
            // One call takes the whole batch, so the count is all the sprites or, on failure, 0.
            if (SDL_RenderGeometry(renderer, texture, vertices.data(), int(vertices.size()), indices.data(),
                                   int(indices.size())) == 0)
                drawn = int(sprites.size());
        }
        peer::g_drawn = drawn;
        if (shot) {
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, peer::kWidth, peer::kHeight, 32,
                                                                  SDL_PIXELFORMAT_ARGB8888);
            // Read before SDL_RenderPresent, after which the back buffer is no longer valid to
            // read.
            SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch);
            SDL_SaveBMP(surface, options.shot);
            SDL_FreeSurface(surface);
        }
        SDL_RenderPresent(renderer);
    };
    const int status = peer::Measure(options, frame);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
