// Reading a "TW_RPL" record a step at a time: the wrapper and header at once,
// then the block inflated (intent section, then tracks, whose count is
// checked against what a level holds as soon as it comes) and checked whole,
// then the channel streams laid over the intent section, then the entity
// vector sized, the track entries read and the uid map put in uid order.
#include "replay/lmSceneReplayReader.h"

#include "core/HackCout.h"
#include "core/lmBinaryObject.h"
#include "core/lmGiveBack.h"
#include "core/lmLittleEndian.h"
#include "replay/lmReplayLetGo.h"
#include "replay/lmReplayRecordLayout.h"
#include "replay/lmSceneReplay.h"

#include <algorithm>
#include <cstring>

namespace C = lmSceneReplayChannels;

namespace {

using namespace lmReplayRecordLayout;

bool ReadMagic(lmBinaryObject& in)
{
    char magic[kMagicSize] = {};
    in.ReadBits(magic, kMagicSize * 8);
    return std::memcmp(magic, kMagic, kMagicSize) == 0;
}

void Charge(uint64_t* budget, uint64_t bytes)
{
    *budget -= std::min(*budget, bytes);
}

// Grows v towards n elements, as many as the budget pays for (one at least).
template <typename T>
bool GrowTowards(std::vector<T>* v, size_t n, uint64_t* budget)
{
    if (v->size() < n) {
        const uint64_t paid = std::max<uint64_t>(1, *budget / sizeof(T));
        const size_t to = size_t(std::min<uint64_t>(n, v->size() + paid));
        Charge(budget, uint64_t(to - v->size()) * sizeof(T));
        v->resize(to);
    }
    return v->size() == n;
}

} // namespace

lmSceneReplayReader::lmSceneReplayReader(const unsigned char* bytes, uint32_t size, lmGiveBack* giveBack)
    : bytes(bytes), size(size), giveBack(giveBack)
{
}

lmSceneReplayReader::~lmSceneReplayReader() = default;

bool lmSceneReplayReader::Refuse(const char* why)
{
    lmDbg << "Replay data refused: " << why << "\n";
    Fail();
    return false;
}

bool lmSceneReplayReader::Stop(const char* line)
{
    lmDbg << line << "\n";
    Fail();
    return false;
}

// A record refused late leaves what its read made (the whole block
// inflated, millions of tracks) to the give-back.
void lmSceneReplayReader::Fail()
{
    state = kRefused;
    inflater.reset();
    LmLetGo(giveBack, &intent);
    LmLetGo(giveBack, &tracks);
    for (auto& c : channels)
        LmLetGo(giveBack, &c);
    LmLetGoVector(giveBack, &uidMap);
    LmLetGoVector(giveBack, &sorted);
    LmLetGo(giveBack, &entities);
}

lmSceneReplayReader::State lmSceneReplayReader::Step(uint64_t budget)
{
    const uint64_t given = budget;
    while (state == kReading && budget > 0) {
        switch (phase) {
        case Phase::kHeader:
            if (ReadHeader())
                phase = Phase::kSection;
            break;
        case Phase::kSection:
        case Phase::kIntents:
        case Phase::kCount:
        case Phase::kTracks: {
            const bool intents = phase == Phase::kSection || phase == Phase::kIntents;
            lmInflatedBytes* into = intents ? &intent : &tracks;
            const size_t want = phase == Phase::kSection   ? std::min<size_t>(rawSize, 4)
                                : phase == Phase::kIntents ? intentWant
                                : phase == Phase::kCount   ? std::min<size_t>(rawSize - intentWant, 4)
                                                           : rawSize - intentWant;
            const lmReplayInflater::Result r = inflater->Fill(into, want, &budget);
            if (r == lmReplayInflater::kFailed) {
                Stop("Error uncompressing replay data");
            } else if (r == lmReplayInflater::kFilled) {
                if (phase == Phase::kSection) {
                    // The intent section and its size field go into a part
                    // of their own, unless the size cannot be one.
                    if (rawSize >= 4)
                        section = lmLittleEndian::U32(intent.Data());
                    intentWant = rawSize >= 4 && section <= rawSize - 4 ? 4 + size_t(section) : rawSize;
                    phase = Phase::kIntents;
                } else if (phase == Phase::kIntents) {
                    phase = Phase::kCount;
                } else if (phase == Phase::kCount) {
                    // A record that names more tracks than a level holds is
                    // refused before the rest of its block is inflated.
                    if (tracks.Size() < 4 || CheckTrackCount(lmLittleEndian::U32(tracks.Data())))
                        phase = Phase::kTracks;
                } else {
                    phase = Phase::kEnd;
                }
            }
            break;
        }
        case Phase::kEnd: {
            const lmReplayInflater::Result r = inflater->Finish(&budget);
            if (r == lmReplayInflater::kFailed) {
                Stop("Error uncompressing replay data");
            } else if (r == lmReplayInflater::kFilled) {
                inflater.reset();
                if (CheckBlock())
                    phase = Phase::kStreams;
            }
            break;
        }
        case Phase::kStreams:
            if (LayStreams(&budget) && BeginTracks())
                phase = Phase::kSlots;
            break;
        case Phase::kSlots:
            // Every index a track entry may name, made before the entries
            // (the entries pay for them: a record's indices run up to its
            // entry count).
            if (GrowTowards(&entities, entryCount ? size_t(entryCount) + 1 : 0, &budget))
                phase = Phase::kEntries;
            break;
        case Phase::kEntries:
            if (ReadEntries(&budget))
                phase = Phase::kSort;
            break;
        case Phase::kSort:
            if (SortUids(&budget))
                phase = Phase::kDone;
            break;
        case Phase::kDone:
            state = kRead;
            break;
        }
    }
    if (state == kReading && phase == Phase::kDone)
        state = kRead;
    work += given - budget;
    return state;
}

lmSceneReplayReader::Progress lmSceneReplayReader::GetProgress() const
{
    Progress p;
    // The tracks' part goes once its entries are read; the block was whole.
    p.inflated = phase >= Phase::kSort ? rawSize : intent.Size() + tracks.Size();
    // The slots end at the largest index once the entries are read.
    p.slots = phase >= Phase::kEntries ? (entryCount ? uint64_t(entryCount) + 1 : 0) : entities.size();
    p.trackBytes = trackAt - 4;
    if (!inOrder) {
        // Once sorted, the map loses its repeated uids; left ran over all.
        const uint64_t n = merged && phase > Phase::kSort ? left : uidMap.size();
        uint64_t passes = 0;
        for (size_t w = width; w > 1; w /= 2)
            ++passes;
        p.sorted = passes * n + (merged ? left : merging ? put : std::min<uint64_t>(lo, n));
    }
    return p;
}

uint64_t lmSceneReplayReader::Held() const
{
    uint64_t held = intent.Held() + tracks.Held();
    for (const auto& c : channels)
        held += uint64_t(c.capacity()) * sizeof(lmSceneReplayIntent);
    held += uint64_t(uidMap.capacity() + sorted.capacity()) * sizeof(Entry);
    held += uint64_t(entities.capacity()) * sizeof(lmSceneReplayEntity);
    for (const lmSceneReplayEntity& track : entities)
        held += uint64_t(track.frames.capacity()) * sizeof(lmSceneReplayEntityFrame);
    return held;
}

bool lmSceneReplayReader::ReadHeader()
{
    lmBinaryObject in(bytes, size);

    // The server's wrapper: magic, a status byte, the user name.
    if (!ReadMagic(in))
        return Stop("Replay data invalid!");
    uint8_t status = 0;
    in.ReadBits(&status, 8);
    uint16_t nameLength = 0;
    in.ReadBits(&nameLength, 16);
    if (uint64_t(in.GetIndex()) / 8 + nameLength > size)
        return Stop("Replay data invalid!");
    userName.assign(reinterpret_cast<const char*>(bytes) + in.GetIndex() / 8, nameLength);
    in.SetIndex(in.GetIndex() + nameLength * 8u);

    // The record.
    if (!ReadMagic(in))
        return Stop("Replay data invalid!");
    int8_t character = 0;
    in.ReadBits(&character, 8);
    format = character <= '1' ? character - '1' : character - '2';
    if (character == '2' || format < 0 || format > 2)
        return Stop("Bad TW_RPL version");
    // Every player's character byte is written whatever the format, so the
    // stored count is read for format 0 too.
    uint16_t players = 0;
    bool header = in.ReadBits(&players, 16);
    header = in.ReadBits(&rawSize, 32) && header;
    header = in.ReadBits(&frameCount, 32) && header;
    const uint64_t at = in.GetIndex() / 8;
    uint8_t levelLength = 0;
    header = header && at + players + 1 <= size;
    if (header)
        levelLength = bytes[at + players];
    header = header && at + players + 1 + levelLength <= size;
    if (!header)
        return Stop("Error uncompressing replay data");
    characters.assign(bytes + at, bytes + at + players);
    levelName.assign(reinterpret_cast<const char*>(bytes) + at + players + 1, levelLength);
    if (const char* fault = lmSceneReplay::LevelNameFault(levelName))
        return Refuse(fault);

    // The block runs to the end of the input.
    if (rawSize > lmSceneReplay::kMaxRawSize)
        return Refuse("it claims more inflated bytes than a record holds");
    const size_t blockAt = size_t(at) + players + 1 + levelLength;
    inflater = std::make_unique<lmReplayInflater>(bytes + blockAt, size - blockAt);
    return true;
}

bool lmSceneReplayReader::CheckBlock()
{
    if (rawSize < 4)
        return Refuse("its block is too short");
    if (section > rawSize - 4)
        return Refuse("its intent section is longer than its block");
    if (uint64_t(characters.size()) * C::CountOf(format) * 4 > section)
        return Refuse("its intent section is too short for its players");
    return true;
}

// The streams lie over the intent section's bytes, which the replay keeps.
bool lmSceneReplayReader::LayStreams(uint64_t* budget)
{
    const uint32_t players = uint32_t(characters.size());
    for (auto& c : channels) {
        c.reserve(players);
        if (!GrowTowards(&c, players, budget))
            return false;
    }
    const unsigned saved = C::CountOf(format);
    const size_t end = 4 + size_t(section);
    for (; player < players; ++player, channel = 0) {
        for (; channel < saved; ++channel) {
            if (*budget == 0)
                return false;
            const uint32_t n = end - streamAt >= 4 ? lmLittleEndian::U32(intent.Data() + streamAt) : 0;
            if (end - streamAt < 4 || n > end - streamAt - 4)
                return Refuse("a channel stream runs past its intent section");
            streamAt += 4;
            lmSceneReplayIntent& in = channels[channel][player];
            in.stream.Initialise(intent.Data() + streamAt, n);
            in.bits = n * 8;
            streamAt += n;
            Charge(budget, 4);
        }
    }
    return true;
}

bool lmSceneReplayReader::CheckTrackCount(uint32_t count)
{
    if (count <= lmSceneReplay::kMaxTracks)
        return true;
    lmDbg << "Replay data refused: it names " << count << " tracks, more than a level holds ("
          << lmSceneReplay::kMaxTracks << ")\n";
    Fail();
    return false;
}

bool lmSceneReplayReader::BeginTracks()
{
    if (tracks.Size() < 4)
        return Refuse("its track count is more than its block holds");
    entryCount = lmLittleEndian::U32(tracks.Data());
    if (uint64_t(entryCount) * kEntryBytes > tracks.Size() - 4)
        return Refuse("its track count is more than its block holds");
    uidMap.reserve(entryCount);
    entities.reserve(entryCount ? size_t(entryCount) + 1 : 0);
    return true;
}

// A track that a later entry replaces. A small one is freed at once and
// the step pays for it as for the bytes it reads, so that an entry costs what
// it frees and not a piece of the give-back too (a record may replace one
// track millions of times); a large one goes to the give-back, so that no
// step frees more than about its budget.
void lmSceneReplayReader::LetGoReplaced(std::vector<lmSceneReplayEntityFrame>* frames, uint64_t* budget)
{
    const uint64_t bytes = uint64_t(frames->capacity()) * sizeof(lmSceneReplayEntityFrame);
    if (bytes >= kGivenBackFrom) {
        LmLetGo(giveBack, frames);
        return;
    }
    std::vector<lmSceneReplayEntityFrame>().swap(*frames);
    Charge(budget, bytes);
}

bool lmSceneReplayReader::ReadEntries(uint64_t* budget)
{
    const unsigned char* const t = tracks.Data();
    while (entry < entryCount || samplesLeft > 0) {
        if (*budget == 0) {
            // The bytes read so far go back a step at a time: freeing the
            // whole block at the end would be a step of its own size.
            tracks.GiveBackBefore(trackAt);
            return false;
        }
        if (samplesLeft > 0) {
            lmSceneReplayEntityFrame f;
            f.frame = lmLittleEndian::U32(t + trackAt);
            f.x = int32_t(lmLittleEndian::U32(t + trackAt + 4));
            f.y = int32_t(lmLittleEndian::U32(t + trackAt + 8));
            f.x_speed = int32_t(lmLittleEndian::U32(t + trackAt + 12));
            f.y_speed = int32_t(lmLittleEndian::U32(t + trackAt + 16));
            f.is_valid = 1;
            entities[filling].frames.push_back(f);
            trackAt += kFrameBytes;
            --samplesLeft;
            Charge(budget, kFrameBytes + sizeof f);
            continue;
        }
        // Entries are checked against the block as they come: the count
        // check above left room for their heads, not for their samples.
        if (tracks.Size() - trackAt < kEntryBytes)
            return Refuse("its track count is more than its block holds");
        const uint32_t uid = lmLittleEndian::U32(t + trackAt);
        const uint32_t index = lmLittleEndian::U32(t + trackAt + 4);
        const uint32_t frames = lmLittleEndian::U32(t + trackAt + 8);
        trackAt += kEntryBytes;
        // Indices run up to the entry count; anything beyond is no record
        // of ours (and index + 1 must not wrap).
        if (index > entryCount)
            return Refuse("a track index is beyond its track count");
        if (uint64_t(frames) * kFrameBytes > tracks.Size() - trackAt)
            return Refuse("a track has more frames than its block holds");
        // A track keeps no more samples than a recording gives it, and no
        // more than a save state of the replay takes back.
        if (frames > lmSceneReplay::kMaxTrackFrames)
            return Refuse(("a track holds " + std::to_string(frames) + " samples, more than a track keeps (" +
                           std::to_string(lmSceneReplay::kMaxTrackFrames) + ")")
                              .c_str());
        if (!uidMap.empty() && uid <= uidMap.back().first)
            inOrder = false;
        uidMap.emplace_back(uid, index);
        // A new track at the index, replacing any placed there before.
        lmSceneReplayEntity& track = entities[index];
        LetGoReplaced(&track.frames, budget);
        track.cursor = 0;
        track.present = true;
        track.frames.reserve(frames);
        largestIndex = std::max(largestIndex, index);
        filling = index;
        samplesLeft = frames;
        ++entry;
        Charge(budget, kEntryBytes + sizeof(Entry));
    }
    // The entity vector ends at the largest index named; the tracks' bytes go.
    entities.resize(entryCount ? size_t(largestIndex) + 1 : 0);
    LmLetGo(giveBack, &tracks);
    return true;
}

// The uid map in ascending uid order, a repeated uid keeping its later
// index. Our writer puts the entries in that order already; entries out of
// order are sorted by a stable merge, a pass at a time.
bool lmSceneReplayReader::SortUids(uint64_t* budget)
{
    const size_t n = uidMap.size();
    if (!inOrder && !merged) {
        sorted.reserve(n);
        if (!GrowTowards(&sorted, n, budget))
            return false;
        while (width < n) {
            if (!merging) {
                if (lo >= n) {
                    uidMap.swap(sorted);
                    width *= 2;
                    lo = 0;
                    continue;
                }
                mid = std::min(lo + width, n);
                hi = std::min(lo + 2 * width, n);
                left = lo;
                right = mid;
                put = lo;
                merging = true;
            }
            for (; put < hi; ++put) {
                if (*budget == 0)
                    return false;
                const bool fromLeft = right >= hi || (left < mid && uidMap[left].first <= uidMap[right].first);
                sorted[put] = fromLeft ? uidMap[left++] : uidMap[right++];
                Charge(budget, sizeof(Entry));
            }
            merging = false;
            lo = hi;
        }
        LmLetGoVector(giveBack, &sorted);
        merged = true;
        // Of each run of one uid the last entry stays.
        put = 0;
        left = 0;
    }
    if (!inOrder) {
        for (; left < n; ++left) {
            if (*budget == 0)
                return false;
            if (left + 1 < n && uidMap[left + 1].first == uidMap[left].first)
                continue;
            uidMap[put++] = uidMap[left];
            Charge(budget, sizeof(Entry));
        }
        uidMap.resize(put);
    }
    return true;
}
