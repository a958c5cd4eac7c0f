// The particle engine's frame: emitters, particle steps, the pull of the
// wind, drawing, particle sounds and copying particles between engines.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEngine.h"
#include "graphics/lmRenderScene.h"
#include "script/lmScript.h"

#include <mutex>
#include <string>
#include <vector>

#include <emmintrin.h>

namespace {

// Lane by lane: where the mask is set, a, else b.
inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

} // namespace

void lmParticleEngine::Update(float dt, lmVector2 camera, float radius, bool burstOnly)
{
    step = dt * 0.033333335f;

    // Finished emitters leave by swap: the last one takes the slot, which is
    // then processed again. One that others still hold stops reaching this
    // engine, which no longer steps it.
    emissionAllowance = kMaxEmittedPerUpdate;
    for (size_t i = 0; i < emitters.size();) {
        lmParticleEmitter* emitter = emitters[i];
        if (!emitter->Update(dt, camera, radius)) {
            ++i;
            continue;
        }
        emitters[i] = emitters.back();
        emitters.pop_back();
        emitter->DetachEngine();
        emitter->Release();
    }

    soundCooldown = soundCooldown - step * 0.5f;
    if (!(soundCooldown > 0.0f))
        soundCooldown = 0.0f;

    // Dead particles leave the same way, so every particle steps once.
    for (uint32_t i = 0; i < liveCount;) {
        lmParticle& p = pool[i];
        const bool drop = (burstOnly && !p.burst && !p.restored) || p.Update(step, camera, radius);
        if (!drop) {
            ++i;
            continue;
        }
        p = pool[liveCount - 1];
        --liveCount;
    }

    if (wind && windOn && liveCount != 0)
        PullByWind();
}

void lmParticleEngine::PullByWind()
{
    // Four particles at a time, each lane the scalar steps below in their
    // order, so the same bits; the last few one at a time.
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    uint32_t i = 0;
    for (; i + 4 <= liveCount; i += 4) {
        lmParticle* p = &pool[i];
        alignas(16) float gx[4], gy[4], solidAmount[4], wx[4], wy[4];
        for (int k = 0; k < 4; ++k) {
            gx[k] = p[k].x;
            gy[k] = p[k].y;
        }
        const __m128 cells = _mm_set1_ps(48.0f), half = _mm_set1_ps(0.5f);
        _mm_store_ps(gx, _mm_sub_ps(_mm_div_ps(_mm_load_ps(gx), cells), half));
        _mm_store_ps(gy, _mm_sub_ps(_mm_div_ps(_mm_load_ps(gy), cells), half));
        wind->SampleWind4(gx, gy, solidAmount, wx, wy);
        __m128 w0 = _mm_load_ps(wx), w1 = _mm_load_ps(wy);
        __m128 open = _mm_sub_ps(one, _mm_load_ps(solidAmount));
        // Nearly shut: the wind scaled by what is open, and 0.2 open.
        const __m128 shut = _mm_cmplt_ps(open, _mm_set1_ps(0.01f));
        w0 = Select(shut, _mm_mul_ps(w0, open), w0);
        w1 = Select(shut, _mm_mul_ps(w1, open), w1);
        open = Select(shut, _mm_set1_ps(0.2f), open);
        const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(w0, w0), _mm_mul_ps(w1, w1)));
        // minf(a, b) is a < b ? a : b, as minps.
        const __m128 k = _mm_min_ps(_mm_mul_ps(_mm_set1_ps(100.0f), length), one);
        const __m128 factor = _mm_setr_ps(p[0].windFactor, p[1].windFactor, p[2].windFactor, p[3].windFactor);
        const __m128 b = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(k, factor), _mm_set1_ps(step)), open);
        const __m128 a = _mm_min_ps(b, one);
        const __m128 keep = Select(_mm_cmplt_ps(b, one), _mm_sub_ps(one, b), zero);
        const __m128 speed = _mm_set1_ps(2880.0f);
        const __m128 vx = _mm_setr_ps(p[0].velocityX, p[1].velocityX, p[2].velocityX, p[3].velocityX);
        const __m128 vy = _mm_setr_ps(p[0].velocityY, p[1].velocityY, p[2].velocityY, p[3].velocityY);
        alignas(16) float nx[4], ny[4];
        _mm_store_ps(nx, _mm_add_ps(_mm_mul_ps(vx, keep), _mm_mul_ps(_mm_mul_ps(w0, speed), a)));
        _mm_store_ps(ny, _mm_add_ps(_mm_mul_ps(vy, keep), _mm_mul_ps(_mm_mul_ps(w1, speed), a)));
        for (int n = 0; n < 4; ++n) {
            p[n].velocityX = nx[n];
            p[n].velocityY = ny[n];
        }
    }
    for (; i < liveCount; ++i) {
        lmParticle& p = pool[i];
        const float gx = p.x / 48.0f - 0.5f;
        const float gy = p.y / 48.0f - 0.5f;
        float solidAmount;
        lmVector2 w;
        wind->SampleWind(gx, gy, &solidAmount, &w);
        float open = 1.0f - solidAmount;
        if (open < 0.01f) {
            w = w * open;
            open = 0.2f;
        }
        const float k = minf(100.0f * w.GetLength(), 1.0f);
        const float b = k * p.windFactor * step * open;
        const float a = minf(b, 1.0f);
        const float keep = b < 1.0f ? 1.0f - b : 0.0f;
        p.velocityX = p.velocityX * keep + (w.x * 2880.0f) * a;
        p.velocityY = p.velocityY * keep + (w.y * 2880.0f) * a;
    }
}

void lmParticleEngine::Render(float t)
{
    if (!renderScene || !spriteBuffer)
        return;
    lmRenderScene* scene = renderScene;
    lmSpriteBuffer* buffer = spriteBuffer;
    ForEachDraw(t, [scene, buffer](const lmParticleDraw& d) {
        scene->DrawSprite(d.layer, d.subLayer, d.spriteId, d.frame, LM_SHADER_MAIN, 0, d.colour, buffer, d.x, d.y,
                          d.rotation, d.scaleX, d.scaleY);
    });
}

void lmParticleEngine::PlaySnd(const std::string& name, float x, float y)
{
    Draw();
    if (!(soundCooldown < 0.04f))
        return;
    // Held for the whole audio call, as every script call into audio holds
    // it: a worker's sound call never meets this one half done.
    std::unique_lock<std::recursive_mutex> hold;
    if (lmScript* host = lmScript::_instance)
        hold = std::unique_lock<std::recursive_mutex>(host->scriptLock);
    const uint32_t variation = (lastSoundVariation + Draw() % 5 + 1) % 12;
    if (audioScene) {
        lmAudioSource* source =
            audioScene->PlaySnd(name + "_" + std::to_string(variation), x, y, false, 1.0f, true);
        if (source)
            source->Release();
    }
    lastSoundVariation = variation;
    soundCooldown = soundCooldown + 0.05f;
}

void lmParticleEngine::CopyParticles(lmParticleEngine* other)
{
    // Copying from this engine reads its particles as they were before the
    // burst and restored ones were moved down.
    std::vector<lmParticle> own;
    const lmParticle* source = other ? other->pool : nullptr;
    uint32_t sourceCount = other ? other->liveCount : 0;
    if (other == this) {
        own.assign(pool, pool + liveCount);
        source = own.data();
    }

    uint32_t held = 0;
    for (uint32_t i = 0; i < liveCount; ++i) {
        if (pool[i].restored || pool[i].burst)
            pool[held++] = pool[i];
    }
    for (uint32_t i = 0; i < sourceCount && held < kPoolSize; ++i) {
        if (!source[i].burst)
            pool[held++] = source[i];
    }
    liveCount = held;
}
