/*
 * Turns typed values into big-endian bytes and back, and numbers objects so that records can refer
 * to one another. Writes go through Grow, which moves length on, while IdOf hands out the ids and
 * BeginDynamicObject notes where each record starts. FinishWriting or FinishState must come last,
 * since both forget the ids. Reads move position towards limit, and a read that fails for want of
 * bytes leaves its reason in faultNote. Script types are reached only through s_scriptHooks.
 */
#include "core/lmCheckpoint.h"

#include "core/lmBinaryObject.h"
#include "core/lmCheckpointKinds.h"
#include "core/lmImmutableRefBuffer.h"
#include "core/lmRefCounted.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Its pointers start null, so each use below tests its hook before calling it.
lmCheckpointHooks lmCheckpoint::s_scriptHooks;

lmCheckpoint::lmCheckpoint(lmEngineFrame* eng, lmScript* scriptHost) : engine(eng), host(scriptHost) {}

// The bytes are copied, so the caller's string may go afterwards. With limit at the full size,
// reads may run to the end of the data; the writing constructor leaves limit at 0, so there
// Remaining() is 0.
lmCheckpoint::lmCheckpoint(lmEngineFrame* eng, lmScript* scriptHost, const std::string& bytes)
    : engine(eng), host(scriptHost),
      data(reinterpret_cast<const unsigned char*>(bytes.data()),
           reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()),
      length(bytes.size()), limit(bytes.size())
{
}

lmCheckpoint::~lmCheckpoint()
{
    for (lmRefCounted* object : kept)
        object->Release();
    // Cleared here rather than left to member destruction, so what is held goes while the
    // checkpoint's other members still exist.
    keptHeld.clear();
}

const void* lmCheckpoint::GetListingOwner(const void* member) const
{
    // An owner whose record is not written yet is passed over, even if its members are already
    // filled in.
    for (const auto& listing : listings)
        if (listing.second.written && listing.second.members.count(member))
            return listing.first;
    return nullptr;
}

uint32_t lmCheckpoint::s_maxStringBytes = kMaxStringBytes;

const std::vector<unsigned char>& lmCheckpoint::GetData() const
{
    // Cuts off the spare room beyond length, which the next write has to make again. The returned
    // reference shows the checkpoint's own bytes, so later writes change it.
    data.resize(length);
    return data;
}

// ---- writing ------------------------------------------------------------------------

void lmCheckpoint::MakeRoom(size_t bytes)
{
    // Doubling keeps the number of moves low over many small fields. With 4096 bytes of room and
    // 4090 used, a 10-byte write gives max(8192, 4100, 4096) = 8192. The block may move, so a
    // pointer from Grow must be used up before the next Grow.
    data.resize(std::max<size_t>({data.size() * 2, length + bytes, kFirstRoom}));
}

void lmCheckpoint::Append(uint64_t value, unsigned bytes)
{
    // The highest byte goes first: 0x0102 in 2 bytes is shifted by 8 for 01, then by 0 for 02.
    // Bits above the given width are dropped.
    unsigned char* big = Grow(bytes);
    for (unsigned i = 0; i < bytes; ++i)
        big[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

void lmCheckpoint::writeBytes(const void* bytes, size_t n)
{
    // An empty source may have a null pointer, which memcpy must not be given even for 0 bytes.
    if (n)
        std::memcpy(Grow(n), bytes, n);
}

void lmCheckpoint::write(bool value) { Append(value ? 1 : 0, 1); }
void lmCheckpoint::write(uint8_t value) { Append(value, 1); }
void lmCheckpoint::write(int8_t value) { Append(uint8_t(value), 1); }
void lmCheckpoint::write(uint16_t value) { Append(value, 2); }
void lmCheckpoint::write(int16_t value) { Append(uint16_t(value), 2); }
void lmCheckpoint::write(uint32_t value) { Append(value, 4); }
void lmCheckpoint::write(int32_t value) { Append(uint32_t(value), 4); }
void lmCheckpoint::write(uint64_t value) { Append(value, 8); }
void lmCheckpoint::write(int64_t value) { Append(uint64_t(value), 8); }

void lmCheckpoint::write(float value)
{
    // Copying the bits keeps the value exact, NaNs included: 1.0f goes out as 3F 80 00 00.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Append(bits, 4);
}

void lmCheckpoint::write(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Append(bits, 8);
}

void lmCheckpoint::write(const std::string& bytes)
{
    Append(uint32_t(bytes.size()), 4);
    writeBytes(bytes.data(), bytes.size());
}

void lmCheckpoint::write(const lmBinaryObject& stream)
{
    Append(stream.IsDryRun() ? 1 : 0, 1);
    Append(stream.GetSize(), 4);
    Append(stream.GetIndex(), 4);
    if (stream.GetSize() && stream.GetData())
        writeBytes(stream.GetData(), stream.GetSize());
}

void lmCheckpoint::write(const lmImmutableRefBuffer* buffer)
{
    // A null buffer is four FF bytes and an empty one four zero bytes, so reading can tell them
    // apart.
    if (!buffer) {
        Append(0xFFFFFFFFu, 4);
        return;
    }
    Append(buffer->GetSize(), 4);
    if (buffer->GetSize())
        writeBytes(buffer->GetData(), buffer->GetSize());
}

void lmCheckpoint::write(const std::vector<std::string>& values)
{
    Append(uint32_t(values.size()), 4);
    for (const std::string& v : values)
        write(v);
}

void lmCheckpoint::write(const std::vector<uint32_t>& values)
{
    Append(uint32_t(values.size()), 4);
    for (uint32_t v : values)
        Append(v, 4);
}

void lmCheckpoint::write(const std::map<uint32_t, uint32_t>& values)
{
    Append(uint32_t(values.size()), 4);
    // The map runs in ascending key order, so equal maps give equal bytes.
    for (const auto& kv : values) {
        Append(kv.first, 4);
        Append(kv.second, 4);
    }
}

// Objects are told apart by address alone. One that was freed during a save could hand its id to a
// new object at the same address, so it has to stay alive until the front is written.
uint32_t lmCheckpoint::IdOf(const void* object)
{
    // Slot 0 keeps directory indexed by id, one longer than objectIds. It is made here because
    // finishing a state clears the directory.
    if (directory.empty())
        directory.push_back(kNotBegun);  // the null object's
    if (!object)
        return 0;
    // Most calls meet an object seen before: no node is made for those.
    auto known = objectIds.find(object);
    if (known != objectIds.end())
        return known->second;
    const uint32_t id = uint32_t(objectIds.size() + 1);
    objectIds.emplace(object, id);
    directory.push_back(kNotBegun);
    return id;
}

void lmCheckpoint::writeObject(const void* object)
{
    Append(IdOf(object), 4);
}

// The caller writes the object's fields only on true. An id that writeObject gave earlier is
// reused, so references may come before the record. If the first record is a kind and one
// reference, it takes 8 bytes; beginning the referenced object next notes offset 8 for id 2.
bool lmCheckpoint::BeginDynamicObject(uint32_t kind, const void* object)
{
    const uint32_t id = IdOf(object);
    if (directory[id] != kNotBegun)
        return false;
    // Taken before the kind is appended, so the offset points at the kind.
    directory[id] = uint32_t(length);
    ++begun;
    Append(kind, 4);
    return true;
}

void lmCheckpoint::indicatePriorityObject(const void* object)
{
    // A set, so marking an object twice lists it once. This gives an id but begins no record.
    priorityIds.insert(IdOf(object));
}

void lmCheckpoint::NoteInlineObject(const void* object)
{
    inlineNotes.insert(object);
}

void lmCheckpoint::ReserveForWriting(size_t bytes, size_t objects)
{
    // Resized rather than reserved, because Grow measures room by size and not by capacity. length
    // stays as it is, so nothing counts as written.
    if (data.size() < length + bytes)
        data.resize(length + bytes);
    objectIds.reserve(objects);
    directory.reserve(objects + 1);
}

// Returns where the front starts, which is also the length of the records. Two begun objects and
// one priority id take 4 + 2 * 8 + 4 + 4 = 28 bytes.
size_t lmCheckpoint::AppendFront()
{
    const size_t records = length;
    Append(begun, 4);
    for (uint32_t id = 0; id < directory.size(); ++id) {
        // The id was only referred to or marked, so it has no record; begun leaves it out too, and
        // the count matches the pairs.
        if (directory[id] == kNotBegun)
            continue;
        Append(id, 4);
        Append(directory[id], 4);
    }
    Append(uint32_t(priorityIds.size()), 4);
    for (uint32_t id : priorityIds)
        Append(id, 4);
    objectIds.clear();
    directory.clear();
    begun = 0;
    priorityIds.clear();
    inlineNotes.clear();
    return records;
}

void lmCheckpoint::FinishWriting()
{
    // The front is written after the records, then moved before them.
    const size_t records = AppendFront();
    // Copied out first, because the move overwrites it. With 100 bytes of records and a front of
    // 28, the records go to 28..127 and the front to 0..27. The ranges overlap, hence memmove;
    // length already covers both.
    const std::vector<unsigned char> front(data.begin() + std::ptrdiff_t(records),
                                           data.begin() + std::ptrdiff_t(length));
    std::memmove(data.data() + front.size(), data.data(), records);
    std::memcpy(data.data(), front.data(), front.size());
}

std::string lmCheckpoint::FinishState()
{
    const size_t records = AppendFront();
    std::string state;
    state.reserve(length);
    // Joining the two parts in their final order saves the move that FinishWriting makes.
    state.append(reinterpret_cast<const char*>(data.data()) + records, length - records);
    state.append(reinterpret_cast<const char*>(data.data()), records);
    data.clear();
    // Must go to 0 together with the data, since Grow subtracts length from the data's size.
    length = 0;
    return state;
}

// ---- reading ------------------------------------------------------------------------

bool lmCheckpoint::Short()
{
    NoteFault("its record ends before its fields do");
    return false;
}

// Checks the bytes left before it touches anything, so a failure leaves both value and position
// alone. The bytes 01 02 give 1 << 8 | 2 = 258.
bool lmCheckpoint::ReadBig(uint64_t& value, unsigned bytes)
{
    if (Remaining() < bytes)
        return Short();
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v = v << 8 | data[position + i];
    position += bytes;
    value = v;
    return true;
}

bool lmCheckpoint::read(bool& value)
{
    uint64_t v;
    if (!ReadBig(v, 1))
        return false;
    // Any byte but 0 counts as true.
    value = v != 0;
    return true;
}

// CAST narrows to the unsigned type of the same width, then T takes the sign back: the byte FE
// becomes 254 as uint8_t and -2 as int8_t.
#define LM_CHECKPOINT_READ(T, BYTES, CAST)  \
    bool lmCheckpoint::read(T& value)       \
    {                                       \
        uint64_t v;                         \
        if (!ReadBig(v, BYTES))             \
            return false;                   \
        value = T(CAST(v));                 \
        return true;                        \
    }
LM_CHECKPOINT_READ(uint8_t, 1, uint8_t)
LM_CHECKPOINT_READ(int8_t, 1, uint8_t)
LM_CHECKPOINT_READ(uint16_t, 2, uint16_t)
LM_CHECKPOINT_READ(int16_t, 2, uint16_t)
LM_CHECKPOINT_READ(uint32_t, 4, uint32_t)
LM_CHECKPOINT_READ(int32_t, 4, uint32_t)
#undef LM_CHECKPOINT_READ

bool lmCheckpoint::read(float& value)
{
    uint64_t v;
    if (!ReadBig(v, 4))
        return false;
    const uint32_t bits = uint32_t(v);
    std::memcpy(&value, &bits, 4);
    return true;
}

bool lmCheckpoint::read(uint64_t& value)
{
    // Two halves: a value cut after its high half leaves the position behind it.
    uint64_t high, low;
    if (!ReadBig(high, 4) || !ReadBig(low, 4))
        return false;
    value = high << 32 | low;
    return true;
}

bool lmCheckpoint::read(int64_t& value)
{
    uint64_t v;
    if (!read(v))
        return false;
    value = int64_t(v);
    return true;
}

bool lmCheckpoint::read(double& value)
{
    uint64_t bits;
    if (!read(bits))
        return false;
    std::memcpy(&value, &bits, 8);
    return true;
}

bool lmCheckpoint::read(std::string& bytes)
{
    uint32_t n;
    if (!read(n))
        return false;
    // Checked before the string grows, so a false length allocates nothing. On refusal the
    // position stays behind the length field.
    if (n > s_maxStringBytes || Remaining() < n)
        return Short();
    bytes.assign(reinterpret_cast<const char*>(data.data()) + position, n);
    position += n;
    return true;
}

bool lmCheckpoint::readBytes(void* bytes, size_t n)
{
    if (Remaining() < n)
        return Short();
    if (n)
        std::memcpy(bytes, data.data() + position, n);
    // The cast loses nothing, as n is at most Remaining(), which is 32 bits wide.
    position += uint32_t(n);
    return true;
}

bool lmCheckpoint::read(lmBinaryObject& stream)
{
    uint8_t dryRun;
    uint32_t n, bitIndex;
    if (!read(dryRun) || !read(n) || !read(bitIndex))
        return false;
    // The stream is touched only after this check, so a refused one keeps its former contents.
    if (n > s_maxStringBytes || Remaining() < n)
        return Short();
    stream.Initialise(n);
    if (n)
        std::memcpy(stream.GetData(), data.data() + position, n);
    position += n;
    if (dryRun)
        stream.BeginDryRun();
    stream.SetIndex(bitIndex);
    return true;
}

bool lmCheckpoint::read(lmImmutableRefBuffer*& buffer)
{
    uint32_t n;
    if (!read(n))
        return false;
    if (n == 0xFFFFFFFFu) {
        buffer = nullptr;
        return true;
    }
    if (Remaining() < n) {
        // Uses up the rest of the record, so later reads of one byte or more fail as well.
        position = uint32_t(limit);
        return Short();
    }
    // One byte at least, so that an empty buffer has a block of its own.
    void* block = std::malloc(n ? n : 1);
    if (!block) {
        NoteFault("its buffer of " + std::to_string(n) + " bytes cannot be allocated");
        return false;
    }
    if (n)
        std::memcpy(block, data.data() + position, n);
    position += n;
    buffer = lmImmutableRefBuffer::WrapBuffer(block, n);
    return true;
}

namespace {

bool ReadElement(lmCheckpoint& c, std::string& v) { return c.read(v); }
bool ReadElement(lmCheckpoint& c, uint32_t& v) { return c.read(v); }

} // namespace

// minBytes is the fewest bytes one element takes in the state. The count is read as signed, so
// 0x80000000 and above are negative and give an empty vector.
template <typename T>
bool lmCheckpoint::ReadVector(std::vector<T>& values, uint32_t minBytes)
{
    int32_t n;
    if (!read(n))
        return false;
    if (n <= 0) {
        values.clear();
        return true;
    }
    // Multiplied in 64 bits: 2^30 elements of 4 bytes would wrap to 0 in 32. Five strings need at
    // least 20 bytes, so 16 left are refused before any element is read.
    if (uint64_t(n) * minBytes > Remaining())
        return Short();
    // Grown as the elements are read: an element in memory may be larger
    // than its fewest bytes in the state (an empty string).
    std::vector<T> out;
    for (int32_t i = 0; i < n; ++i) {
        T v;
        if (!ReadElement(*this, v))
            return false;
        out.push_back(std::move(v));
    }
    values.swap(out);
    return true;
}

bool lmCheckpoint::read(std::vector<std::string>& values) { return ReadVector(values, 4); }
bool lmCheckpoint::read(std::vector<uint32_t>& values) { return ReadVector(values, 4); }

bool lmCheckpoint::read(std::map<uint32_t, uint32_t>& values)
{
    int32_t n;
    if (!read(n))
        return false;
    if (n <= 0) {
        values.clear();
        return true;
    }
    // A key and its value take 4 bytes each.
    if (uint64_t(n) * 8 > Remaining())
        return Short();
    std::map<uint32_t, uint32_t> out;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t key, value;
        if (!read(key) || !read(value))
            return false;
        // When a key comes twice the later value stays, so the map may hold fewer than n pairs.
        out[key] = value;
    }
    values.swap(out);
    return true;
}

// When only the second read fails, the first value has already changed.
bool lmCheckpoint::readAll(float& a, float& b) { return read(a) && read(b); }
bool lmCheckpoint::readAll(std::string& a, std::string& b) { return read(a) && read(b); }
bool lmCheckpoint::readAll(uint32_t& a, uint32_t& b) { return read(a) && read(b); }

// A binary search, so entries must be in ascending id order. The pointer holds only while entries
// is not resized.
lmCheckpointEntry* lmCheckpoint::Find(uint32_t id)
{
    auto at = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const lmCheckpointEntry& e, uint32_t want) { return e.id < want; });
    return at != entries.end() && at->id == id ? &*at : nullptr;
}

bool lmCheckpoint::readEntry(lmCheckpointEntry*& entry)
{
    uint32_t id;
    if (!read(id))
        return false;
    // With directory ids 1, 2 and 5, tableLength is 6: id 6 fails here, while id 3 passes and
    // gives null.
    if (id >= tableLength) {
        NoteFault("it names object " + std::to_string(id) + ", which the state does not hold");
        return false;
    }
    lmCheckpointEntry* found = id ? Find(id) : nullptr;
    // An entry whose object is not made yet also reads as null, so objects must be allocated
    // before the records that refer to them are read.
    entry = found && found->object ? found : nullptr;
    return true;
}

bool lmCheckpoint::readObject(void*& object)
{
    lmCheckpointEntry* entry;
    if (!readEntry(entry))
        return false;
    object = entry ? entry->object : nullptr;
    return true;
}

bool lmCheckpoint::readObject(void*& object, uint32_t kind)
{
    lmCheckpointEntry* entry;
    if (!readEntry(entry))
        return false;
    // A null reference passes for every kind, so a caller that needs an object tests for null
    // itself.
    if (entry && entry->kind != kind) {
        NoteFault("it names object " + std::to_string(entry->id) + ", which is no " + KindName(kind));
        return false;
    }
    object = entry ? entry->object : nullptr;
    return true;
}

void lmCheckpoint::NoteFault(const std::string& fault)
{
    if (faultNote.empty())
        faultNote = fault;
}

std::string lmCheckpoint::KindName(uint32_t kind)
{
    switch (kind) {
    case kCheckpointCollisionRegion: return "collision region";
    case kCheckpointReplay: return "replay";
    case kCheckpointSegment: return "segment";
    case kCheckpointRegion: return "region";
    case kCheckpointRegionManager: return "region manager";
    case kCheckpointStreaming: return "streaming state";
    // A kind without a name still gives a usable line, such as "kind 99" for 99.
    default: return "kind " + std::to_string(kind);
    }
}

std::string lmCheckpoint::Describe(const lmCheckpointEntry& entry)
{
    if (s_scriptHooks.describe) {
        const std::string name = s_scriptHooks.describe(*this, entry);
        // An empty name from the hook falls through to the kind's name.
        if (!name.empty())
            return name;
    }
    return KindName(entry.kind);
}

// When two slots name the same object, the first gets true and the second false, so the object
// cannot end up with two owners. Nothing here takes the claim back.
bool lmCheckpoint::Claim(lmCheckpointEntry& entry)
{
    if (entry.claimed)
        return false;
    entry.claimed = true;
    return true;
}

void WriteQueuedReference(lmCheckpoint& checkpoint, const char* declaration, void* object)
{
    // The id goes into the record being written, and the object's own record follows later from
    // the queue. Null is written as 0 and queues nothing.
    checkpoint.writeObject(object);
    if (!object)
        return;
    if (lmCheckpoint::s_scriptHooks.queueReference)
        lmCheckpoint::s_scriptHooks.queueReference(checkpoint, declaration, object);
    else
        checkpoint.MarkIncomplete();
}

bool ReadQueuedReference(lmCheckpoint& checkpoint, const char* declaration, void*& object)
{
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry))
        return false;
    // A null entry is accepted without asking. Without the madeAs hook no type can be confirmed,
    // so every other entry is refused and object stays unchanged.
    if (entry && !(lmCheckpoint::s_scriptHooks.madeAs &&
                   lmCheckpoint::s_scriptHooks.madeAs(checkpoint, *entry, declaration))) {
        checkpoint.NoteFault("it names object " + std::to_string(entry->id) + ", which is no " + declaration);
        return false;
    }
    object = entry ? entry->object : nullptr;
    return true;
}
