#pragma once
// Shared by the drawing tests: a streamed scene on a headless renderer with
// an in-memory tile set whose every frame sits on its own page (so a quad's
// page names the frame it shows), a page cache behind the recording texture
// seam, and the render scene's quads read back per (layer, sub-layer) in
// world units.
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace twdraw {

// One quad as drawn: its page, its corners in world units and its colour.
struct WorldQuad {
    uint32_t page;
    lmVector2 p[4];
    lmVector4 colour;
    lmGraphicMaterial material;
    lmVector2 Centre() const { return (p[0] + p[1] + p[2] + p[3]) * 0.25f; }
};

// A sprite whose frame f shows piece f, placed at (x, y) with the given
// page-pixel size, on page pageBase + f.
inline lmSprite* FramesSprite(const char* name, unsigned frames, unsigned pageBase, int x, int y, int w, int h,
                              uint8_t palettes = 1)
{
    lmSprite* s = twtest::Named(name, frames, frames);
    s->paletteCount = palettes;
    for (unsigned f = 0; f < frames; ++f) {
        lmSpriteFrame frame;
        frame.firstPiece = f;
        frame.pieceCount = 1;
        frame.bounds = lmRectangle<short>(short(y), short(x), short(y + h), short(x + w));
        s->SetFrame(&frame, f);
        lmSpriteSub& piece = s->pieces[f];
        piece.page = uint16_t(pageBase + f);
        piece.left = 0;
        piece.top = 0;
        piece.right = uint8_t(w);
        piece.bottom = uint8_t(h);
        piece.x = int16_t(x);
        piece.y = int16_t(y);
    }
    return s;
}

class DrawScene : public ::testing::Test {
protected:
    static constexpr unsigned kLayers = 21;
    static constexpr unsigned kSubLayers = 24;

    void SetUp() override
    {
        twtest::Use1280x800();
        manager.reset(new lmSpriteManager(&renderer, twtest::RecordingFactory(log)));
        sprites = manager.get();
        sprites->LoadSpriteSet("tiles", false);
        tiles = sprites->GetSpriteSet("tiles");
        // Body frames cover the 96 x 96 block; toppers a band 100 wide and
        // 32 high round y = 0; siders the same on end; caps an 8 x 4
        // arrow from their corner along +x.
        lmSprite* tile = FramesSprite("tile1", 30, 0, 0, 0, 96, 96);
        for (unsigned f : {16u, 17u, 18u, 21u, 22u, 23u})
            Place(tile, f, -2, -16, 100, 32);
        for (unsigned f : {26u, 27u, 28u})
            Place(tile, f, -16, -2, 32, 100);
        for (unsigned f : {15u, 19u, 20u, 24u, 25u, 29u})
            Place(tile, f, 0, -2, 8, 4);
        tiles->AppendSprite(tile);
        tiles->AppendSprite(FramesSprite("filth", 7, 40, -2, -16, 100, 32));
        tiles->AppendSprite(FramesSprite("spikes", 7, 50, -2, -16, 100, 32));
        for (unsigned f : {0u, 6u}) {
            Place(tiles->GetSpriteByName("filth"), f, 0, -2, 8, 4);
            Place(tiles->GetSpriteByName("spikes"), f, 0, -2, 8, 4);
        }
        lmBitmap b;
        b.Allocate(102, 102);
        b.Fill(0xFF336699u);
        for (unsigned i = 0; i < 64; ++i) {
            tiles->GetPages().emplace_back();
            tiles->GetPages().back().CopyFromBitmap(b);
        }
        sprites->CreateSpriteBuffer("tile_buffer", 1024, 1024);

        scene = new lmScene(&renderer, sprites, kLayers, kSubLayers, nullptr, nullptr, "level", nullptr);
        scene->SetStreamSizes(4, 4);
        scene->Update();
        scene->SPRITE_SetTileSetIndex("tiles", 1);
        scene->SPRITE_SetSpriteBuffer("tile_buffer");
        Look(0, 0, 1);
    }
    void TearDown() override { scene->Release(); }

    static void Place(lmSprite* s, unsigned f, int x, int y, int w, int h)
    {
        if (!s || f >= s->GetFrameCount())
            return;
        lmSpriteFrame frame = s->frames[f];
        frame.bounds = lmRectangle<short>(short(y), short(x), short(y + h), short(x + w));
        s->SetFrame(&frame, f);
        lmSpriteSub& piece = s->pieces[frame.firstPiece];
        piece.right = uint8_t(w);
        piece.bottom = uint8_t(h);
        piece.x = int16_t(x);
        piece.y = int16_t(y);
    }

    // Camera 0 (and the render scene's camera) at (x, y) with that zoom; the
    // drawn quads are forgotten.
    void Look(float x, float y, float zoom)
    {
        lmCamera c(x, y, zoom, 0, 1, 1);
        scene->SetCamera(0, c);
        render()->SetCamera(c);
        renderer.ResetLayers();
    }

    lmRenderScene* render()
    {
        lmRenderScene* r = scene->GetRenderScene();
        r->Release();
        return r;
    }

    // A solid tile of shape index shape and tile set set (sprite tile 1),
    // with these edge values and no end angles, written raw.
    void PutTile(int x, int y, unsigned shape, unsigned top, unsigned bottom, unsigned left, unsigned right,
                 unsigned layer = lmScene::kFilthLayer, unsigned set = 1)
    {
        lmSceneTileData d;
        d.SetSolid(true);
        d.SetLookupIndex(short(shape));
        d.SetSpriteSet(uint8_t(set));
        d.SetSpriteTile(1);
        d.SetEdgeTop(uint8_t(top));
        d.SetEdgeBottom(uint8_t(bottom));
        d.SetEdgeLeft(uint8_t(left));
        d.SetEdgeRight(uint8_t(right));
        scene->SetTileData(x, y, layer, d);
    }

    void PutFilth(int x, int y, const lmSceneTileFilth& f)
    {
        lmSceneSegment* s = scene->GetStreaming()->GetSegmentAtTile(x, y, lmScene::kFilthLayer);
        ASSERT_NE(nullptr, s);
        s->SetTileFilthDataLocal(x - 16 * s->GetX(), y - 16 * s->GetY(), f);
    }

    // The quads of (layer, sub) this frame, back in world units.
    std::vector<WorldQuad> Quads(unsigned layer, unsigned sub)
    {
        std::vector<WorldQuad> out;
        const lmCamera c = render()->GetCamera();
        const float hw = float(lmRenderer::GetViewportEmuWidth()) / 2, hh = float(lmRenderer::GetViewportEmuHeight()) / 2;
        const float s = render()->GetSubLayerScale(layer, sub);
        for (lmRenderLayer* chunk = render()->GetChainBeingFilled(render()->GetLayerDrawIndex(layer, sub)); chunk;
             chunk = chunk->next)
            for (unsigned i = 0; i < chunk->count; ++i) {
                const lmGraphic& g = chunk->graphics[i];
                WorldQuad q{g.page, {}, g.vertices[0].colour, g.material};
                for (int k = 0; k < 4; ++k)
                    q.p[k] = lmVector2(g.vertices[k].position.x * hw / (c.zoom * s) + c.x,
                                       g.vertices[k].position.y * hh / (c.zoom * s) + c.y);
                out.push_back(q);
            }
        return out;
    }

    // Every quad of every (layer, sub-layer).
    size_t QuadCount()
    {
        size_t n = 0;
        for (unsigned l = 0; l < kLayers; ++l)
            for (unsigned s = 0; s < kSubLayers; ++s)
                n += Quads(l, s).size();
        return n;
    }

    std::shared_ptr<twtest::UploadLog> log = std::make_shared<twtest::UploadLog>();
    lmRenderer renderer{4096, nullptr};
    std::unique_ptr<lmSpriteManager> manager;
    lmSpriteManager* sprites = nullptr;
    lmSpriteSet* tiles = nullptr;
    lmScene* scene = nullptr;
};

} // namespace twdraw
