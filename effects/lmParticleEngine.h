#pragma once
// The particle system of one scene: a fixed pool of particles, the live
// emitters that spawn them, particle types and global emitters by id (and
// global emitters by name), and one random generator from which every random
// choice of the system is drawn, so the same calls in the same order make
// the same particles. Particles move by their own velocity, gravity and
// friction, may be pulled by a wind grid, step through the frames of a
// sprite, are drawn as sprite quads into a render scene and may play sounds
// in an audio scene. Script type "lm_particle_engine", tracked by the script
// collector.
//
// The engine takes no lock of its own: calls on one engine must not overlap.
// Its sound path holds the script host's lock for the audio call, the lock
// every script call into audio holds.
#include "core/LmMath.h"
#include "core/lmRefCounted.h"
#include "core/lmVector2.h"
#include "effects/lmParticle.h"
#include "graphics/lmGraphicShader.h"
#include "graphics/sprites/lmEntitySprites.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class lmAudioScene;
class lmBinaryObject;
class lmCheckpoint;
class lmForkState;
class lmFluid;
class lmGameSpriteCache;
class lmParticleEmitter;
class lmParticleEmitterPrototype;
class lmParticleType;
class lmRenderScene;
class lmSpriteBuffer;
class lmSpriteManager;

// What drawing one particle asks of the render scene.
struct lmParticleDraw {
    uint32_t layer;
    uint32_t subLayer;
    uint32_t spriteId;
    uint32_t frame;
    uint32_t colour;
    float x;
    float y;
    float rotation;
    float scaleX;
    float scaleY;
};

class lmParticleEngine : public lmRefCounted {
public:
    static constexpr uint32_t kPoolSize = 32768;
    // Emission stores a particle only while the live count is at most this,
    // so emission fills at most 32767 slots; copies may fill the last.
    static constexpr uint32_t kMaxEmittedLive = kPoolSize - 2;
    // The most particles one update emits, from all its emitters together,
    // and the most the items of an emitter file together may emit in one
    // update (see LoadEmittersImage): no more than the pool holds. Emitters
    // reached after the update has emitted that many emit nothing more in it
    // and keep what they owe (their timers still count).
    static constexpr uint32_t kMaxEmittedPerUpdate = kPoolSize;
    static constexpr uint32_t kRandomSeed = 0xBEEFBEEFu;
    static constexpr unsigned s_particleHeaderSize = 16;
    static constexpr unsigned s_emitterHeaderSize = 16;
    static constexpr uint16_t kParticleVersionWritten = 11112;
    static constexpr uint16_t kParticleVersionOldest = 11111;
    static constexpr uint16_t kEmitterVersion = 1;
    static constexpr const char* kParticleFile = "content/data/particle_info";
    static constexpr const char* kEmitterFile = "content/data/emitter_info";

    lmParticleEngine(lmRenderScene* renderScene, lmAudioScene* audioScene, lmFluid* wind,
                     lmSpriteManager* sprites, lmSpriteBuffer* buffer);
    // The empty engine a save state fills (Tidemod_LoadState): no scenes,
    // wind grid, buffer or types, a lookup without cache, every number 0.
    explicit lmParticleEngine(lmCheckpoint& checkpoint);
    ~lmParticleEngine() override;
    lmParticleEngine(const lmParticleEngine&) = delete;
    lmParticleEngine& operator=(const lmParticleEngine&) = delete;

    void EnumRefs(lmEnumContext* ctx) override;

    // ---- save states ---------------------------------------------------------
    // Saving keeps the burst particles only, and clears their burst flags here
    // as it writes them; a load brings them back as restored particles.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmParticleFork.cpp): the copy takes the burst particles alone,
    // marked restored, and the source's lose their burst mark once the whole
    // fork has succeeded; emitters, types and global emitters are forked,
    // the generator's state copied.
    lmParticleEngine* Tidemod_Fork(lmForkState& state, lmParticleEngine* destination);
    // Bytes of one particle in a save state.
    static constexpr uint32_t kParticleRecordBytes = 23 * 4 + 2 + 5 * 4;

    // ---- frame -----------------------------------------------------------
    void Update(float dt, lmVector2 camera, float radius, bool burstOnly);
    void Render(float t);
    // Calls draw(const lmParticleDraw&) for each live particle in slot order,
    // with what Render hands the render scene; skips particles without an
    // animation.
    template <class Visit>
    void ForEachDraw(float t, Visit&& draw) const;
    void Purge() { liveCount = 0; }
    void Reset();
    void EnableWind(bool on) { windOn = on; }
    bool GetWindEnabled() const { return windOn; }
    void AddSpriteSet(lmGameSpriteCache* cache, const std::string& set);
    void SetRenderScene(lmRenderScene* scene);
    void CopyParticles(lmParticleEngine* other);

    // ---- live emitters and global emitters ---------------------------------
    lmParticleEmitter* AddEmitter(float x, float y, float width, float height, uint32_t layer, uint32_t subLayer,
                                  int globalId);
    lmParticleEmitterPrototype* AddEmitterPrototype(const std::string& name);
    lmParticleEmitterPrototype* AddEmitterPrototypeById(const std::string& name, uint32_t id);
    lmParticleEmitterPrototype* GetEmitterPrototypeByName(const std::string& name);
    lmParticleEmitterPrototype* GetEmitterPrototypeById(uint32_t id);

    // ---- particle types -----------------------------------------------------
    lmParticleType* AddParticleType();
    lmParticleType* AddParticleTypeById(uint32_t id);
    lmParticleType* GetParticleType(uint32_t id);

    // ---- counts and indexed access (one reference for the caller, null past
    // the end) ------------------------------------------------------------------
    uint32_t GetTypeCount() const { return uint32_t(types.size()); }
    uint32_t GetGlobalCount() const { return uint32_t(globalsById.size()); }
    uint32_t GetEmitterCount() const { return uint32_t(emitters.size()); }
    lmParticleEmitterPrototype* GetGlobalAt(uint32_t i);
    lmParticleType* GetParticleTypeAt(uint32_t i);
    lmParticleEmitter* GetEmitterAt(uint32_t i);

    // ---- data files (content/data below the working directory) --------------
    void SaveEmitters();
    void LoadEmitters();
    void SaveParticleTypes();
    void LoadParticleTypes();
    // The file images, header included, with the given total size.
    void SaveParticleTypesBinary(lmBinaryObject* stream, uint32_t totalSize);
    void SaveEmittersBinary(lmBinaryObject* stream, uint32_t totalSize);
    // Read a whole file image; false (with one debug line) when it is refused
    // as a whole. Records read before a cut are kept. An emitter image whose
    // items together could emit more than kMaxEmittedPerUpdate particles in
    // one update (a burst item its whole batch, a continuous item its rate
    // for an emitter of 30000 square units over dt 1) is refused whole, and
    // SaveEmitters does not write one.
    bool LoadParticleTypesImage(const unsigned char* bytes, size_t size);
    bool LoadEmittersImage(const unsigned char* bytes, size_t size);

    // ---- for emitters and types ----------------------------------------------
    // One draw of the generator: r in [0, 2^30); s1 is the first of the two
    // states it steps through.
    uint32_t Draw(uint32_t* s1 = nullptr)
    {
        const uint32_t first = randomState * 1103515245u + 12345u;
        const uint32_t second = first * 1103515245u + 12345u;
        randomState = second;
        if (s1)
            *s1 = first;
        return (((second >> 16) & 0x7FFFu) << 15) | ((first >> 16) & 0x7FFFu);
    }
    // base + extra * r / 2^30: the product in double from the float extra,
    // rounded to float, then added in float.
    float DrawExtra(float base, float extra)
    {
        return base + RandomPart(Draw(), extra);
    }
    static float RandomPart(uint32_t r, float extra)
    {
        return float(double(r) * (1.0 / 1073741824.0) * double(extra));
    }
    uint32_t DrawPick(uint32_t choices) { return Draw() % choices; }
    float DrawCoin()
    {
        uint32_t s1 = 0;
        Draw(&s1);
        return (s1 & 0x10000u) ? 1.0f : -1.0f;
    }
    // Whether the update under way may emit one more particle, which it
    // then counts (kMaxEmittedPerUpdate).
    bool TakeEmission()
    {
        if (emissionAllowance == 0)
            return false;
        --emissionAllowance;
        return true;
    }
    // Stores a particle when the live count allows.
    bool Spawn(const lmParticle& particle)
    {
        if (liveCount > kMaxEmittedLive)
            return false;
        pool[liveCount++] = particle;
        return true;
    }
    void PlaySnd(const std::string& name, float x, float y);
    uint32_t GetSpriteId(const std::string& name) const { return spriteLookup.GetSpriteId(name); }
    // Frames per palette of a sprite; 0 for an unknown sprite.
    uint32_t GetAnimationLength(uint32_t spriteId) const;
    std::string GetSpriteName(uint32_t spriteId) const;
    // A type made by this engine that is going away.
    void ForgetType(lmParticleType* type) { madeTypes.erase(type); }
    // A type that a save state made for this engine: it loses its engine
    // pointer when the engine goes, as the types made here do.
    void AdoptType(lmParticleType* type) { madeTypes.insert(type); }
    // The same for global emitters.
    void ForgetGlobal(lmParticleEmitterPrototype* global) { madeGlobals.erase(global); }
    void AdoptGlobal(lmParticleEmitterPrototype* global) { madeGlobals.insert(global); }

    // ---- state ---------------------------------------------------------------
    uint32_t GetRandomState() const { return randomState; }
    void SetRandomState(uint32_t s) { randomState = s; }
    float GetStep() const { return step; }
    float GetSoundCooldown() const { return soundCooldown; }
    uint32_t GetLastSoundVariation() const { return lastSoundVariation; }
    uint32_t GetLiveCount() const { return liveCount; }
    const lmParticle* GetParticles() const { return pool; }
    lmParticle* GetParticles() { return pool; }
    lmRenderScene* GetRenderScene() const { return renderScene; }
    lmAudioScene* GetAudioScene() const { return audioScene; }
    lmFluid* GetWind() const { return wind; }
    lmSpriteBuffer* GetSpriteBuffer() const { return spriteBuffer; }
    const std::map<uint32_t, lmParticleType*>& GetTypes() const { return types; }
    const std::map<uint32_t, lmParticleEmitterPrototype*>& GetGlobalsById() const { return globalsById; }
    const std::map<std::string, lmParticleEmitterPrototype*>& GetGlobalsByName() const { return globalsByName; }
    const std::vector<lmParticleEmitter*>& GetEmitters() const { return emitters; }
    // The next ids as 64-bit counters: past 0xFFFFFFFF new objects take the
    // lowest free id instead of wrapping onto one in use.
    uint64_t GetNextTypeId() const { return nextTypeId; }
    uint64_t GetNextGlobalId() const { return nextGlobalId; }

    // Frame of a particle as drawn: trunc(frame) as an unsigned 32-bit value
    // (through signed 64 bits, so negative frames wrap and are defined)
    // modulo the animation length. Here, so that every draw inlines them.
    static uint32_t TruncToUnsigned(float v)
    {
        if (v > -9.2e18f && v < 9.2e18f)
            return uint32_t(int64_t(v));
        return 0;
    }
    // 0xFFFFFFFF, or for a looping particle the alpha trunc(50 x life)
    // while that is at most 254.
    static uint32_t ParticleColour(const lmParticle& p)
    {
        if (!p.loop)
            return 0xFFFFFFFFu;
        const uint32_t c = TruncToUnsigned(50.0f * p.life);
        return c > 254 ? 0xFFFFFFFFu : (c << 24) | 0xFFFFFFu;
    }

private:
    void PullByWind();
    uint32_t TakeTypeId();
    uint32_t TakeGlobalId();
    void FileType(lmParticleType* type);
    void FileGlobal(lmParticleEmitterPrototype* global);
    void ReleaseTables();
    // What the timers of the listed emitters take once each has one per
    // item of its global emitter.
    uint64_t TimerBytes() const;
    // After a load, when the object takes its references: the sprite lookup
    // and its cache from the lookup the state held, and the listed emitters
    // bound to this engine.
    void FinishRestore();

    lmRenderScene* renderScene = nullptr;
    lmAudioScene* audioScene = nullptr;
    lmSpriteManager* spriteManager;
    lmSpriteBuffer* spriteBuffer;
    lmEntitySprites spriteLookup;
    // The cache the lookup is bound to: held, so that the lookup's entry
    // lives as long as the engine uses it.
    lmGameSpriteCache* spriteCache = nullptr;
    float soundCooldown = 0.0f;
    uint32_t lastSoundVariation = 0;
    bool windOn = false;
    lmFluid* wind = nullptr;
    float step = 0.0f;
    uint32_t liveCount = 0;
    uint64_t nextTypeId = 1;
    uint64_t nextGlobalId = 1;
    lmParticle* pool;
    std::vector<lmParticleEmitter*> emitters;
    std::map<uint32_t, lmParticleType*> types;
    std::map<uint32_t, lmParticleEmitterPrototype*> globalsById;
    // Each name holds its own reference: a global emitter replaced by id may
    // still be found by its name.
    std::map<std::string, lmParticleEmitterPrototype*> globalsByName;
    uint32_t randomState = kRandomSeed;
    // What the update under way may still emit.
    uint32_t emissionAllowance = kMaxEmittedPerUpdate;
    // Every type made here that still exists (tables hold only the current
    // ones): they lose their engine pointer when the engine goes.
    std::set<lmParticleType*> madeTypes;
    // And every global emitter made here that still exists.
    std::set<lmParticleEmitterPrototype*> madeGlobals;
    // The sprite lookup a load read (a value of the state, alive until the
    // load's last pass), copied into spriteLookup by FinishRestore.
    const lmEntitySprites* restoredLookup = nullptr;
    bool restorePending = false;
};

template <class Visit>
void lmParticleEngine::ForEachDraw(float t, Visit&& draw) const
{
    for (uint32_t i = 0; i < liveCount; ++i) {
        const lmParticle& p = pool[i];
        if (p.animationLength == 0)
            continue;
        lmParticleDraw d;
        d.layer = p.layer;
        d.subLayer = p.subLayer;
        d.spriteId = p.spriteId;
        d.frame = TruncToUnsigned(p.frame) % p.animationLength;
        d.colour = ParticleColour(p);
        d.x = lmLerp(p.previousX, p.x, t);
        d.y = lmLerp(p.previousY, p.y, t);
        d.rotation = lmLerp(p.previousRotation, p.rotation, t);
        d.scaleX = p.scaleX;
        d.scaleY = p.scaleY;
        draw(d);
    }
}
