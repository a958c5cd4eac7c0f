#pragma once
// The work of a step of a replay read as the tests count it: from what the
// reader has made and how far it has gone (GetProgress), never from its own
// count of work, which stops at the budget it was given. Bytes inflated and
// track bytes read count one each, an entity slot or a sorted uid entry its
// size. What a step frees is counted from what the replay, the read and the
// give-back hold before and after it, each counted from its parts.
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayEntity.h"
#include "replay/lmSceneReplayReader.h"
#include "replay/lmSceneReplayUidMap.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace twreplay {

inline uint64_t CountedWork(const lmSceneReplayReader::Progress& p)
{
    return p.inflated + p.slots * sizeof(lmSceneReplayEntity) + p.trackBytes +
           p.sorted * sizeof(lmSceneReplayUidMap::value_type);
}

// What a step may do over its budget: the one element it begins as the
// budget runs out.
constexpr uint64_t kStepOvershoot = 64;

// What a replay holds, as far as its accessors show it: every intent with
// the stream bytes it owns, the uid map, the slots up to the largest index
// it names and their tracks' samples. (The block its streams lie over is
// not shown: a part of what it holds, never more.)
inline uint64_t HeldBy(const lmSceneReplay& replay)
{
    uint64_t held = 0;
    for (unsigned c = 0; c < 11; ++c) {
        for (uint32_t p = 0; p < replay.GetNumPlayers(); ++p) {
            const lmSceneReplayIntent& in = replay.GetIntent(c, p);
            held += sizeof in + (in.stream.OwnsData() ? in.stream.GetSize() : 0);
        }
    }
    held += uint64_t(replay.GetUidMap().capacity()) * sizeof(lmSceneReplayUidMap::value_type);
    uint32_t largest = 0;
    for (const auto& entry : replay.GetUidMap())
        largest = std::max(largest, entry.second);
    if (replay.GetUidMap().empty())
        return held;
    held += (uint64_t(largest) + 1) * sizeof(lmSceneReplayEntity);
    std::vector<bool> counted(size_t(largest) + 1);
    for (const auto& entry : replay.GetUidMap()) {
        const lmSceneReplayEntity* track = replay.GetTrack(entry.second);
        if (track && !counted[entry.second])
            held += uint64_t(track->frames.capacity()) * sizeof(lmSceneReplayEntityFrame);
        counted[entry.second] = true;
    }
    return held;
}

// What a step of giving back may free over its budget: the page it begins
// as the budget runs out and the parts of pages at either end of a block,
// and the one element it begins.
inline uint64_t GiveBackOvershoot()
{
    return 4 * uint64_t(sysconf(_SC_PAGESIZE)) + 64;
}

} // namespace twreplay
