// Recording and playback: the frame step codes or decodes every channel of
// every player, and entity tracks keep and hand back position samples.
#include "replay/lmSceneReplay.h"

#include "core/HackCout.h"
#include "core/lmGiveBack.h"
#include "replay/lmReplayLetGo.h"

#include <algorithm>

namespace C = lmSceneReplayChannels;

lmSceneReplay::lmSceneReplay() = default;
lmSceneReplay::~lmSceneReplay() = default;

void lmSceneReplay::NewIntents(std::vector<lmSceneReplayIntent>* channel, uint32_t players)
{
    channel->clear();
    channel->resize(players);
}

void lmSceneReplay::StartRecording(uint32_t players, const std::string& name, int newFormat, lmGiveBack* giveBack)
{
    if (players > kMaxPlayers) {
        lmDbg << "Replay recording of " << players << " players refused: a record holds at most " << kMaxPlayers
              << "\n";
        stopped = true;
        return;
    }
    if (const char* fault = LevelNameFault(name)) {
        lmDbg << "Replay recording refused: " << fault << "\n";
        stopped = true;
        return;
    }
    NewRun();
    stopped = false;
    recording = true;
    frameCount = 0;
    currentFrame = 0;
    lmGiveBack* const to = giveBack && HoldsMoreThan(lmGiveBack::kFrameBytes, true) ? giveBack : nullptr;
    LetGoOfTracks(to);
    entities.emplace_back();  // index 0: uid 0, never a track (an empty entry)
    for (auto& channel : channels) {
        if (to)
            LmLetGo(to, &channel);
        NewIntents(&channel, players);
    }
    LmLetGo(to, &loadedBlock);  // no stream lies over it now
    states.assign(players, lmSceneReplayIntentState());
    characters.assign(players, 0);
    levelName = name;
    format = newFormat;
    missingTrackSaid = false;
}

void lmSceneReplay::SetState(uint32_t player, const lmSceneReplayIntentState& state)
{
    if (player < states.size())
        states[player] = state;
}

lmSceneReplayIntentState lmSceneReplay::GetState(uint32_t player) const
{
    return player < states.size() ? states[player] : lmSceneReplayIntentState();
}

void lmSceneReplay::NextFrame()
{
    if (stopped)
        return;
    if (recording)
        RecordFrame();
    else
        PlayFrame();
    ++currentFrame;
}

void lmSceneReplay::RecordFrame()
{
    ++frameCount;
    for (unsigned c = 0; c < C::kCount; ++c) {
        const unsigned width = C::kBits[c];
        std::vector<lmSceneReplayIntent>& channel = channels[c];
        // Channels and states agree in length unless a refused load or a
        // misuse left them apart; only players present in both are coded.
        const size_t players = std::min(channel.size(), states.size());
        for (size_t p = 0; p < players; ++p) {
            lmSceneReplayIntent& in = channel[p];
            const int32_t v = states[p].Channel(c);
            // The last value keeps only 8 bits, so wider values are written
            // anew every frame; a run is cut at 254 frames.
            if (v != int32_t(in.last) || in.run > C::kLongestRun - 1) {
                in.stream.WriteBits(&in.run, 8);
                in.run = 0;
                in.last = int8_t(v);
                const uint32_t code = C::Code(c, v);
                in.stream.WriteBits(&code, width);
                if (in.stream.GetIndex() > in.bits)
                    in.bits = in.stream.GetIndex();
            } else {
                ++in.run;
            }
        }
    }
}

void lmSceneReplay::PlayFrame()
{
    for (unsigned c = 0; c < C::kCount; ++c) {
        const unsigned width = C::kBits[c];
        std::vector<lmSceneReplayIntent>& channel = channels[c];
        const size_t players = std::min(channel.size(), states.size());
        for (size_t p = 0; p < players; ++p) {
            lmSceneReplayIntent& in = channel[p];
            if (in.run == 0) {
                // A field past the stream's end reads as zero and moves
                // nothing: a stream cut short decodes code 0 on every frame.
                uint32_t code = 0;
                in.stream.ReadBits(&code, width);
                states[p].Channel(c) = C::Value(c, code);
                // As the recorder keeps it: while a run repeats the value,
                // the value is this exactly (a save state rebuilds the
                // intents it leaves out from it).
                in.last = int8_t(states[p].Channel(c));
                in.stream.ReadBits(&in.run, 8);
            } else if (in.run == C::kEndMark) {
                states[p].Channel(c) = 0;
                in.last = 0;
            } else {
                --in.run;
            }
        }
    }
}

void lmSceneReplay::FinishRecording()
{
    if (stopped)
        return;
    states.assign(states.size(), lmSceneReplayIntentState());
    NextFrame();
    const uint8_t end = C::kEndMark;
    for (auto& channel : channels) {
        for (lmSceneReplayIntent& in : channel) {
            in.stream.WriteBits(&end, 8);
            if (in.stream.GetIndex() > in.bits)
                in.bits = in.stream.GetIndex();
        }
    }
}

void lmSceneReplay::StartPlayback()
{
    stopped = false;
    recording = false;
    const unsigned played = C::CountOf(format);
    for (unsigned c = 0; c < C::kCount; ++c) {
        for (lmSceneReplayIntent& in : channels[c]) {
            in.last = 0;
            in.run = 0;
            if (c < played) {
                in.stream.SetIndex(0);
                in.stream.ReadBits(&in.run, 8);
            } else {
                in.run = C::kEndMark;  // reads 0 on every frame
            }
        }
    }
    states.assign(characters.size(), lmSceneReplayIntentState());
    NextFrame();
    currentFrame = 0;
    for (lmSceneReplayEntity& track : entities)
        track.cursor = 0;
}

// ---- entity tracks ----------------------------------------------------------------

uint32_t lmSceneReplay::GetEntityUid(uint32_t uid)
{
    if (uid == 0)
        return 0;
    const auto at = std::lower_bound(uidMap.begin(), uidMap.end(), uid,
                                     [](const lmSceneReplayUidMap::value_type& e, uint32_t u) { return e.first < u; });
    if (at != uidMap.end() && at->first == uid)
        return at->second;
    if (stopped)
        return 0;  // no track is added to the run kept
    entities.emplace_back();
    entities.back().present = true;
    const uint32_t index = uint32_t(entities.size() - 1);
    uidMap.emplace(at, uid, index);
    return index;
}

void lmSceneReplay::AddEntityFrame(uint32_t index, const lmSceneReplayEntityFrame& frame)
{
    if (stopped || currentFrame % 8 != 0)
        return;
    if (!GetTrack(index)) {
        if (!missingTrackSaid)
            lmDbg << "Can't add replay frame to entity, entity not found.\n";
        missingTrackSaid = true;
        return;
    }
    std::vector<lmSceneReplayEntityFrame>& frames = entities[index].frames;
    if (!frames.empty() && frames.back().SameMotion(frame))
        return;
    if (frames.size() >= kMaxTrackFrames)
        return;
    frames.push_back(frame);
    frames.back().frame = currentFrame;
}

lmSceneReplayEntityFrame lmSceneReplay::GetEntityFrame(uint32_t index)
{
    if (!GetTrack(index))
        return lmSceneReplayEntityFrame();
    lmSceneReplayEntity& track = entities[index];
    const std::vector<lmSceneReplayEntityFrame>& frames = track.frames;
    if (track.cursor >= frames.size())
        return lmSceneReplayEntityFrame();
    lmSceneReplayEntityFrame f = frames[track.cursor];
    if (f.frame == currentFrame || currentFrame < f.frame) {
        f.is_valid = f.frame == currentFrame ? 1 : 0;
        return f;
    }
    while (++track.cursor < frames.size()) {
        f = frames[track.cursor];
        if (f.frame >= currentFrame) {
            f.is_valid = f.frame == currentFrame ? 1 : 0;
            return f;
        }
    }
    // Past the last sample: that one once, with is_valid 0; zeros after.
    f = frames.back();
    f.is_valid = 0;
    return f;
}

void lmSceneReplay::ClearEntities(lmGiveBack* giveBack)
{
    LetGoOfTracks(giveBack && HoldsMoreThan(lmGiveBack::kFrameBytes, false) ? giveBack : nullptr);
}

void lmSceneReplay::LetGoOfTracks(lmGiveBack* giveBack)
{
    if (!giveBack) {
        entities.clear();
        uidMap.clear();
        return;
    }
    LmLetGo(giveBack, &entities);
    LmLetGoVector(giveBack, &uidMap);
}

// Each count comes before the elements it passes over: the slots' bytes
// before the tracks are walked, the intents' before their streams, so that
// a replay of many tracks or players is known to be large at once, and no
// more elements are walked than the bound has room for.
bool lmSceneReplay::HoldsMoreThan(uint64_t bytes, bool withChannels) const
{
    uint64_t held = uint64_t(entities.capacity()) * sizeof(lmSceneReplayEntity) +
                    uint64_t(uidMap.capacity()) * sizeof(lmSceneReplayUidMap::value_type);
    if (withChannels) {
        held += uint64_t(characters.capacity()) * sizeof(uint32_t) +
                uint64_t(states.capacity()) * sizeof(lmSceneReplayIntentState) + loadedBlock.Held();
        for (const auto& channel : channels)
            held += uint64_t(channel.capacity()) * sizeof(lmSceneReplayIntent);
    }
    for (const lmSceneReplayEntity& track : entities) {
        if (held > bytes)
            return true;
        held += uint64_t(track.frames.capacity()) * sizeof(lmSceneReplayEntityFrame);
    }
    for (unsigned c = 0; withChannels && c < C::kCount; ++c) {
        for (const lmSceneReplayIntent& in : channels[c]) {
            if (held > bytes)
                return true;
            if (in.stream.OwnsData())
                held += in.stream.GetSize();
        }
    }
    return held > bytes;
}

uint32_t lmSceneReplay::GetCharacter(uint32_t player) const
{
    return player < characters.size() ? characters[player] : 0;
}

void lmSceneReplay::SetCharacter(uint32_t player, uint32_t id)
{
    if (!stopped && player < characters.size())
        characters[player] = id;
}
