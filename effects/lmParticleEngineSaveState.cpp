// The particle engine's save-state record: its scenes, wind grid and sprite
// lookup as object ids, its numbers, the burst particles of the pool, then
// its emitters, types and global emitters as ids. Ordinary particles are not
// kept: the restored emitters emit them again.
#include "core/HackCout.h"
#include "core/lmCheckpoint.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEngine.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "script/lmSaveStateReference.h"
#include "script/lmScript.h"

#include <string>

namespace {

// The next ids are 64-bit here (past 0xFFFFFFFF new objects take the lowest
// free id) and 32-bit in the record: the id after the last, 2^32, is
// written as 0, which no counter that started at 1 reaches otherwise.
constexpr uint64_t kIdsRunOut = 0x100000000ull;

uint32_t RecordedNextId(uint64_t next)
{
    return uint32_t(next);
}

uint64_t NextIdOfRecord(uint32_t recorded)
{
    return recorded == 0 ? kIdsRunOut : recorded;
}

void WriteParticle(lmCheckpoint& c, const lmParticle& p)
{
    // Four reserved words, 0 in every particle.
    for (int i = 0; i < 4; ++i)
        c.write(0.0f);
    for (float v : {p.x, p.y, p.scaleX, p.scaleY, p.rotation, p.previousX, p.previousY, p.previousRotation,
                    p.velocityX, p.velocityY, p.rotationSpeed, p.windFactor, p.gravityX, p.gravityY, p.frictionX,
                    p.frictionY, p.life, p.frame, p.frameSpeed})
        c.write(v);
    c.write(p.dead);
    c.write(p.loop);
    c.write(uint32_t(0));  // a reserved word no particle uses
    c.write(p.animationLength);
    c.write(p.spriteId);
    c.write(p.layer);
    c.write(p.subLayer);
}

bool ReadParticle(lmCheckpoint& c, lmParticle& p)
{
    float reserved;
    for (int i = 0; i < 4; ++i)
        if (!c.read(reserved))
            return false;
    float* const fields[] = {&p.x,         &p.y,         &p.scaleX,        &p.scaleY,    &p.rotation,
                             &p.previousX, &p.previousY, &p.previousRotation, &p.velocityX, &p.velocityY,
                             &p.rotationSpeed, &p.windFactor, &p.gravityX,  &p.gravityY,  &p.frictionX,
                             &p.frictionY, &p.life,      &p.frame,         &p.frameSpeed};
    for (float* field : fields)
        if (!c.read(*field))
            return false;
    uint32_t unused;
    return c.read(p.dead) && c.read(p.loop) && c.read(unused) && c.read(p.animationLength) && c.read(p.spriteId) &&
           c.read(p.layer) && c.read(p.subLayer);
}

// A count of entries of `bytes` bytes each that the data left can hold.
bool Fits(lmCheckpoint& c, uint32_t count, uint32_t bytes)
{
    return uint64_t(count) * bytes <= c.Remaining();
}

} // namespace

lmParticleEngine::lmParticleEngine(lmCheckpoint&)
    : spriteManager(lmScript::s_spriteManager), spriteBuffer(nullptr), spriteLookup(lmScript::s_spriteManager),
      nextTypeId(0), nextGlobalId(0), randomState(0)
{
    // As in the ordinary engine, slots past the live count are never read.
    pool = static_cast<lmParticle*>(::operator new(sizeof(lmParticle) * kPoolSize));
}

void lmParticleEngine::Tidemod_SaveState(lmCheckpoint& c)
{
    uint32_t bursts = 0;
    for (uint32_t i = 0; i < liveCount; ++i)
        bursts += pool[i].burst ? 1u : 0u;

    WriteQueuedReference(c, "lm_render_scene", renderScene);
    WriteQueuedReference(c, "lm_audio_scene", audioScene);
    WriteQueuedReference(c, "lm_entity_sprites", &spriteLookup);
    WriteQueuedReference(c, "lm_fluid", wind);
    c.write(soundCooldown);
    c.write(lastSoundVariation);
    c.write(windOn);
    c.write(step);
    c.write(bursts);
    c.write(RecordedNextId(nextTypeId));
    c.write(RecordedNextId(nextGlobalId));
    c.write(randomState);
    // The engine keeps them as ordinary particles from now on, which a
    // burst-only update removes.
    for (uint32_t i = 0; i < liveCount; ++i) {
        if (!pool[i].burst)
            continue;
        pool[i].burst = false;
        WriteParticle(c, pool[i]);
    }

    c.write(uint32_t(emitters.size()));
    for (lmParticleEmitter* emitter : emitters)
        WriteQueuedReference(c, "lm_particle_emitter", emitter);
    c.write(uint32_t(types.size()));
    for (const auto& entry : types) {
        c.write(entry.first);
        WriteQueuedReference(c, "lm_particle_type", entry.second);
    }
    c.write(uint32_t(globalsById.size()));
    for (const auto& entry : globalsById) {
        c.write(entry.first);
        WriteQueuedReference(c, "lm_global_emitter", entry.second);
    }
    c.write(uint32_t(globalsByName.size()));
    for (const auto& entry : globalsByName) {
        c.write(entry.first);
        WriteQueuedReference(c, "lm_global_emitter", entry.second);
    }
    const bool bufferLive = spriteBuffer && spriteManager && lmSpriteManager::IsLive(spriteManager);
    c.write(bufferLive ? spriteBuffer->GetName() : std::string());
}

bool lmParticleEngine::Tidemod_LoadState(lmCheckpoint& c)
{
    restorePending = true;
    if (!LmReadReference(c, "lm_render_scene", renderScene) || !LmReadReference(c, "lm_audio_scene", audioScene) ||
        !LmReadReference(c, "lm_entity_sprites", restoredLookup) || !LmReadReference(c, "lm_fluid", wind))
        return false;
    uint32_t count, nextType, nextGlobal;
    if (!c.read(soundCooldown) || !c.read(lastSoundVariation) || !c.read(windOn) || !c.read(step) ||
        !c.read(count) || !c.read(nextType) || !c.read(nextGlobal) || !c.read(randomState))
        return false;
    nextTypeId = NextIdOfRecord(nextType);
    nextGlobalId = NextIdOfRecord(nextGlobal);

    // No engine holds more particles than its pool.
    if (count > kPoolSize || !Fits(c, count, kParticleRecordBytes))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        lmParticle& p = pool[i];
        p.burst = false;
        p.restored = true;
        if (!ReadParticle(c, p))
            return false;
        liveCount = i + 1;
    }

    // Only the entries read are kept, and every one is an object: the
    // engine's tables never hold null. A live emitter is made in the list of
    // one engine and is never listed again: each update steps an emitter
    // once for each time it is listed.
    uint32_t n;
    if (!c.read(n) || !Fits(c, n, 4))
        return false;
    emitters.clear();
    emitters.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        lmParticleEmitter* emitter;
        bool listedBefore;
        if (!LmReadClaimedReference(c, "lm_particle_emitter", emitter, &listedBefore)) {
            if (listedBefore)
                c.Refuse("Save state refused: a particle emitter listed twice by particle engines");
            return false;
        }
        emitters.push_back(emitter);
    }
    // The first update gives each listed emitter a timer for every item of
    // its global emitter: the load pays for them once every record is read.
    c.AddReferenceCheck([this, &c] { return c.Spend(TimerBytes(), "emitter timers"); });
    if (!c.read(n) || !Fits(c, n, 8))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id;
        lmParticleType* type;
        if (!c.read(id) || !LmReadRequiredReference(c, "lm_particle_type", type))
            return false;
        types[id] = type;
    }
    if (!c.read(n) || !Fits(c, n, 8))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id;
        lmParticleEmitterPrototype* global;
        if (!c.read(id) || !LmReadRequiredReference(c, "lm_global_emitter", global))
            return false;
        globalsById[id] = global;
    }
    if (!c.read(n) || !Fits(c, n, 8))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        std::string name;
        lmParticleEmitterPrototype* global;
        if (!c.read(name) || !LmReadRequiredReference(c, "lm_global_emitter", global))
            return false;
        globalsByName[name] = global;
    }

    std::string bufferName;
    if (!c.read(bufferName))
        return false;
    // A name the sprite manager does not know loads as no buffer.
    spriteBuffer = !bufferName.empty() && spriteManager ? spriteManager->GetSpriteBuffer(bufferName) : nullptr;
    return true;
}

uint64_t lmParticleEngine::TimerBytes() const
{
    uint64_t items = 0;
    for (lmParticleEmitter* emitter : emitters)
        items += emitter->GetPrototypeItemCount();
    return items * sizeof(float);
}

void lmParticleEngine::FinishRestore()
{
    restorePending = false;
    if (restoredLookup) {
        // The cache is held here beside the lookup, as AddSpriteSet holds it.
        spriteLookup = *restoredLookup;
        spriteCache = spriteLookup.GetGameSpriteCache();
        restoredLookup = nullptr;
    }
    // An emitter steps with the engine that lists it, whatever engine its
    // own record named: one that named another could outlive it.
    for (lmParticleEmitter* emitter : emitters)
        emitter->AttachEngine(this);
}
