#pragma once
// The sprite workload that the engine and the peer renderers draw alike: N
// sprites of 32 x 32 from one texture, each with its own tint and
// translucency, moving, bouncing off the edges of a 1280 x 720 view and
// turning. Every program steps the sprites by whole frames from the same
// seed, so they draw the same frames; each prints one line, read by
// tools/bench-renderers.sh:
//   fps <frames per second> frames <n> seconds <s> drawn <sprites>
// where drawn is how many sprites the program's renderer took in its last
// frame: a figure for fewer sprites than asked for is no figure.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace peer {

const int kWidth = 1280;
const int kHeight = 720;
const int kSpriteSize = 32;

struct Sprite {
    float x, y;        // centre, pixels from the view's top-left corner
    float vx, vy;      // pixels per frame
    float angle;       // degrees, clockwise
    float spin;        // degrees per frame
    uint32_t tint;     // 0xAARRGGBB, alpha 0xA0 to 0xFF
};

// Set by each program every frame: the sprites its renderer took.
inline int g_drawn = 0;

struct Options {
    int count = 1000;
    double seconds = 3.0;
    int warmup = 20;
    const char* shot = nullptr;  // --shot FILE: save the first measured frame
    bool geometry = false;       // SDL2 peer: --geometry
    int chunks = 4096;           // engine: --chunks, its renderer's chunk pool
};

inline Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--sprites") && value)
            o.count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && value)
            o.seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--shot") && value)
            o.shot = argv[++i];
        else if (!std::strcmp(argv[i], "--geometry"))
            o.geometry = true;
        else if (!std::strcmp(argv[i], "--chunks") && value)
            o.chunks = std::atoi(argv[++i]);
    }
    if (o.count < 1)
        o.count = 1;
    if (o.seconds <= 0.0)
        o.seconds = 3.0;
    return o;
}

inline std::vector<Sprite> MakeSprites(int count)
{
    std::vector<Sprite> sprites(static_cast<size_t>(count));
    uint32_t state = 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (Sprite& s : sprites) {
        s.x = 16.0f + next() * (kWidth - 32);
        s.y = 16.0f + next() * (kHeight - 32);
        s.vx = (next() - 0.5f) * 6.0f;
        s.vy = (next() - 0.5f) * 6.0f;
        s.angle = next() * 360.0f;
        s.spin = (next() - 0.5f) * 8.0f;
        const uint32_t alpha = 0xA0u + uint32_t(next() * 95.0f);
        const uint32_t r = 0x40u + uint32_t(next() * 191.0f), g = 0x40u + uint32_t(next() * 191.0f),
                       b = 0x40u + uint32_t(next() * 191.0f);
        s.tint = alpha << 24 | r << 16 | g << 8 | b;
    }
    return sprites;
}

inline void Step(std::vector<Sprite>& sprites)
{
    for (Sprite& s : sprites) {
        s.x += s.vx;
        s.y += s.vy;
        if (s.x < 16.0f || s.x > kWidth - 16.0f)
            s.vx = -s.vx;
        if (s.y < 16.0f || s.y > kHeight - 16.0f)
            s.vy = -s.vy;
        s.angle += s.spin;
        if (s.angle >= 360.0f)
            s.angle -= 360.0f;
        else if (s.angle < 0.0f)
            s.angle += 360.0f;
    }
}

// The sprite's picture, straight alpha, 0xAARRGGBB: a disc with a soft rim
// and a light stripe, so filtering and blending both show.
inline std::vector<uint32_t> MakeImage()
{
    std::vector<uint32_t> pixels(kSpriteSize * kSpriteSize);
    for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x) {
            const float dx = float(x) + 0.5f - 16.0f, dy = float(y) + 0.5f - 16.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            float a = d < 13.0f ? 1.0f : (d < 16.0f ? (16.0f - d) / 3.0f : 0.0f);
            const uint32_t alpha = uint32_t(a * 255.0f + 0.5f);
            const uint32_t light = (x + y) % 12 < 3 ? 0xFFu : 0xC0u;
            pixels[size_t(y * kSpriteSize + x)] = alpha << 24 | light << 16 | light << 8 | light;
        }
    return pixels;
}

// Frames drawn by `frame` over the measured seconds, after a warm-up. With
// --shot, `shoot` saves the window after the warm-up (before the swap,
// frame(true)) and nothing is measured.
template <class Frame>
int Measure(const Options& o, Frame&& frame)
{
    for (int i = 0; i < o.warmup; ++i)
        frame(false);
    if (o.shot) {
        frame(true);
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int frames = 0;
    double elapsed = 0.0;
    do {
        frame(false);
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < o.seconds);
    std::printf("fps %.2f frames %d seconds %.3f drawn %d\n", double(frames) / elapsed, frames, elapsed, g_drawn);
    std::fflush(stdout);
    return 0;
}

} // namespace peer
