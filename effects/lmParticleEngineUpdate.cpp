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

void lmParticleEngine::Update(float dt, lmVector2 camera, float radius, bool burstOnly)
{
    step = dt * 0.033333335f;

    // Finished emitters leave by swap: the last one takes the slot, which is
    // then processed again.
    for (size_t i = 0; i < emitters.size();) {
        lmParticleEmitter* emitter = emitters[i];
        if (!emitter->Update(dt, camera, radius)) {
            ++i;
            continue;
        }
        emitters[i] = emitters.back();
        emitters.pop_back();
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
    for (uint32_t i = 0; i < liveCount; ++i) {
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

uint32_t lmParticleEngine::TruncToUnsigned(float v)
{
    if (v > -9.2e18f && v < 9.2e18f)
        return uint32_t(int64_t(v));
    return 0;
}

uint32_t lmParticleEngine::ParticleColour(const lmParticle& p)
{
    if (!p.loop)
        return 0xFFFFFFFFu;
    const uint32_t c = TruncToUnsigned(50.0f * p.life);
    return c > 254 ? 0xFFFFFFFFu : (c << 24) | 0xFFFFFFu;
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
