#pragma once
// What making an empty object for a save state being loaded charges to the
// load's budget (lmCheckpoint::Spend): the object, and for the few whose
// making allocates more than themselves, that too. A state cannot make the
// loader build more than its budget pays for, whatever its records say.
#include "core/lmCheckpoint.h"
#include "effects/lmParticle.h"
#include "effects/lmParticleEngine.h"
#include "scene/lmScene.h"

#include <cstdint>

template <typename T>
struct lmSaveStateCost {
    static constexpr uint64_t kBytes = sizeof(T);
};

// Its pool of particles.
template <>
struct lmSaveStateCost<lmParticleEngine> {
    static constexpr uint64_t kBytes =
        sizeof(lmParticleEngine) + uint64_t(lmParticleEngine::kPoolSize) * sizeof(lmParticle);
};

// Its lists and sprite tables, and its tile ray caster.
template <>
struct lmSaveStateCost<lmScene> {
    static constexpr uint64_t kBytes = sizeof(lmScene) +
                                       uint64_t(lmScene::kPreparedCapacity + lmScene::kCollisionCapacity) * 8 +
                                       uint64_t(lmScene::kFilthChangeCapacity) * (4 + 8) + (64 * 64 + 16 + 64) * 4 +
                                       256;
};

// A new T made for the state, or null when the load cannot pay for it.
template <typename T>
T* LmMakeForState(lmCheckpoint& checkpoint, const char* what)
{
    if (!checkpoint.Spend(lmSaveStateCost<T>::kBytes, what))
        return nullptr;
    return new T(checkpoint);
}
