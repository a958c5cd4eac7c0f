// The replay's save-state record (directory kind 4).
//
// The record keeps each channel's coder state and its whole stream (buffer,
// index and dry-run flag) but not how many of the buffer's bits the stream
// holds, which the "TW_RPL" record is later sized by. A loaded stream takes
// it back from its bytes: a recording stream holds everything up to its
// index; a finished stream ends in the end mark, so it holds its bytes up to
// the last one that is not zero (buffers grow zeroed). The record written
// from a restored replay is then the one written before the save.
//
// The record keeps seven of a player's eleven current intents. The other
// four (taunt and the mouse) come back as their channels' last coded values:
// a channel repeats a value only while it equals that low byte, so a replay
// restored in the middle of a run plays the run on instead of zeros.
#include "replay/lmSceneReplay.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"

#include <string>
#include <algorithm>
#include <map>

namespace C = lmSceneReplayChannels;

namespace {

// The seven intents the record keeps of a player's state.
constexpr unsigned kSavedIntents = 7;
// Bytes a player takes at least: its character, one coder state with an
// empty stream per channel (value, run, flag, size, index), seven intents.
constexpr uint64_t kMinPlayerBytes = 4 + C::kCount * 11 + kSavedIntents * 4;
// frame, x, y, x speed, y speed, valid flag.
constexpr uint64_t kFrameBytes = 24;

uint32_t HeldBits(const lmBinaryObject& stream, bool recording)
{
    uint32_t used = stream.GetData() ? stream.GetSize() : 0;
    while (used > 0 && stream.GetData()[used - 1] == 0)
        --used;
    uint64_t bits = uint64_t(used) * 8;
    if (recording)
        bits = std::max<uint64_t>(bits, stream.GetIndex());
    // Never more than the buffer has: the record copies that many bytes.
    return uint32_t(std::min<uint64_t>(bits, uint64_t(stream.GetSize()) * 8));
}

} // namespace

lmSceneReplay::lmSceneReplay(lmCheckpoint&) {}

// The recording flag's byte: 1 while recording, 0 not. A replay whose last
// start was refused (stopped) says so in its second bit, so that a state
// made meanwhile restores a replay that records nothing until a start is
// taken; any other byte that is not zero reads as recording, as it did.
uint8_t lmSceneReplay::ModeByte() const
{
    return uint8_t((recording ? 1 : 0) | (stopped ? 2 : 0));
}

void lmSceneReplay::TakeModeByte(uint8_t mode)
{
    stopped = (mode & 2) != 0;
    recording = (mode & ~2) != 0;
}

void lmSceneReplay::Tidemod_SaveState(lmCheckpoint& c)
{
    if (!c.BeginDynamicObject(kCheckpointReplay, this))
        return;
    const uint32_t players = GetNumPlayers();
    c.write(int32_t(players));
    for (uint32_t id : characters)
        c.write(id);
    c.write(levelName);
    c.write(ModeByte());
    c.write(userName);
    // As a map of u32 to u32 is written: the count, then the pairs.
    c.write(uint32_t(uidMap.size()));
    for (const auto& entry : uidMap) {
        c.write(entry.first);
        c.write(entry.second);
    }
    c.write(currentFrame);
    c.write(frameCount);
    c.write(int32_t(format));
    // One coder state per channel and player, as many as there are players.
    const lmSceneReplayIntent none;
    for (const auto& channel : channels) {
        for (uint32_t p = 0; p < players; ++p) {
            const lmSceneReplayIntent& in = p < channel.size() ? channel[p] : none;
            c.write(in.last);
            c.write(in.run);
            c.write(in.stream);
        }
    }
    for (uint32_t p = 0; p < players; ++p) {
        const lmSceneReplayIntentState state = GetState(p);
        for (unsigned i = 0; i < kSavedIntents; ++i)
            c.write(state.Channel(i));
    }
    c.write(uint32_t(entities.size()));
    for (const lmSceneReplayEntity& track : entities) {
        c.write(!track.present);
        if (!track.present)
            continue;
        c.write(uint32_t(0));
        c.write(track.cursor);
        c.write(uint32_t(track.frames.size()));
        for (const lmSceneReplayEntityFrame& f : track.frames) {
            c.write(f.frame);
            c.write(f.x);
            c.write(f.y);
            c.write(f.x_speed);
            c.write(f.y_speed);
            c.write(f.is_valid);
        }
    }
}

bool lmSceneReplay::Tidemod_LoadState(lmCheckpoint& c)
{
    // Whatever the state holds, it is a run of its own from here on.
    NewRun();
    int32_t count;
    if (!c.read(count) || count < 0 || uint32_t(count) > kMaxPlayers ||
        uint64_t(count) * kMinPlayerBytes > c.Remaining())
        return false;
    const uint32_t players = uint32_t(count);
    std::vector<uint32_t> ids(players);
    for (uint32_t& id : ids)
        if (!c.read(id))
            return false;
    characters.swap(ids);

    int32_t savedFormat;
    std::map<uint32_t, uint32_t> uids;
    uint8_t mode;
    if (!c.read(levelName) || !c.read(mode) || !c.read(userName) || !c.read(uids) || !c.read(currentFrame) ||
        !c.read(frameCount) || !c.read(savedFormat))
        return false;
    uidMap.assign(uids.begin(), uids.end());
    TakeModeByte(mode);
    // The formats a recording may have (a record is read in 0 to 2 only, but
    // a game may record in any); a level name that would leave the levels
    // folder is refused, as a recording refuses it. A game records its
    // replay on the level it plays, so the name is as local as the scene's
    // own: a level named in Latin-1 is one.
    if (savedFormat < 0 || savedFormat > kMaxFormat || (!levelName.empty() && !LmIsPlainLocalFileName(levelName)))
        return false;
    format = savedFormat;

    states.assign(players, lmSceneReplayIntentState());
    for (auto& channel : channels)
        NewIntents(&channel, players);
    loadedBlock.Reset();  // after the streams that lay over it went
    for (auto& channel : channels) {
        for (lmSceneReplayIntent& in : channel) {
            if (!c.read(in.last) || !c.read(in.run) || !c.read(in.stream))
                return false;
            // A channel's index never passes its bytes: reads stop at the
            // end and writes grow the buffer first (a channel never counts
            // in a dry run). One that did would have the next recorded frame
            // grow it to the index, up to 512 MiB each.
            if (in.stream.IsDryRun())
                return c.Refuse("Save state refused: a replay channel in a dry run");
            if (uint64_t(in.stream.GetIndex()) > uint64_t(in.stream.GetSize()) * 8)
                return c.Refuse("Save state refused: a replay channel's index " +
                                std::to_string(in.stream.GetIndex()) + " lies past its " +
                                std::to_string(in.stream.GetSize()) + " bytes");
            in.bits = HeldBits(in.stream, recording);
        }
    }
    for (uint32_t p = 0; p < players; ++p) {
        lmSceneReplayIntentState& state = states[p];
        for (unsigned i = 0; i < kSavedIntents; ++i)
            if (!c.read(state.Channel(i)))
                return false;
        for (unsigned i = kSavedIntents; i < C::kCount; ++i)
            state.Channel(i) = channels[i][p].last;
    }

    uint32_t slots;
    // A slot is one byte of the record and a track's room in memory.
    if (!c.read(slots) || slots > c.Remaining() ||
        !c.Spend(uint64_t(slots) * sizeof(lmSceneReplayEntity), "replay tracks"))
        return false;
    entities.clear();
    entities.resize(slots);
    for (lmSceneReplayEntity& track : entities) {
        bool empty;
        if (!c.read(empty))
            return false;
        if (empty)
            continue;
        uint32_t reserved, frames;
        track.present = true;
        if (!c.read(reserved) || !c.read(track.cursor) || !c.read(frames) || frames > kMaxTrackFrames ||
            frames * kFrameBytes > c.Remaining())
            return false;
        track.frames.resize(frames);
        for (lmSceneReplayEntityFrame& f : track.frames) {
            if (!c.read(f.frame) || !c.read(f.x) || !c.read(f.y) || !c.read(f.x_speed) || !c.read(f.y_speed) ||
                !c.read(f.is_valid))
                return false;
        }
    }
    return true;
}
