#pragma once
// The work of a step of a replay read as the tests count it: from what the
// reader has made and how far it has gone (GetProgress), never from its own
// count of work, which stops at the budget it was given. Bytes inflated and
// track bytes read count one each, an entity slot or a sorted uid entry its
// size.
#include "replay/lmSceneReplayEntity.h"
#include "replay/lmSceneReplayReader.h"
#include "replay/lmSceneReplayUidMap.h"

#include <cstdint>

namespace twreplay {

inline uint64_t CountedWork(const lmSceneReplayReader::Progress& p)
{
    return p.inflated + p.slots * sizeof(lmSceneReplayEntity) + p.trackBytes +
           p.sorted * sizeof(lmSceneReplayUidMap::value_type);
}

// What a step may do over its budget: the one element it begins as the
// budget runs out.
constexpr uint64_t kStepOvershoot = 64;

} // namespace twreplay
