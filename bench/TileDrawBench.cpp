// The tile pass on a 1280 x 720 screen of checkerboard tiles, every side
// with an edge strip, both caps and filth, beside DrawSprite drawing as many
// quads of one sprite in the same run: nanoseconds per quad for both (no GPU:
// the quads stay in the render scene, which is emptied every frame).
#include "bench/RenderBenchSupport.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

using twbench::SetPerItem;

// Frame f of a tile-set sprite: its own piece, 96 x 96 for bodies, a band
// for strips, a small square for caps.
lmSprite* BenchTileSprite(const char* name, unsigned frames)
{
    auto* s = new lmSprite(frames, frames);
    std::strncpy(s->name, name, 31);
    for (unsigned f = 0; f < frames; ++f) {
        lmSpriteFrame frame;
        frame.firstPiece = f;
        frame.pieceCount = 1;
        frame.bounds = lmRectangle<short>(0, 0, 96, 96);
        s->SetFrame(&frame, f);
        s->pieces[f] = lmSpriteSub{0, 0, 0, 96, 96, 0, 0};
    }
    return s;
}

struct TileScreen {
    twbench::SpriteFrame f;
    lmScene* scene = nullptr;
    lmRenderScene* render = nullptr;
    TileScreen()
    {
        lmSpriteManager* m = f.renderer.GetSpriteManager();
        lmSpriteSet* set = m->GetSpriteSet("bench");
        set->AppendSprite(BenchTileSprite("tile1", 30));
        set->AppendSprite(BenchTileSprite("filth", 7));
        scene = new lmScene(&f.renderer, m, 20, 25, nullptr, nullptr, "bench", nullptr);
        scene->SetStreamSizes(4, 4);
        scene->Update();
        scene->SPRITE_SetTileSetIndex("bench", 1);
        scene->SPRITE_SetSpriteBuffer("font");
        render = scene->GetRenderScene();
        f.renderer.AddScene(render);
        // A checkerboard over the screen: every solid tile shows four edges.
        for (int y = -8; y < 8; ++y)
            for (int x = -14; x < 14; ++x)
                if (((x ^ y) & 1) == 0)
                    scene->SetTile(x, y, lmScene::kFilthLayer, true, 0, 1, 1, 0);
        lmSceneTileFilth filth;
        filth.bytes[0] = 0x11;
        filth.bytes[1] = 0x11;
        filth.bytes[10] = 0xff;
        for (int y = -8; y < 8; ++y)
            for (int x = -14; x < 14; ++x)
                if (((x ^ y) & 1) == 0) {
                    lmSceneSegment* s = scene->GetStreaming()->GetSegmentAtTile(x, y, lmScene::kFilthLayer);
                    s->SetTileFilthDataLocal(x - 16 * s->GetX(), y - 16 * s->GetY(), filth);
                }
    }
    ~TileScreen()
    {
        render->Release();
        scene->Release();
    }
    unsigned Quads() const
    {
        unsigned n = 0;
        for (unsigned d = 0; d < render->GetDrawIndexCount(); ++d)
            for (lmRenderLayer* c = render->GetChainBeingFilled(d); c; c = c->next)
                n += c->count;
        return n;
    }
    void EndFrame()
    {
        f.renderer.ResetLayers();
        f.renderer.GetSpriteManager()->UpdateSpriteBufferPriorities();
    }
};

// The quads one frame of the tile pass draws on that screen.
unsigned TileQuadsPerFrame()
{
    static const unsigned n = [] {
        TileScreen t;
        t.scene->DrawTiles(19, 19, false);
        return t.Quads();
    }();
    return n;
}

void BM_TilePassPerQuad(benchmark::State& state)
{
    TileScreen t;
    unsigned quads = 0;
    for (auto _ : state) {
        t.scene->DrawTiles(19, 19, false);
        quads = t.Quads();
        t.EndFrame();
    }
    if (quads != TileQuadsPerFrame() || quads < 2000) {
        state.SkipWithError("the tile pass drew an unexpected number of quads");
        return;
    }
    SetPerItem(state, double(quads), "ns_per_quad");
    state.counters["quads"] = double(quads);
}
BENCHMARK(BM_TilePassPerQuad)->Unit(benchmark::kMicrosecond);

// The peer: DrawSprite putting as many quads of one sprite over the screen.
void BM_TilePassPeerDrawSprite(benchmark::State& state)
{
    TileScreen t;
    const unsigned n = TileQuadsPerFrame();
    const unsigned sprite = t.scene->GetTileSprite(1, 1);
    lmSpriteBuffer* buffer = t.scene->GetTileSpriteBuffer();
    unsigned drawn = 0;
    for (auto _ : state) {
        for (unsigned i = 0; i < n; ++i)
            t.render->DrawSprite(19, 13, sprite, i % 30, LM_SHADER_MAIN, 0, 0xffffffffu, buffer,
                                 float(i * 37 % 1240) - 620.0f, float(i * 53 % 680) - 340.0f, 0.0f, 1.0f, 1.0f);
        drawn = t.Quads();
        t.EndFrame();
    }
    if (drawn != n) {
        state.SkipWithError("DrawSprite drew an unexpected number of quads");
        return;
    }
    SetPerItem(state, double(drawn), "ns_per_quad");
    state.counters["quads"] = double(drawn);
}
BENCHMARK(BM_TilePassPeerDrawSprite)->Unit(benchmark::kMicrosecond);

} // namespace
