// The sprite workload through SFML: one sf::VertexArray of quads, turned and
// tinted on the CPU, drawn with the texture in one call per frame.
#include "bench/peers/PeerWorkload.h"

#include <SFML/Graphics.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

// Keeps one array of four vertices per sprite and rewrites all of it in each frame callback, after
// stepping the sprites. The array is then drawn in one call with the render states, which hold the
// blend mode and a pointer to the texture. peer::Measure drives the callback and prints the count
// it leaves in peer::g_drawn.
int main(int argc, char** argv)
{
    const peer::Options options = peer::ParseOptions(argc, argv);
    sf::RenderWindow window(sf::VideoMode(peer::kWidth, peer::kHeight), "SFML peer", sf::Style::Titlebar);
    if (!window.isOpen()) {
        std::fprintf(stderr, "SFML could not open a window\n");
        return 1;
    }
    window.setVerticalSyncEnabled(false);
    // 0 means no limit; any other value would make display() sleep and cap the figure.
    window.setFramerateLimit(0);

    // SFML takes RGBA bytes.
    const std::vector<uint32_t> argb = peer::MakeImage();
    std::vector<sf::Uint8> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Each cast keeps the low byte of the shifted 0xAARRGGBB value. Colour stays unmultiplied,
        // because sf::BlendAlpha applies the alpha itself.
        rgba[i * 4 + 0] = sf::Uint8(argb[i] >> 16);
        rgba[i * 4 + 1] = sf::Uint8(argb[i] >> 8);
        rgba[i * 4 + 2] = sf::Uint8(argb[i]);
        rgba[i * 4 + 3] = sf::Uint8(argb[i] >> 24);
    }
    sf::Texture texture;
    if (!texture.create(peer::kSpriteSize, peer::kSpriteSize)) {
        std::fprintf(stderr, "SFML could not create the texture\n");
        return 1;
    }
    texture.update(rgba.data());
    // Smoothing is off by default; turned sprites need it for linear filtering.
    texture.setSmooth(true);

    std::vector<peer::Sprite> sprites = peer::MakeSprites(options.count);
    sf::VertexArray quads(sf::Quads, sprites.size() * 4);
    sf::RenderStates states(sf::BlendAlpha);
    // Only the address is kept, so the texture must outlive the states.
    states.texture = &texture;

    auto frame = [&](bool shot) {
        sf::Event event;
        while (window.pollEvent(event)) {
        }
        peer::Step(sprites);
        static const float cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
        const float half = peer::kSpriteSize * 0.5f;
        size_t v = 0;
        for (const peer::Sprite& s : sprites) {
            const float r = s.angle * 0.017453292f, c = std::cos(r), n = std::sin(r);
            const sf::Color colour(sf::Uint8(s.tint >> 16), sf::Uint8(s.tint >> 8), sf::Uint8(s.tint),
                                   sf::Uint8(s.tint >> 24));
            for (int k = 0; k < 4; ++k, ++v) {
                const float lx = (cu[k] - 0.5f) * 2.0f * half, ly = (cv[k] - 0.5f) * 2.0f * half;
                sf::Vertex& out = quads[v];
                out.position = {s.x + lx * c - ly * n, s.y + lx * n + ly * c};
                out.color = colour;
                // SFML counts texture coordinates in pixels by default, so the far corner is 32,
                // not 1.
                out.texCoords = {cu[k] * peer::kSpriteSize, cv[k] * peer::kSpriteSize};
            }
        }
        window.clear(sf::Color::Black);
        window.draw(quads, states);
        // A vertex array is drawn whole: every quad in it.
        peer::g_drawn = int(quads.getVertexCount() / 4);
        if (shot) {
            sf::Texture grab;
            grab.create(peer::kWidth, peer::kHeight);
            // Copies the window's contents, so it has to come before display() swaps them away.
            grab.update(window);
            grab.copyToImage().saveToFile(options.shot);
        }
        window.display();
    };
    const int status = peer::Measure(options, frame);
    window.close();
    return status;
}
