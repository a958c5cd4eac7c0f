#pragma once
// The replay of a scene: every player's input intents as eleven run-length
// coded channels, and sparse position samples of tracked entities (one per 8
// frames at most, only when they change). A scene made with a level owns one.
//
// Nothing advances a replay on its own: the scripts start recording or
// playback, store each player's intents (SetState), call NextFrame once per
// game frame and read intents and samples back. All eleven channels are
// always recorded; the format decides how many are saved and played back.
//
// Saved as a "TW_RPL" record (lmSceneReplayRecord.cpp). The reader
// (lmSceneReplayReader) takes the record behind the server's wrapper (magic,
// a status byte, a user name), as replay downloads and replay files carry it.
//
// One replay must not be used from two threads at once.
#include "replay/lmReplayInflate.h"
#include "replay/lmSceneReplayChannels.h"
#include "replay/lmSceneReplayEntity.h"
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntent.h"
#include "replay/lmSceneReplayIntentState.h"
#include "replay/lmSceneReplayUidMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmGiveBack;
class lmSceneReplayReader;

class lmSceneReplay {
public:
    // A record's player count is 16 bits.
    static constexpr uint32_t kMaxPlayers = 0xFFFF;
    // A track keeps at most this many samples.
    static constexpr size_t kMaxTrackFrames = 10001;
    // The formats a recording may have: the low 8 bits of a script's int.
    // Records are read in formats 0 to 2 only.
    static constexpr int kMaxFormat = 0xFF;
    // Limits on what a record may claim: the inflated block, and a replay file.
    static constexpr uint32_t kMaxRawSize = 256u << 20;
    static constexpr uint32_t kMaxFileSize = 64u << 20;
    // A track follows one entity of the level played, and a record holds
    // at most as many as a level can: a level's region data is at most
    // 64 MiB (lmSceneLevelLimits::kMaxLevelBytes) and an entity takes at
    // least 155 bits of it (uid 32, name length 6, a one-letter class name
    // 6, position 80, angle 16, four small properties 11, the end tag 4).
    static constexpr uint32_t kLeastEntityBits = 155;
    static constexpr uint32_t kMaxTracks = uint32_t((uint64_t(64) << 20) * 8 / kLeastEntityBits);

    lmSceneReplay();
    // An empty replay for a save state to fill (lmSceneReplaySaveState.cpp).
    explicit lmSceneReplay(lmCheckpoint& checkpoint);
    ~lmSceneReplay();
    lmSceneReplay(const lmSceneReplay&) = delete;
    lmSceneReplay& operator=(const lmSceneReplay&) = delete;

    // Resets (StartRecording, ClearEntities, LoadFromBinary) let go of what
    // the replay held: into giveBack, given back across later frames, when
    // it is more than a frame gives back (lmGiveBack::kFrameBytes), so that
    // no reset of a large replay stops the frame; freed at once when it is
    // less, or without a give-back.
    //
    // A new recording of players players (at most kMaxPlayers) on a level
    // (a name LevelNameFault keeps: no record or save state holds another);
    // either refused with one debug line. A refused start ends the run
    // before it where it stood: that run is kept as it is, and nothing is
    // recorded (no frame, sample, track or character) until a start is
    // taken, or playback is started. Entity index 0 is reserved for uid 0.
    void StartRecording(uint32_t players, const std::string& levelName, int format, lmGiveBack* giveBack = nullptr);
    // Players at or above the count: setters do nothing, getters give zeros.
    void SetState(uint32_t player, const lmSceneReplayIntentState& state);
    lmSceneReplayIntentState GetState(uint32_t player) const;
    // Records (while recording) or decodes (while playing) one frame.
    void NextFrame();
    // One last frame of zeros, then the end mark on every stream; the
    // recording flag stays set.
    void FinishRecording();
    // Rewinds every stream and decodes frame 0.
    void StartPlayback();

    // The track index of a scene entity uid; uid 0 is index 0. A new uid
    // gets a new track.
    uint32_t GetEntityUid(uint32_t uid);
    // Keeps a sample on frames that are multiples of 8, when it differs from
    // the track's last one. An index that names no track is said once per
    // replay (a recording, or a record read), however often it comes: a
    // game keeps offering the samples of a track that a loaded record does
    // not have, on every eighth frame for as long as it runs.
    void AddEntityFrame(uint32_t index, const lmSceneReplayEntityFrame& frame);
    // The sample of the current frame (is_valid 1), or the next one ahead
    // (is_valid 0), or zeros.
    lmSceneReplayEntityFrame GetEntityFrame(uint32_t index);
    // Every track goes, the reserved entry too.
    void ClearEntities(lmGiveBack* giveBack = nullptr);

    uint32_t GetCharacter(uint32_t player) const;
    void SetCharacter(uint32_t player, uint32_t id);
    uint32_t GetNumPlayers() const { return uint32_t(characters.size()); }

    // The record (lmSceneReplayRecord.cpp): the size of the inflated block
    // without its stream length fields; the record without the server's
    // wrapper, or null (size 0) with one debug line when it cannot be made;
    // reading the wrapped form in one go. A refused read leaves the replay
    // as it was; what a read lets go of goes as a reset's does (above).
    uint32_t GetTotalSize() const;
    std::unique_ptr<unsigned char[]> SaveToBinary(uint32_t* size) const;
    bool LoadFromBinary(const unsigned char* bytes, uint32_t size, lmGiveBack* giveBack = nullptr);
    // Takes what a reader has read whole (a download read a step per
    // frame): false, and the replay as it was, unless it was read. What the
    // replay held goes to giveBack, given back across later steps or frames,
    // or is freed at once without one.
    bool TakeRead(lmSceneReplayReader& reader, lmGiveBack* giveBack = nullptr);

    // The save-state record (directory kind 4): players, names, the uid map,
    // the frame counters, every channel's coder state with its stream, the
    // first seven intents of each player and the entity tracks. A loaded
    // stream keeps what it holds as its length (see the .cpp).
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmSceneReplayFork.cpp): everything, every stream in bytes of its
    // own with its bit index. Fills the destination, or with none finds or
    // makes the copy, which its scene owns.
    lmSceneReplay* Tidemod_Fork(lmForkState& state, lmSceneReplay* destination);

    // Why a level name cannot be a replay's (it would leave the levels
    // folder, or hold a control character as UTF-8 writes it: the rule of a
    // local file name), or null when it can; "" names no level and is kept.
    static const char* LevelNameFault(const std::string& name);

    // A mark of the run the replay holds: it lasts while the replay holds
    // that run, and ends once the replay takes another (a recording begun, a
    // record read, a save state restored or a fork filled into it) or goes.
    // A level download for a downloaded replay tells by it whether that
    // replay is still there to play.
    std::weak_ptr<const void> GetRunMark() const { return run; }

    const std::string& GetLevelName() const { return levelName; }
    const std::string& GetUserName() const { return userName; }
    int GetFormat() const { return format; }
    bool IsRecording() const { return recording; }
    uint32_t GetCurrentFrame() const { return currentFrame; }
    uint32_t GetFrameCount() const { return frameCount; }
    // Channel c of player p (both in range).
    const lmSceneReplayIntent& GetIntent(unsigned c, uint32_t p) const { return channels[c][p]; }
    const lmSceneReplayUidMap& GetUidMap() const { return uidMap; }
    // The track at index, or null.
    const lmSceneReplayEntity* GetTrack(uint32_t index) const
    {
        return index < entities.size() && entities[index].present ? &entities[index] : nullptr;
    }

private:
    void RecordFrame();
    void PlayFrame();
    // Whether the tracks (with channels, the players' intents with the
    // bytes their streams own, the block the others lie over, the states and
    // the characters too) hold more than bytes; counts no further than it
    // must.
    bool HoldsMoreThan(uint64_t bytes, bool withChannels) const;
    // Every track and the uid map into giveBack, or freed at once without.
    void LetGoOfTracks(lmGiveBack* giveBack);
    static void NewIntents(std::vector<lmSceneReplayIntent>* channel, uint32_t players);
    void NewRun() { run = std::make_shared<char>(0); }
    // The save state's byte of the recording flag and the stop.
    uint8_t ModeByte() const;
    void TakeModeByte(uint8_t mode);

    std::vector<uint32_t> characters;
    std::string levelName;
    bool recording = false;
    std::string userName;
    std::vector<lmSceneReplayIntent> channels[lmSceneReplayChannels::kCount];
    std::vector<lmSceneReplayIntentState> states;
    lmSceneReplayUidMap uidMap;
    std::vector<lmSceneReplayEntity> entities;
    uint32_t currentFrame = 0;
    uint32_t frameCount = 0;
    int format = 0;
    // A start was refused: the frame step, the end of a recording and the
    // setters of a run record nothing. A save state keeps it in the
    // recording flag's byte.
    bool stopped = false;
    // Whether a sample for a missing track was said since the recording
    // began or the record was read.
    bool missingTrackSaid = false;
    // The inflated block of the last record read: its streams lie over it
    // rather than in copies (a stream that grows moves to its own bytes).
    lmInflatedBytes loadedBlock;
    // The run's mark (GetRunMark), new with each run taken.
    std::shared_ptr<const void> run = std::make_shared<char>(0);
};
