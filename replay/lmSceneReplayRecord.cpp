// The "TW_RPL" record of a replay: a header (magic, format character, player
// count, inflated size, frame count, one character byte per player, the level
// name) and one zlib block holding every saved channel stream and every
// entity track. All fields are little-endian.
//
// The reader (lmSceneReplayReader.cpp) takes the record behind the server's
// wrapper ("TW_RPL", a status byte, a 16-bit user name length and the name)
// and reads it whole before anything of the replay changes.
#include "replay/lmSceneReplay.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/lmGiveBack.h"
#include "replay/lmReplayLetGo.h"
#include "replay/lmReplayRecordLayout.h"
#include "replay/lmSceneReplayReader.h"

#include <zlib.h>

#include <cstring>

namespace C = lmSceneReplayChannels;

namespace {

using namespace lmReplayRecordLayout;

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

char FormatCharacter(int format)
{
    return char(format <= 0 ? '1' : '2' + format);
}

} // namespace

// The level name of a record names the file of the level it was recorded
// on, in a levels folder of the player's, under the name that file has (one
// in Latin-1 included), so it keeps the rule of a local name: one entry of
// that folder, no control character as UTF-8 writes it. Whether the name
// can also name a level to download is the level-sharing client's to say.
// Null when the name keeps it; an empty name names no level and is kept.
const char* lmSceneReplay::LevelNameFault(const std::string& name)
{
    if (name.empty() || LmIsPlainLocalFileName(name))
        return nullptr;
    if (name.find('\0') != std::string::npos)
        return "its level name holds a NUL byte";
    if (name[0] == '/')
        return "its level name is an absolute path";
    if (name.find('/') != std::string::npos)
        return "its level name holds a '/'";
    if (LmHoldsUtf8Control(name))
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

bool lmSceneReplay::LoadFromBinary(const unsigned char* bytes, uint32_t size, lmGiveBack* giveBack)
{
    lmSceneReplayReader reader(bytes, size);
    reader.Step(UINT64_MAX);
    return TakeRead(reader, giveBack && HoldsMoreThan(lmGiveBack::kFrameBytes, true) ? giveBack : nullptr);
}

// What the replay held goes to the give-back before the read's parts take
// its place: a large replay replaced costs the take nothing.
bool lmSceneReplay::TakeRead(lmSceneReplayReader& reader, lmGiveBack* giveBack)
{
    if (reader.GetState() != lmSceneReplayReader::kRead)
        return false;
    NewRun();
    userName = std::move(reader.userName);
    format = reader.format;
    LmLetGoVector(giveBack, &characters);
    characters = std::move(reader.characters);
    LmLetGoVector(giveBack, &states);
    states.assign(characters.size(), lmSceneReplayIntentState());
    levelName = std::move(reader.levelName);
    frameCount = reader.frameCount;
    for (unsigned c = 0; c < C::kCount; ++c) {
        LmLetGo(giveBack, &channels[c]);
        channels[c] = std::move(reader.channels[c]);
    }
    LmLetGo(giveBack, &loadedBlock);  // after the streams over it
    loadedBlock = std::move(reader.intent);
    LmLetGoVector(giveBack, &uidMap);
    uidMap = std::move(reader.uidMap);
    LmLetGo(giveBack, &entities);
    entities = std::move(reader.entities);
    missingTrackSaid = false;
    lmDbg << "Loaded replay successfully\n";
    return true;
}
