#pragma once
// Reads a "TW_RPL" record behind the server's wrapper, a budget of work at a
// time, into a replay of its own that lmSceneReplay::TakeRead then takes
// whole. The game reads a downloaded replay a step per frame, so that a large
// record never stops the frame; a file or a script's call reads it in one go.
//
// Records come from other players: every length and count is checked against
// the bytes that are really there before it is used, and nothing is made
// that those bytes do not pay for. The block is inflated and checked whole
// before it is read, but for its track count: a record that names more
// tracks than a level holds is refused as soon as the count comes. A track
// of more samples than a track keeps (lmSceneReplay::kMaxTrackFrames) is
// refused as its entry comes, as no save state of the replay would take it.
// At its peak a read holds at most kMemoryPerByte bytes of memory for each
// inflated byte (the inflated block and what it makes together), beside
// kMemoryPerPlayer for each player. A step does about its budget of work:
// bytes inflated, read or made; the tracks' bytes go back as a step passes
// them, so that none frees the whole block.
//
// What a read lets go of on its way (a track a later entry replaces, the
// sort's second map, everything it made when it refuses a record late) goes
// to the give-back it was handed, which gives it back a budget at a time,
// so that no step frees more than its budget's worth of what the read held;
// without one it is freed at once, as a read in one go may.
//
// Each refusal says one line on the debug stream. The caller keeps the
// record's bytes until the read has ended.
#include "replay/lmReplayInflate.h"
#include "replay/lmSceneReplayChannels.h"
#include "replay/lmSceneReplayEntity.h"
#include "replay/lmSceneReplayIntent.h"
#include "replay/lmSceneReplayUidMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class lmGiveBack;

class lmSceneReplayReader {
public:
    // The work of one step of a download (bytes inflated, read or made).
    static constexpr uint64_t kStepBytes = 1u << 20;
    // A block let go of on the way that is this large or larger goes to the
    // give-back; a smaller one is freed at once, within the step's budget.
    static constexpr uint64_t kGivenBackFrom = 64u << 10;
    // What a read may hold at its peak: bytes per inflated byte (a track
    // entry of 12 bytes makes 40 more, its uid map entry and its slot of the
    // entity vector, 52 in all; a sample of 20 bytes makes 24 more), and
    // bytes per player (eleven channel coders, a state and a character id).
    static constexpr uint64_t kMemoryPerByte = 5;
    static constexpr uint64_t kMemoryPerPlayer = 400;

    enum State { kReading, kRead, kRefused };

    lmSceneReplayReader(const unsigned char* bytes, uint32_t size, lmGiveBack* giveBack = nullptr);
    ~lmSceneReplayReader();
    lmSceneReplayReader(const lmSceneReplayReader&) = delete;
    lmSceneReplayReader& operator=(const lmSceneReplayReader&) = delete;

    // Reads on for about budget bytes of work; the state after.
    State Step(uint64_t budget);
    State GetState() const { return state; }
    // How far a read has gone, from what it holds and where it stands
    // rather than from its work: the block's bytes inflated, the entity
    // slots made, the bytes of track entries and samples read, and the uid
    // entries the sort has put (a pass over the map at a time). Each only
    // grows while the read goes on.
    struct Progress {
        uint64_t inflated = 0;
        uint64_t slots = 0;
        uint64_t trackBytes = 0;
        uint64_t sorted = 0;
    };
    Progress GetProgress() const;
    // The bytes it holds now, counted from its parts as they stand: the
    // inflated parts but for the pages given back, the channels, both uid
    // maps, the entity slots and the tracks' samples.
    uint64_t Held() const;

private:
    friend class lmSceneReplay;
    enum class Phase { kHeader, kSection, kIntents, kCount, kTracks, kEnd, kStreams, kSlots, kEntries, kSort, kDone };
    using Entry = lmSceneReplayUidMap::value_type;

    bool ReadHeader();
    bool CheckBlock();
    bool LayStreams(uint64_t* budget);
    bool CheckTrackCount(uint32_t count);
    bool BeginTracks();
    bool ReadEntries(uint64_t* budget);
    void LetGoReplaced(std::vector<lmSceneReplayEntityFrame>* frames, uint64_t* budget);
    bool SortUids(uint64_t* budget);
    bool Refuse(const char* why);
    bool Stop(const char* line);
    void Fail();

    const unsigned char* bytes;
    uint32_t size;
    lmGiveBack* giveBack;
    State state = kReading;
    Phase phase = Phase::kHeader;
    uint64_t work = 0;

    // What the record holds.
    std::string userName;
    int format = 0;
    std::vector<uint32_t> characters;
    uint32_t frameCount = 0;
    std::string levelName;
    std::vector<lmSceneReplayIntent> channels[lmSceneReplayChannels::kCount];
    lmSceneReplayUidMap uidMap;
    std::vector<lmSceneReplayEntity> entities;

    // The block, inflated into two parts: the intent section with its size
    // field (the streams lie over it, and the replay keeps it), and the
    // tracks, freed once read.
    std::unique_ptr<lmReplayInflater> inflater;
    uint32_t rawSize = 0;
    uint32_t section = 0;
    size_t intentWant = 0;
    lmInflatedBytes intent;
    lmInflatedBytes tracks;

    // Where the steps stand: the next stream (player, channel) and its
    // offset; the next track entry, the track it fills and its samples
    // still to read; the largest index and whether the uids came in order.
    uint32_t player = 0;
    unsigned channel = 0;
    size_t streamAt = 4;
    uint32_t entryCount = 0;
    uint32_t entry = 0;
    size_t trackAt = 4;
    uint32_t filling = 0;
    uint32_t samplesLeft = 0;
    uint32_t largestIndex = 0;
    bool inOrder = true;
    // A stable merge sort of the uid entries, a pass at a time.
    lmSceneReplayUidMap sorted;
    size_t width = 1, lo = 0, mid = 0, hi = 0, left = 0, right = 0, put = 0;
    bool merging = false;
    bool merged = false;
};
