// The particle data files: particle types in "content/data/particle_info"
// ("TW_PRT") and global emitters in "content/data/emitter_info" ("TW_EMT"),
// both images of the engine's tables written through the bit stream: a
// 16-byte header (magic, version, total size, record count), then records
// packed without alignment.
//
// Readers trust nothing in the file: they read at most what both the header
// and the file hold, stop (with one debug line) where a record no longer
// fits instead of making records of nothing, and read every field into a
// cleared value. An emitter file whose items together could emit more than
// the pool holds in one update is refused whole: it would make every update
// take seconds.
#include "core/HackCout.h"
#include "core/LmSixBit.h"
#include "core/lmBinaryObject.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "core/LmFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMaxDataFile = size_t(64) << 20;
constexpr unsigned kMaxName = 255;
constexpr unsigned kMaxListed = 0xFFFF;

// Characters that the 6-bit name field gives back as they went in.
bool Storable(const std::string& name)
{
    if (name.size() > kMaxName)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return false;
    return true;
}

void WriteName(lmBinaryObject* s, const std::string& name)
{
    const uint8_t n = uint8_t(std::min<size_t>(name.size(), kMaxName));
    s->WriteBits(&n, 8);
    s->WriteString6Bit(name.data(), n);
}

void WriteU32(lmBinaryObject* s, uint32_t v) { s->WriteBits(&v, 32); }

uint32_t ReadBitsCleared(lmBinaryObject& s, unsigned bits)
{
    uint32_t v = 0;
    s.ReadBits(&v, bits);
    return v;
}

float ReadFloatCleared(lmBinaryObject& s)
{
    float v = 0.0f;
    s.ReadFloat(&v, 16, 16);
    return v;
}

uint64_t BitsLeft(const lmBinaryObject& s)
{
    const uint64_t end = uint64_t(s.GetSize()) * 8;
    return s.GetIndex() < end ? end - s.GetIndex() : 0;
}

std::string ReadName(lmBinaryObject& s, bool* cut)
{
    const uint32_t n = ReadBitsCleared(s, 8);
    if (BitsLeft(s) < uint64_t(n) * 6) {
        *cut = true;
        return std::string();
    }
    std::string name(n, '0');
    s.ReadString6Bit(&name[0], n);
    return name;
}

// The header's fields; false after one debug line when the image is refused.
struct Header {
    uint16_t version = 0;
    uint32_t total = 0;
    uint32_t count = 0;
};

bool ReadHeader(const unsigned char* bytes, size_t size, const char* magic, const char* what, Header* h)
{
    if (size < 6 || std::memcmp(bytes, magic, 6) != 0) {
        lmDbg << what << " data invalid!\n";
        return false;
    }
    if (size < 16) {
        lmDbg << what << " data cut short!\n";
        return false;
    }
    lmBinaryObject header(bytes, 16);
    header.SetIndex(48);
    header.ReadBits(&h->version, 16);
    header.ReadBits(&h->total, 32);
    header.ReadBits(&h->count, 32);
    return true;
}

// The most particles an item could emit in one update: a burst item its
// whole batch (the density with all of its extra, rounded up), a continuous
// one its rate, for an emitter of 30000 square units over one step (dt 1).
double MostPerUpdate(const lmParticleEmitterProperties& item, bool burst)
{
    const double most = double(item.density) + std::max(0.0, double(item.density_add));
    if (!(most > 0.0))
        return 0.0;
    return burst ? std::ceil(most) : most;
}

// One global emitter as the file holds it, its items by type id.
struct EmitterRecord {
    std::string name;
    uint32_t id = 0;
    bool burst = false;
    std::vector<std::pair<uint32_t, lmParticleEmitterProperties>> items;
};

// The line that refuses a file (or a save) over the bound.
void SayTooMany(const char* what, double most)
{
    lmDbg << what << ": its items could emit " << uint64_t(std::min(most, 1e18))
          << " particles in one update; at most " << lmParticleEngine::kMaxEmittedPerUpdate << "\n";
}

// The records after the header: at most what the header's total size and
// the file both hold.
size_t BodySize(const Header& h, size_t size)
{
    const size_t declared = h.total > 16 ? h.total - 16 : 0;
    return std::min(declared, size - 16);
}

} // namespace

// ---- particle types -----------------------------------------------------------

void lmParticleEngine::SaveParticleTypesBinary(lmBinaryObject* s, uint32_t totalSize)
{
    s->WriteBits("TW_PRT", 48);
    const uint16_t version = kParticleVersionWritten;
    s->WriteBits(&version, 16);
    WriteU32(s, totalSize);
    WriteU32(s, uint32_t(types.size()));
    for (const auto& entry : types) {
        const lmParticleType& t = *entry.second;
        WriteU32(s, entry.first);
        const uint8_t flags[4] = {t.loop_animation, t.flip_x, t.flip_y, t.collision_tile};
        for (uint8_t f : flags)
            s->WriteBits(&f, 1);
        WriteU32(s, t.tile_emitter);
        WriteU32(s, t.hitable_emitter);
        WriteU32(s, t.hitbox_emitter);
        const float values[] = {t.life,           t.life_add,         t.frame,           t.frame_add,
                                t.frame_speed,    t.frame_speed_add,  t.rotation,        t.rotation_add,
                                t.rotation_speed, t.rotation_speed_add, t.scale,         t.scale_add,
                                t.x_scale,        t.x_scale_add,      t.y_scale,         t.y_scale_add,
                                t.x_scale_end,    t.x_scale_end_add,  t.y_scale_end,     t.y_scale_end_add,
                                t.x_friction,     t.y_friction,       t.wind_scale,      t.wind_scale_add,
                                t.gravity,        t.gravity_direction};
        for (float v : values)
            s->WriteFloat(v, 16, 16);
        const uint16_t sprites = uint16_t(std::min<uint32_t>(t.GetSpriteCount(), kMaxListed));
        s->WriteBits(&sprites, 16);
        for (uint32_t i = 0; i < sprites; ++i)
            WriteName(s, GetSpriteName(t.GetSpriteIdAt(i)));
    }
}

void lmParticleEngine::SaveParticleTypes()
{
    // A name the field cannot hold would come back as another name, or none,
    // and its sprite would be dropped: nothing is written then.
    for (const auto& entry : types) {
        const lmParticleType& t = *entry.second;
        if (t.GetSpriteCount() > kMaxListed) {
            lmDbg << "Particle data not saved: particle type " << entry.first << " has more than " << kMaxListed
                  << " sprites\n";
            return;
        }
        for (uint32_t i = 0; i < t.GetSpriteCount(); ++i) {
            const std::string name = GetSpriteName(t.GetSpriteIdAt(i));
            if (!Storable(name)) {
                lmDbg << "Particle data not saved: the sprite name \"" << name
                      << "\" does not fit the file's names (up to 255 of 0-9, A-Z, a-z and _)\n";
                return;
            }
        }
    }
    lmBinaryObject stream;
    stream.BeginDryRun();
    SaveParticleTypesBinary(&stream, 0);
    const uint32_t size = stream.GetByteCount();
    stream.Initialise(size);
    SaveParticleTypesBinary(&stream, size);
    if (!LmWriteFileReplacing(kParticleFile, stream.GetData(), size))
        lmDbg << "Error writing particle data!\n";
}

void lmParticleEngine::LoadParticleTypes()
{
    std::string bytes;
    if (!LmReadRegularFile(kParticleFile, kMaxDataFile, &bytes)) {
        lmDbg << "Could not open particle data!\n";
        return;
    }
    LoadParticleTypesImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool lmParticleEngine::LoadParticleTypesImage(const unsigned char* bytes, size_t size)
{
    Header h;
    if (!ReadHeader(bytes, size, "TW_PRT", "Particle", &h))
        return false;
    if (h.version < kParticleVersionOldest) {
        lmDbg << "Particle data out of date!.\n";
        return false;
    }
    const bool hasWindExtra = h.version > kParticleVersionOldest;
    const unsigned floatCount = hasWindExtra ? 26 : 25;
    const uint64_t fixedBits = 32 + 4 + 3 * 32 + uint64_t(floatCount) * 32 + 16;

    lmBinaryObject s(bytes + 16, unsigned(BodySize(h, size)));
    bool cut = false;
    for (uint32_t n = 0; n < h.count && !cut; ++n) {
        if (BitsLeft(s) < fixedBits) {
            cut = true;
            break;
        }
        const uint32_t id = ReadBitsCleared(s, 32);
        lmParticleType* t = AddParticleTypeById(id);
        t->loop_animation = ReadBitsCleared(s, 1) != 0;
        t->flip_x = ReadBitsCleared(s, 1) != 0;
        t->flip_y = ReadBitsCleared(s, 1) != 0;
        t->collision_tile = ReadBitsCleared(s, 1) != 0;
        t->tile_emitter = ReadBitsCleared(s, 32);
        t->hitable_emitter = ReadBitsCleared(s, 32);
        t->hitbox_emitter = ReadBitsCleared(s, 32);
        float* const before[] = {&t->life,           &t->life_add,        &t->frame,
                                 &t->frame_add,      &t->frame_speed,     &t->frame_speed_add,
                                 &t->rotation,       &t->rotation_add,    &t->rotation_speed,
                                 &t->rotation_speed_add, &t->scale,       &t->scale_add,
                                 &t->x_scale,        &t->x_scale_add,     &t->y_scale,
                                 &t->y_scale_add,    &t->x_scale_end,     &t->x_scale_end_add,
                                 &t->y_scale_end,    &t->y_scale_end_add, &t->x_friction,
                                 &t->y_friction,     &t->wind_scale};
        for (float* field : before)
            *field = ReadFloatCleared(s);
        // Older files keep the default extra.
        if (hasWindExtra)
            t->wind_scale_add = ReadFloatCleared(s);
        t->gravity = ReadFloatCleared(s);
        t->gravity_direction = ReadFloatCleared(s);
        const uint32_t sprites = ReadBitsCleared(s, 16);
        for (uint32_t i = 0; i < sprites; ++i) {
            if (BitsLeft(s) < 8) {
                cut = true;
                break;
            }
            const std::string name = ReadName(s, &cut);
            if (cut)
                break;
            // A name the sprite sets added so far do not hold is dropped.
            t->AppendSpriteId(GetSpriteId(name));
        }
        t->Release();
    }
    if (!types.empty())
        nextTypeId = std::max<uint64_t>(nextTypeId, types.rbegin()->first) + 1;
    if (cut)
        lmDbg << "Particle data cut short!\n";
    return !cut;
}

// ---- global emitters ------------------------------------------------------------

void lmParticleEngine::SaveEmittersBinary(lmBinaryObject* s, uint32_t totalSize)
{
    s->WriteBits("TW_EMT", 48);
    const uint16_t version = kEmitterVersion;
    s->WriteBits(&version, 16);
    WriteU32(s, totalSize);
    WriteU32(s, uint32_t(globalsById.size()));
    for (const auto& entry : globalsById) {
        const lmParticleEmitterPrototype& g = *entry.second;
        WriteName(s, g.Name());
        WriteU32(s, entry.first);
        const uint8_t burst = g.GetBurst();
        s->WriteBits(&burst, 1);
        const auto& items = g.GetItems();
        const uint16_t count = uint16_t(std::min<size_t>(items.size(), kMaxListed));
        s->WriteBits(&count, 16);
        for (uint16_t i = 0; i < count; ++i) {
            const lmParticleEmitterProperties& item = items[i];
            WriteU32(s, item.type ? item.type->GetId() : 0);
            for (float v : {item.density, item.density_add, item.direction, item.direction_add, item.speed,
                            item.speed_add})
                s->WriteFloat(v, 16, 16);
        }
    }
}

void lmParticleEngine::SaveEmitters()
{
    double most = 0.0;
    for (const auto& entry : globalsById) {
        const lmParticleEmitterPrototype& g = *entry.second;
        if (g.Name().size() > kMaxName || g.GetItems().size() > kMaxListed) {
            lmDbg << "Emitter data not saved: global emitter " << entry.first
                  << " has a name of more than 255 characters or more than 65535 items\n";
            return;
        }
        for (const lmParticleEmitterProperties& item : g.GetItems())
            most += MostPerUpdate(item, g.GetBurst());
    }
    // The file would be refused when it is loaded again.
    if (most > kMaxEmittedPerUpdate) {
        SayTooMany("Emitter data not saved", most);
        return;
    }
    lmBinaryObject stream;
    stream.BeginDryRun();
    SaveEmittersBinary(&stream, 0);
    const uint32_t size = stream.GetByteCount();
    stream.Initialise(size);
    SaveEmittersBinary(&stream, size);
    if (!LmWriteFileReplacing(kEmitterFile, stream.GetData(), size))
        lmDbg << "Error writing emitter data!\n";
}

void lmParticleEngine::LoadEmitters()
{
    std::string bytes;
    if (!LmReadRegularFile(kEmitterFile, kMaxDataFile, &bytes)) {
        lmDbg << "Could not open emitter data!\n";
        return;
    }
    LoadEmittersImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool lmParticleEngine::LoadEmittersImage(const unsigned char* bytes, size_t size)
{
    Header h;
    if (!ReadHeader(bytes, size, "TW_EMT", "Emitter", &h))
        return false;
    if (h.version != kEmitterVersion) {
        lmDbg << "Emitter data out of date!.\n";
        return false;
    }
    const uint64_t recordBits = 8 + 32 + 1 + 16;
    const uint64_t itemBits = 32 + 6 * 32;

    // Read whole first, so that a file over the bound changes nothing.
    lmBinaryObject s(bytes + 16, unsigned(BodySize(h, size)));
    std::vector<EmitterRecord> records;
    double most = 0.0;
    bool cut = false;
    for (uint32_t n = 0; n < h.count && !cut; ++n) {
        if (BitsLeft(s) < recordBits) {
            cut = true;
            break;
        }
        EmitterRecord record;
        record.name = ReadName(s, &cut);
        if (cut || BitsLeft(s) < recordBits - 8) {
            cut = true;
            break;
        }
        record.id = ReadBitsCleared(s, 32);
        record.burst = ReadBitsCleared(s, 1) != 0;
        const uint32_t items = ReadBitsCleared(s, 16);
        for (uint32_t i = 0; i < items; ++i) {
            if (BitsLeft(s) < itemBits) {
                cut = true;
                break;
            }
            const uint32_t typeId = ReadBitsCleared(s, 32);
            lmParticleEmitterProperties values;
            values.density = ReadFloatCleared(s);
            values.density_add = ReadFloatCleared(s);
            values.direction = ReadFloatCleared(s);
            values.direction_add = ReadFloatCleared(s);
            values.speed = ReadFloatCleared(s);
            values.speed_add = ReadFloatCleared(s);
            most += MostPerUpdate(values, record.burst);
            record.items.emplace_back(typeId, values);
        }
        records.push_back(std::move(record));
    }
    if (most > kMaxEmittedPerUpdate) {
        SayTooMany("Emitter data refused", most);
        return false;
    }

    for (const EmitterRecord& record : records) {
        lmParticleEmitterPrototype* g = AddEmitterPrototypeById(record.name, record.id);
        g->SetBurst(record.burst);
        for (const auto& item : record.items) {
            // An item of a type this engine lacks is dropped.
            auto type = types.find(item.first);
            if (type != types.end())
                g->AddItem(type->second, item.second);
        }
        g->Release();
    }
    if (!globalsById.empty())
        nextGlobalId = std::max<uint64_t>(nextGlobalId, globalsById.rbegin()->first) + 1;
    for (const char* name : {"sparks_ground", "sparks_roof", "sparks_wall"}) {
        lmParticleEmitterPrototype* g = GetEmitterPrototypeByName(name);
        g->hasSound = true;
        g->soundName = "sfx_sparks";
        g->Release();
    }
    if (cut)
        lmDbg << "Emitter data cut short!\n";
    return !cut;
}
