// The "TW_RPL" record of a replay: a header (magic, format character, player
// count, inflated size, frame count, one character byte per player, the level
// name) and one zlib block holding every saved channel stream and every
// entity track. All fields are little-endian.
//
// The reader takes the record behind the server's wrapper ("TW_RPL", a
// status byte, a 16-bit user name length and the name). Records come from
// other players: every length and count is checked against the bytes that
// are really there before it is used, and a record is read whole before
// anything of the replay changes.
#include "replay/lmSceneReplay.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/lmBinaryObject.h"
#include "core/lmLittleEndian.h"
#include "replay/lmReplayInflate.h"

#include <zlib.h>

#include <cstring>

namespace C = lmSceneReplayChannels;

namespace {

constexpr char kMagic[] = "TW_RPL";
constexpr unsigned kMagicSize = 6;
constexpr uint32_t kFrameBytes = 20;  // frame, x, y, x speed, y speed
constexpr uint32_t kEntryBytes = 12;  // uid, index, frame count

// Little-endian stores into a buffer sized in advance.
struct Writer {
    unsigned char* at;
    void U8(uint8_t v) { *at++ = v; }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Bytes(const void* p, size_t n)
    {
        if (n)
            std::memcpy(at, p, n);
        at += n;
    }
};

// Little-endian reads from the inflated block; a read past its end fails.
struct Reader {
    unsigned char* at;
    unsigned char* end;
    size_t Left() const { return size_t(end - at); }
    bool U32(uint32_t* v)
    {
        if (Left() < 4)
            return false;
        *v = lmLittleEndian::U32(at);
        at += 4;
        return true;
    }
};

char FormatCharacter(int format)
{
    return char(format <= 0 ? '1' : '2' + format);
}

bool Refuse(const char* why)
{
    lmDbg << "Replay data refused: " << why << "\n";
    return false;
}

} // namespace

// The level name of a record from outside becomes a file name in a levels
// folder (the level it plays on is looked up and downloaded by it), so it
// must stay one entry of that folder and hold no control character. Null
// when it does; an empty name names no level and is kept.
const char* lmSceneReplay::LevelNameFault(const std::string& name)
{
    if (name.empty() || LmIsPlainFileName(name))
        return nullptr;
    if (name.find('\0') != std::string::npos)
        return "its level name holds a NUL byte";
    if (name[0] == '/')
        return "its level name is an absolute path";
    if (name.find('/') != std::string::npos)
        return "its level name holds a '/'";
    if (LmHoldsControlCharacter(name))
        return "its level name holds a control character";
    return "its level name is \".\" or \"..\"";
}

uint32_t lmSceneReplay::GetTotalSize() const
{
    uint64_t total = 4;
    const unsigned saved = C::CountOf(format);
    for (unsigned c = 0; c < saved; ++c)
        for (const lmSceneReplayIntent& in : channels[c])
            total += in.ByteLength();
    total += 4;
    for (const auto& entry : uidMap) {
        total += kEntryBytes;
        if (const lmSceneReplayEntity* track = GetTrack(entry.second))
            total += uint64_t(kFrameBytes) * track->frames.size();
    }
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

std::unique_ptr<unsigned char[]> lmSceneReplay::SaveToBinary(uint32_t* size) const
{
    *size = 0;
    // The name's length is one byte: a longer name would be saved cut to its
    // length modulo 256.
    if (levelName.size() > 255) {
        lmDbg << "Replay not saved: its level name of " << levelName.size()
              << " bytes is longer than a record holds (255)\n";
        return nullptr;
    }
    const uint32_t players = GetNumPlayers();
    const unsigned saved = C::CountOf(format);
    uint64_t section = 0;
    for (uint32_t p = 0; p < players; ++p)
        for (unsigned c = 0; c < saved && p < channels[c].size(); ++c)
            section += 4 + channels[c][p].ByteLength();
    uint64_t raw = 4 + section + 4;
    for (const auto& entry : uidMap) {
        const lmSceneReplayEntity* track = GetTrack(entry.second);
        raw += kEntryBytes + (track ? uint64_t(kFrameBytes) * track->frames.size() : 0);
    }
    if (raw > kMaxRawSize) {
        lmDbg << "Replay not saved: its " << raw << " bytes of channels and tracks are more than a record holds ("
              << kMaxRawSize << ")\n";
        return nullptr;
    }

    // The block: the intent section, then the tracks in ascending uid order.
    std::unique_ptr<unsigned char[]> block(new unsigned char[size_t(raw)]);
    Writer w{block.get()};
    w.U32(uint32_t(section));
    for (uint32_t p = 0; p < players; ++p) {
        for (unsigned c = 0; c < saved && p < channels[c].size(); ++c) {
            const lmSceneReplayIntent& in = channels[c][p];
            w.U32(in.ByteLength());
            w.Bytes(in.stream.GetData(), in.ByteLength());
        }
    }
    w.U32(uint32_t(uidMap.size()));
    for (const auto& entry : uidMap) {
        const lmSceneReplayEntity* track = GetTrack(entry.second);
        w.U32(entry.first);
        w.U32(entry.second);
        w.U32(track ? uint32_t(track->frames.size()) : 0);
        if (!track)
            continue;
        for (const lmSceneReplayEntityFrame& f : track->frames) {
            w.U32(f.frame);
            w.U32(uint32_t(f.x));
            w.U32(uint32_t(f.y));
            w.U32(uint32_t(f.x_speed));
            w.U32(uint32_t(f.y_speed));
        }
    }

    // compressBound: an incompressible block grows a little, never fails.
    uLongf packed = compressBound(uLong(raw));
    std::unique_ptr<unsigned char[]> compressed(new unsigned char[packed]);
    if (compress2(compressed.get(), &packed, block.get(), uLong(raw), 9) != Z_OK) {
        lmDbg << "Replay not saved: its block did not compress\n";
        return nullptr;
    }

    const size_t header = 18 + size_t(players) + levelName.size();
    const size_t total = header + packed;
    std::unique_ptr<unsigned char[]> record(new unsigned char[total]);
    Writer h{record.get()};
    h.Bytes(kMagic, kMagicSize);
    h.U8(uint8_t(FormatCharacter(format)));
    h.U16(uint16_t(players));
    h.U32(uint32_t(raw));
    h.U32(frameCount);
    for (uint32_t id : characters)
        h.U8(uint8_t(id));
    h.U8(uint8_t(levelName.size()));
    h.Bytes(levelName.data(), levelName.size());
    h.Bytes(compressed.get(), packed);
    *size = uint32_t(total);
    return record;
}

namespace {

// What a record holds, read whole before the replay takes it.
struct Loaded {
    std::string userName;
    int format = 0;
    std::vector<uint32_t> characters;
    uint32_t frameCount = 0;
    std::string levelName;
    std::vector<lmSceneReplayIntent> channels[C::kCount];
    std::map<uint32_t, uint32_t> uidMap;
    std::vector<std::unique_ptr<lmSceneReplayEntity>> entities;
};

bool ReadMagic(lmBinaryObject& in)
{
    char magic[kMagicSize] = {};
    in.ReadBits(magic, kMagicSize * 8);
    return std::memcmp(magic, kMagic, kMagicSize) == 0;
}

// The inflated block: the channel streams, then the tracks. The streams lie
// over the block's bytes, which the replay then keeps.
bool ReadBlock(unsigned char* bytes, uint32_t size, uint32_t players, Loaded* out)
{
    Reader r{bytes, bytes + size};
    const unsigned saved = C::CountOf(out->format);
    uint32_t section = 0;
    if (!r.U32(&section))
        return Refuse("its block is too short");
    if (section > r.Left())
        return Refuse("its intent section is longer than its block");
    if (uint64_t(players) * saved * 4 > section)
        return Refuse("its intent section is too short for its players");
    Reader streams{r.at, r.at + section};
    for (auto& channel : out->channels)
        channel.resize(players);
    for (uint32_t p = 0; p < players; ++p) {
        for (unsigned c = 0; c < saved; ++c) {
            uint32_t n = 0;
            if (!streams.U32(&n) || n > streams.Left())
                return Refuse("a channel stream runs past its intent section");
            lmSceneReplayIntent& in = out->channels[c][p];
            in.stream.Initialise(streams.at, n);
            in.bits = n * 8;
            streams.at += n;
        }
    }
    r.at += section;

    uint32_t entries = 0;
    if (!r.U32(&entries) || uint64_t(entries) * kEntryBytes > r.Left())
        return Refuse("its track count is more than its block holds");
    for (uint32_t e = 0; e < entries; ++e) {
        uint32_t uid = 0, index = 0, frames = 0;
        r.U32(&uid);
        r.U32(&index);
        r.U32(&frames);
        // Indices run up to the entry count; anything beyond is no record
        // of ours (and index + 1 must not wrap).
        if (index > entries)
            return Refuse("a track index is beyond its track count");
        if (uint64_t(frames) * kFrameBytes > r.Left())
            return Refuse("a track has more frames than its block holds");
        out->uidMap[uid] = index;
        if (out->entities.size() < size_t(index) + 1)
            out->entities.resize(size_t(index) + 1);
        auto track = std::make_unique<lmSceneReplayEntity>();
        track->frames.resize(frames);
        for (lmSceneReplayEntityFrame& f : track->frames) {
            uint32_t x = 0, y = 0, xs = 0, ys = 0;
            r.U32(&f.frame);
            r.U32(&x);
            r.U32(&y);
            r.U32(&xs);
            r.U32(&ys);
            f.x = int32_t(x);
            f.y = int32_t(y);
            f.x_speed = int32_t(xs);
            f.y_speed = int32_t(ys);
            f.is_valid = 1;
        }
        out->entities[index] = std::move(track);
    }
    return true;
}

} // namespace

bool lmSceneReplay::LoadFromBinary(const unsigned char* bytes, uint32_t size)
{
    lmBinaryObject in(bytes, size);
    Loaded loaded;

    // The server's wrapper: magic, a status byte, the user name.
    if (!ReadMagic(in)) {
        lmDbg << "Replay data invalid!\n";
        return false;
    }
    uint8_t status = 0;
    in.ReadBits(&status, 8);
    uint16_t nameLength = 0;
    in.ReadBits(&nameLength, 16);
    if (uint64_t(in.GetIndex()) / 8 + nameLength > size) {
        lmDbg << "Replay data invalid!\n";
        return false;
    }
    loaded.userName.assign(reinterpret_cast<const char*>(bytes) + in.GetIndex() / 8, nameLength);
    in.SetIndex(in.GetIndex() + nameLength * 8u);

    // The record.
    if (!ReadMagic(in)) {
        lmDbg << "Replay data invalid!\n";
        return false;
    }
    int8_t character = 0;
    in.ReadBits(&character, 8);
    loaded.format = character <= '1' ? character - '1' : character - '2';
    if (character == '2' || loaded.format < 0 || loaded.format > 2) {
        lmDbg << "Bad TW_RPL version\n";
        return false;
    }
    // Every player's character byte is written whatever the format, so the
    // stored count is read for format 0 too.
    uint16_t players = 0;
    uint32_t rawSize = 0;
    bool header = in.ReadBits(&players, 16);
    header = in.ReadBits(&rawSize, 32) && header;
    header = in.ReadBits(&loaded.frameCount, 32) && header;
    const uint64_t at = in.GetIndex() / 8;
    uint8_t levelLength = 0;
    header = header && at + players + 1 <= size;
    if (header)
        levelLength = bytes[at + players];
    header = header && at + players + 1 + levelLength <= size;
    if (!header) {
        lmDbg << "Error uncompressing replay data\n";
        return false;
    }
    loaded.characters.assign(bytes + at, bytes + at + players);
    loaded.levelName.assign(reinterpret_cast<const char*>(bytes) + at + players + 1, levelLength);
    if (const char* fault = LevelNameFault(loaded.levelName))
        return Refuse(fault);

    // The block runs to the end of the input.
    if (rawSize > kMaxRawSize)
        return Refuse("it claims more inflated bytes than a record holds");
    const size_t blockAt = size_t(at) + players + 1 + levelLength;
    lmMallocBytes raw;
    if (!LmInflateExactly(bytes + blockAt, size - blockAt, rawSize, &raw)) {
        lmDbg << "Error uncompressing replay data\n";
        return false;
    }
    if (!ReadBlock(raw.get(), rawSize, players, &loaded))
        return false;

    userName = std::move(loaded.userName);
    format = loaded.format;
    characters = std::move(loaded.characters);
    states.assign(characters.size(), lmSceneReplayIntentState());
    levelName = std::move(loaded.levelName);
    frameCount = loaded.frameCount;
    for (unsigned c = 0; c < C::kCount; ++c)
        channels[c] = std::move(loaded.channels[c]);
    loadedBlock = std::move(raw);  // after the streams over the old one went
    uidMap = std::move(loaded.uidMap);
    entities = std::move(loaded.entities);
    missingTrackSaid = false;
    lmDbg << "Loaded replay successfully\n";
    return true;
}
