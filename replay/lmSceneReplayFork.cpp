// Forks of replays: every player's characters, intents and channel coders,
// each channel's stream in bytes of its own at the same bit index, with the
// width it holds, and the entity tracks with their playback cursors. The
// copy records or plays on exactly as the source would.
#include "core/lmClassFork.h"
#include "replay/lmSceneReplay.h"

#include <cstring>

namespace {

lmBinaryObject CopyStream(const lmBinaryObject& from)
{
    lmBinaryObject to;
    if (from.GetSize() > 0 && from.GetData()) {
        to.Initialise(from.GetSize());
        std::memcpy(to.GetData(), from.GetData(), from.GetSize());
    }
    if (from.IsDryRun())
        to.BeginDryRun();
    to.SetIndex(from.GetIndex());
    return to;
}

} // namespace

lmSceneReplay* lmSceneReplay::Tidemod_Fork(lmForkState& state, lmSceneReplay* target)
{
    lmClassFork<lmSceneReplay> fork(state, this, target, [&] { return new lmSceneReplay(state); });
    if (!fork.Fill())
        return fork.Copy();
    lmSceneReplay* copy = fork.Copy();
    copy->NewRun();
    copy->characters = characters;
    copy->levelName = levelName;
    copy->recording = recording;
    copy->stopped = stopped;
    copy->userName = userName;
    copy->uidMap = uidMap;
    copy->currentFrame = currentFrame;
    copy->frameCount = frameCount;
    copy->format = format;
    copy->missingTrackSaid = missingTrackSaid;
    copy->states = states;
    for (unsigned c = 0; c < lmSceneReplayChannels::kCount; ++c) {
        copy->channels[c].clear();
        copy->channels[c].reserve(channels[c].size());
        for (const lmSceneReplayIntent& in : channels[c]) {
            copy->channels[c].emplace_back();
            lmSceneReplayIntent& out = copy->channels[c].back();
            out.last = in.last;
            out.run = in.run;
            out.bits = in.bits;
            out.stream = CopyStream(in.stream);
        }
    }
    copy->entities = entities;
    return copy;
}
