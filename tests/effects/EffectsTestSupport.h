#pragma once
// Shared by the particle and wind tests: a sprite manager without GL holding
// a sprite set made in memory, an engine bound to it, a recording stand-in
// for the render scene's sprite calls, a reference generator that counts
// draws, and a writer of little-endian bit fields for fixtures written from
// the file layouts.
#include "core/lmBinaryObject.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace twfx {

// What the debug stream wrote since construction ("output.log").
using twtest::LogWatch;

// The generator of the particle system, stepped on its own.
struct ReferenceGenerator {
    uint32_t state = lmParticleEngine::kRandomSeed;
    uint32_t Draw(uint32_t* first = nullptr)
    {
        const uint32_t s1 = state * 1103515245u + 12345u;
        const uint32_t s2 = s1 * 1103515245u + 12345u;
        state = s2;
        if (first)
            *first = s1;
        return (((s2 >> 16) & 0x7FFFu) << 15) | ((s1 >> 16) & 0x7FFFu);
    }
    // Draws that lead from this state to `to`; -1 beyond the limit.
    int DrawsTo(uint32_t to, int limit = 100000) const
    {
        ReferenceGenerator g = *this;
        for (int n = 0; n <= limit; ++n) {
            if (g.state == to)
                return n;
            g.Draw();
        }
        return -1;
    }
};

inline std::vector<lmParticleDraw> Draws(const lmParticleEngine& engine, float t = 1.0f)
{
    std::vector<lmParticleDraw> out;
    engine.ForEachDraw(t, [&](const lmParticleDraw& d) { out.push_back(d); });
    return out;
}

// A sprite set made in memory: one blank page, and per sprite its frames of
// one 10 x 10 piece, spread over its palettes.
struct SpriteDesc {
    const char* name;
    uint32_t frames;
    uint8_t palettes;
};

inline lmSpriteSet* MakeSpriteSet(lmSpriteManager& sprites, const char* name, std::initializer_list<SpriteDesc> descs)
{
    sprites.LoadSpriteSet(name, false);
    lmSpriteSet* set = sprites.GetSpriteSet(name);
    if (set->GetPageCount() == 0) {
        lmBitmap page;
        page.Allocate(102, 102);
        page.Clear();
        set->GetPages().emplace_back();
        set->GetPages().back().CopyFromBitmap(page);
    }
    for (const SpriteDesc& desc : descs) {
        auto* s = new lmSprite(desc.frames, 1);
        std::strncpy(s->name, desc.name, sizeof(s->name) - 1);
        s->paletteCount = desc.palettes;
        for (uint32_t f = 0; f < desc.frames; ++f) {
            lmSpriteFrame frame;
            frame.pieceCount = 1;
            frame.bounds = lmRectangle<short>(-5, -5, 5, 5);
            s->SetFrame(&frame, f);
        }
        s->pieces[0] = lmSpriteSub{0, 0, 0, 10, 10, -5, -5};
        set->AppendSprite(s);
    }
    return set;
}

// A sprite manager with the set "fx" of sprites made in memory: "dot" (4
// frames), "spark" (6 frames in 2 palettes: 3 a palette), "blank" (no
// frames), and an engine that knows the set.
class EffectsTest : public ::testing::Test {
protected:
    lmRenderer renderer{4096, nullptr};
    // Sprite buffers upload through a recording texture: no GL here.
    std::shared_ptr<twtest::UploadLog> uploads = std::make_shared<twtest::UploadLog>();
    lmSpriteManager sprites{&renderer, twtest::RecordingFactory(uploads)};
    lmGameSpriteCache* cache = nullptr;
    lmParticleEngine* engine = nullptr;

    void SetUp() override
    {
        MakeSet("fx", {{"dot", 4, 1}, {"spark", 6, 2}, {"blank", 0, 1}});
        cache = new lmGameSpriteCache();
        engine = NewEngine();
    }

    void TearDown() override
    {
        if (engine)
            engine->Release();
        cache->Release();
    }

    lmParticleEngine* NewEngine(lmRenderScene* scene = nullptr, lmAudioScene* audio = nullptr,
                                lmFluid* wind = nullptr, lmSpriteBuffer* buffer = nullptr)
    {
        auto* e = new lmParticleEngine(scene, audio, wind, &sprites, buffer);
        e->AddSpriteSet(cache, "fx");
        return e;
    }

    lmSpriteSet* MakeSet(const char* name, std::initializer_list<SpriteDesc> descs)
    {
        return MakeSpriteSet(sprites, name, descs);
    }

    uint32_t SpriteId(const char* name) const { return engine->GetSpriteId(name); }

    // A type of the engine showing one sprite, with no randomness in the
    // values that the tests look at unless they set it.
    lmParticleType* PlainType(const char* sprite = "dot")
    {
        lmParticleType* t = engine->AddParticleType();
        t->AddSprite(sprite);
        t->life_add = 0;
        t->frame_speed = 0;
        t->frame_speed_add = 0;
        t->scale = 1;
        t->scale_add = 0;
        t->wind_scale_add = 0;
        t->flip_x = false;
        t->flip_y = false;
        return t;
    }

    // A global emitter of one item of the type; the caller releases it.
    lmParticleEmitterPrototype* Global(lmParticleType* type, float density, bool burst = false)
    {
        lmParticleEmitterPrototype* g = engine->AddEmitterPrototype("test");
        g->AddParticleType(type);
        g->SetDensity(0, density);
        g->SetDensityAdd(0, 0);
        g->SetBurst(burst);
        return g;
    }

    // Adds one particle at (x, y) through a burst emitter of one particle;
    // the live count grows by one.
    void Place(lmParticleType* type, float x, float y)
    {
        lmParticleEmitterPrototype* g = Global(type, 1, true);
        g->SetSpeed(0, 0);
        g->SetSpeedAdd(0, 0);
        lmParticleEmitter* e = engine->AddEmitter(x, y, 0, 0, 1, 0, int(g->GetId()));
        engine->Update(0, lmVector2(x, y), 1e9f, false);
        e->Release();
        g->Release();
    }
};

// Little-endian bit fields, least significant bit first, for fixtures.
class Bits {
public:
    Bits& Put(uint64_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; ++i) {
            if (count % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes[count / 8] = uint8_t(bytes[count / 8] | (1u << (count % 8)));
            ++count;
        }
        return *this;
    }
    Bits& Text(const char* s)
    {
        for (; *s; ++s)
            Put(uint8_t(*s), 8);
        return *this;
    }
    // The 32-bit fixed-point field: sign, 15 bits of integer magnitude, 16
    // bits of fraction times 2^15.
    Bits& Fixed(bool negative, unsigned integer, unsigned fraction32768)
    {
        return Put(negative ? 1 : 0, 1).Put(integer, 15).Put(fraction32768, 16);
    }
    // A name: 8-bit length, then 6-bit codes (digits 0-9, capitals 10-35,
    // "_" 36, small letters 37-62).
    Bits& Name(const char* s)
    {
        Put(std::strlen(s), 8);
        for (; *s; ++s) {
            const char c = *s;
            const unsigned code = c >= '0' && c <= '9'   ? unsigned(c - '0')
                                  : c >= 'A' && c <= 'Z' ? unsigned(c - 'A' + 10)
                                  : c == '_'             ? 36u
                                                         : unsigned(c - 'a' + 37);
            Put(code, 6);
        }
        return *this;
    }
    size_t Size() const { return bytes.size(); }
    // Overwrites the 32-bit field at a byte offset (the header's total size).
    void PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::string String() const { return std::string(bytes.begin(), bytes.end()); }
    const unsigned char* Data() const { return bytes.data(); }

private:
    std::vector<unsigned char> bytes;
    size_t count = 0;
};

} // namespace twfx
