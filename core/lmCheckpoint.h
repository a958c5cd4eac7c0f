#pragma once
// The container of a whole-game save state ("serialize_object"): a byte
// string of big-endian fields. Not to be confused with a level checkpoint
// (lmScene::SaveCheckpoint), which keeps a level's diffs in memory.
//
// Writing: every address met by writeObject, BeginDynamicObject or
// indicatePriorityObject gets the next id (1, 2, ...; null is 0 and never
// entered). BeginDynamicObject enters an object in the directory with the
// offset of its record, once; FinishWriting puts the directory count, the
// (id, offset) pairs in id order, the priority count and the priority ids in
// front of the records, offsets counting from the first record byte.
//
// Reading: ActivateCheckpoint reads that front, allocates every directory
// object through the allocator of its kind (priority objects first), lets
// each read its record, then runs finalizers A and B, all in id order, with
// the steps readers leave to it between them (AddPriorityStep). A
// failure at any step prints the step's message on standard output, undoes
// what was made (see ActivateCheckpoint) and returns false: a damaged state
// never ends the program.
//
// A state comes from outside, and what loading it may cost is bounded by its
// size:
// - each object of the directory has a record of its own: its offset lies
//   inside the data and no other object's record starts there, and its
//   readers see only its own bytes, up to the next record (a record's
//   writer writes all of its fields before the records it appends), so no
//   byte is read for two objects;
// - counts are checked against the bytes of the record before anything is
//   allocated for them, and the object table holds the directory's entries
//   only (an id of 2^32 - 1 allocates nothing);
// - objects whose making costs more than their record's bytes (a particle
//   pool, a wind grid, a scene's tables) charge that cost to the load's
//   budget (Spend): kLoadAllowanceBytes plus kLoadBytesPerStateByte for each
//   byte of the state. A load that would pass it is refused.
// Readers also see what each entry was made as (lmCheckpointEntry).
//
// One checkpoint serves one save or one load on one thread; the class-wide
// kind registries are locked, so saves and loads may run on several threads.
#include "core/lmCheckpointEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class asIScriptModule;
class asIScriptObject;
class asITypeInfo;
class lmBinaryObject;
class lmCheckpoint;
struct lmEngineFrame;
class lmImmutableRefBuffer;
class lmRefCounted;
class lmScript;

// Core does not link the script engine: the script side installs this.
struct lmCheckpointHooks {
    // Looks the script type declaration up and queues (object, type) on the
    // checkpoint; a declaration that names no type marks it incomplete.
    void (*queueReference)(lmCheckpoint& checkpoint, const char* declaration, void* object) = nullptr;
    // Whether the entry's object was made as the script type of the
    // declaration (for a script class, as that class or one derived from it).
    bool (*madeAs)(lmCheckpoint& checkpoint, const lmCheckpointEntry& entry, const char* declaration) = nullptr;
    // What the entry's object was made as, in words, for a refusal's line;
    // "" for kinds the script side does not make.
    std::string (*describe)(lmCheckpoint& checkpoint, const lmCheckpointEntry& entry) = nullptr;
};

class lmCheckpoint {
public:
    // Allocators make an empty object of their kind (null: failure); the
    // others take the object and report success.
    using Allocator = void* (*)(lmCheckpoint& checkpoint);
    using Callback = bool (*)(void* object, lmCheckpoint& checkpoint);
    using Discarder = void (*)(void* object, lmCheckpoint& checkpoint);

    // Refused whole: a state this large could make counts that overflow
    // the containers they describe.
    static constexpr uint32_t kMaxStateBytes = 0x7FFFFFFFu;
    // Byte strings and bit streams longer than this are refused.
    static constexpr uint32_t kMaxStringBytes = 0x3FFFFFFFu;
    // The cap reads apply: kMaxStringBytes. Tests lower it to reach the
    // refusal without a gigabyte of data behind the length.
    static uint32_t s_maxStringBytes;
    // What a load may spend on objects beyond their records' bytes.
    static constexpr uint64_t kLoadAllowanceBytes = uint64_t(64) << 20;
    static constexpr uint64_t kLoadBytesPerStateByte = 64;

    lmCheckpoint(lmEngineFrame* engine, lmScript* host);
    lmCheckpoint(lmEngineFrame* engine, lmScript* host, const std::string& bytes);
    // Releases what Keep holds.
    ~lmCheckpoint();
    lmCheckpoint(const lmCheckpoint&) = delete;
    lmCheckpoint& operator=(const lmCheckpoint&) = delete;

    lmEngineFrame* GetEngine() const { return engine; }
    lmScript* GetScriptHost() const { return host; }
    std::map<std::string, asIScriptModule*>& GetModuleCache() { return moduleCache; }
    const std::vector<unsigned char>& GetData() const;

    // ---- writing (never fails) ----
    void write(bool value);
    void write(uint8_t value);
    void write(int8_t value);
    void write(uint16_t value);
    void write(int16_t value);
    void write(uint32_t value);
    void write(int32_t value);
    void write(float value);           // IEEE single bits
    void write(uint64_t value);        // high half first
    void write(int64_t value);
    void write(double value);          // IEEE double bits, 8 bytes
    void write(const std::string& bytes);               // u32 length, bytes
    void write(const lmBinaryObject& stream);           // u8 dry run, u32 size, u32 bit index, bytes
    void write(const lmImmutableRefBuffer* buffer);     // u32 0xFFFFFFFF for null, else size, bytes
    void write(const std::vector<std::string>& values); // i32 count, then each
    void write(const std::vector<uint32_t>& values);
    void write(const std::map<uint32_t, uint32_t>& values); // i32 count, (key, value) pairs
    void write(const char*) = delete;                   // would be taken for a bool
    void writeBytes(const void* bytes, size_t n);       // as they are, no count

    void writeObject(const void* object);
    // False (nothing written) when the object was begun before.
    bool BeginDynamicObject(uint32_t kind, const void* object);
    void indicatePriorityObject(const void* object);
    void NoteInlineObject(const void* object);
    void FinishWriting();
    // The same, handing the whole state over as a string; the checkpoint is
    // left empty.
    std::string FinishState();
    // Room for a state of about this size before it is written.
    void ReserveForWriting(size_t bytes, size_t objects);

    // Holds one reference the caller took on an object until the checkpoint
    // goes: a writer that queues objects another thread could free meanwhile
    // (a collection of garbage) keeps them until the save is done.
    void Keep(lmRefCounted* object) { kept.push_back(object); }
    // Holds what the caller hands over until the checkpoint goes, after the
    // kept references: a plug-in object a remote object lends the save or the
    // fork, held with its plug-in, which lets go of the two in its own order.
    void KeepHeld(std::shared_ptr<void> held) { keptHeld.push_back(std::move(held)); }

    // What an owner's record lists, as this save writes it (a plug-in host
    // and its live remote objects). Another thread may change the owner's
    // list between two records of one save (an unload), so the records agree
    // through this: a member written before its owner's record is listed by
    // it, one written after keeps what it holds only if the record listed it.
    struct Listing {
        bool written = false;
        std::unordered_set<const void*> members;
    };
    Listing& GetListing(const void* owner) { return listings[owner]; }
    // The owner whose written record lists the member, or null.
    const void* GetListingOwner(const void* member) const;

    // The objects still to be written by this save: each save has its own.
    void Queue(void* object, asITypeInfo* type) { saveQueue.emplace_back(object, type); }
    std::vector<std::pair<void*, asITypeInfo*>>& GetQueue() { return saveQueue; }
    // Something reached by the save cannot be written or read back: the
    // save's result is then no state at all.
    void MarkIncomplete() { incomplete = true; }
    bool IsIncomplete() const { return incomplete; }
    // Objects given ids so far by this save.
    size_t GetObjectCount() const { return objectIds.size(); }

    // ---- reading: false (value untouched) when the data ends first ----
    bool read(bool& value);
    bool read(uint8_t& value);
    bool read(int8_t& value);
    bool read(uint16_t& value);
    bool read(int16_t& value);
    bool read(uint32_t& value);
    bool read(int32_t& value);
    bool read(float& value);
    bool read(uint64_t& value);
    bool read(int64_t& value);
    bool read(double& value);
    bool read(std::string& bytes);
    bool readBytes(void* bytes, size_t n);  // n bytes as they are
    bool read(lmBinaryObject& stream);
    // A new buffer with one reference for the caller, or null for 0xFFFFFFFF.
    bool read(lmImmutableRefBuffer*& buffer);
    // Count n <= 0: empty. The target changes only when every element is read.
    bool read(std::vector<std::string>& values);
    bool read(std::vector<uint32_t>& values);
    bool read(std::map<uint32_t, uint32_t>& values);
    // Both values or false; the second is not tried when the first fails.
    bool readAll(float& a, float& b);
    bool readAll(std::string& a, std::string& b);
    bool readAll(uint32_t& a, uint32_t& b);

    // The object of an id: null for 0 and for ids the directory does not
    // hold below its largest; false for ids beyond it. No reference is added.
    bool readObject(void*& object);
    // The same, refusing an object that is not of the given kind.
    bool readObject(void*& object, uint32_t kind);
    // The entry of an id (null for the null object), for readers that check
    // what the object was made as.
    bool readEntry(lmCheckpointEntry*& entry);
    // The one slot that owns the entry's object takes it; false when another
    // took it before.
    static bool Claim(lmCheckpointEntry& entry);

    uint32_t GetReadPosition() const { return position; }
    void SetReadPosition(uint32_t at) { position = at; }
    // The bytes left to read: while an object is being loaded, those of its
    // own record.
    uint32_t Remaining() const { return position < limit ? uint32_t(limit - position) : 0u; }

    // Charges the making of an object to the load's budget: false, with one
    // line on the debug stream for the load, when the budget would be
    // passed. Outside a load nothing is charged.
    bool Spend(uint64_t bytes, const char* what);

    // ---- activation ----
    // Class-wide, replacing earlier registrations of the kind.
    static void RegisterObjectType(uint32_t kind, Allocator allocator, Callback inflator);
    static void RegisterTypeFinalizerA(uint32_t kind, Callback finalizer);
    static void RegisterTypeFinalizerB(uint32_t kind, Callback finalizer);
    // Called for each object of the kind when a load fails, after finalizers
    // A and B have run on every object that had not been through them.
    static void RegisterTypeDiscarder(uint32_t kind, Discarder discarder);

    // True when every object was made, read and finalised. On false nothing
    // made stays alive: objects not yet through finalizer A get it (so that
    // what they hold is owned), then finalizer B, then their kind's
    // discarder. Fewer than 4 bytes fail without a message.
    bool ActivateCheckpoint();

    // A check that activation runs once every object has taken its
    // references (finalizer A) and before creation references go: for a
    // reader whose object keeps a plain pointer to another loaded object and
    // needs something else in the state to keep it alive. A false fails the
    // load; the check writes its own line.
    void AddReferenceCheck(std::function<bool()> check) { referenceChecks.push_back(std::move(check)); }

    // Work that readers leave to activation, each step run once, in the
    // order added; a false fails the load, the step writing its own line.
    // A priority step runs once every priority object is made and before
    // any other object is (objects made together: plug-in modules that take
    // shared code from one another); its failure stops the load as a priority
    // object's allocation does. A finishing step runs once every object is
    // read, holds its references and has passed the reference checks, and
    // before creation references go (objects that finish by running script
    // code, which may use any of the state's objects).
    void AddPriorityStep(std::function<bool()> step) { prioritySteps.push_back(std::move(step)); }
    void AddFinishingStep(std::function<bool()> step) { finishingSteps.push_back(std::move(step)); }

    // Something of a reader's own that lives as long as the checkpoint,
    // made empty on first asking under a key of the reader's.
    template <typename T>
    T& Attached(const void* key)
    {
        std::shared_ptr<void>& slot = attached[key];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // A list that the readers of one kind of object fill during a load, under
    // a key of their own, to check the objects together (AddReferenceCheck)
    // rather than each on its own.
    std::vector<void*>& Gathered(const void* key) { return gathered[key]; }

    // A refusal of the state being loaded: its one line, with its reason
    // ("Save state refused: ..."), on the debug stream; false. Every reader
    // and check that refuses a state says so through this, so that the load
    // knows its line was said (RefusalSaid). Only the load's first refusal
    // is said, and none while a stopped load undoes what it made.
    bool Refuse(const std::string& line);
    bool RefusalSaid() const { return refusalSaid; }
    // Why the object being read or finalised fails, noted by the read that
    // failed (its record ends, an id names nothing or the wrong thing) or by
    // a reader; the first note of each callable counts. A step that stops
    // without a refusal's line says one from it (Fail).
    void NoteFault(const std::string& fault);
    // False, noting that the record ends before its fields do: for a read
    // that finds too few bytes, and a reader that checks a count against
    // the bytes left.
    bool Short();
    // An entry's object in words: what it was made as.
    std::string Describe(const lmCheckpointEntry& entry);
    static std::string KindName(uint32_t kind);

    // While activation calls a kind's callable: the entry it is called for.
    lmCheckpointEntry* GetCurrentEntry() const { return current; }
    // Whether activation is making the priority objects.
    bool MakingPriorityObjects() const { return makingPriority; }
    // Recorded on the current entry by an allocator, for readers to check.
    void SetAllocatedType(const void* type);
    // How many objects of a kind have been allocated so far.
    uint32_t CountAllocated(uint32_t kind) const;
    const std::vector<lmCheckpointEntry>& GetEntries() const { return entries; }

    // The game root that the root record's reader stores.
    asIScriptObject* rootObject = nullptr;
    // The types the script side found for the declarations that records
    // name, by the declaration's address and checked by its text: a save or
    // load asks for a few declarations thousands of times.
    std::unordered_map<const char*, std::pair<std::string, asITypeInfo*>>& GetDeclarationTypes()
    {
        return declarationTypes;
    }
    // What the script side looked up for this load, under keys of its own
    // (declarations the parser read, the largest class of an engine): each
    // look-up runs, and is paid for (Spend), once per load.
    std::unordered_map<std::string, void*>& GetLookups() { return lookups; }

    static lmCheckpointHooks s_scriptHooks;

private:
    std::vector<std::function<bool()>> referenceChecks;
    std::vector<std::function<bool()>> prioritySteps;
    std::vector<std::function<bool()>> finishingSteps;
    std::map<const void*, std::shared_ptr<void>> attached;
    std::map<const void*, std::vector<void*>> gathered;

    uint32_t IdOf(const void* object);
    // Writes the directory and priority list after the records; their end.
    size_t AppendFront();
    // Writing: the bytes written are the first `length` of data, which has
    // room beyond them, made in large steps (a state is many small fields).
    static constexpr size_t kFirstRoom = 4096;
    void MakeRoom(size_t bytes);
    unsigned char* Grow(size_t bytes)
    {
        if (data.size() - length < bytes)
            MakeRoom(bytes);
        unsigned char* at = data.data() + length;
        length += bytes;
        return at;
    }
    void Append(uint64_t value, unsigned bytes);
    bool ReadBig(uint64_t& value, unsigned bytes);
    template <typename T>
    bool ReadVector(std::vector<T>& values, uint32_t minBytes);
    bool ReadFront(std::map<uint32_t, uint32_t>& directory, std::set<uint32_t>& priority);
    // Each record lies inside the data and is the only one at its offset;
    // then each entry learns where its record ends.
    bool PlaceRecords(uint32_t recordBytes);
    lmCheckpointEntry* Find(uint32_t id);
    // A step of activation that fails: its message on standard output.
    bool Stop(const char* message);
    // The same for a step that fails on an entry: first, unless a refusal
    // was said, a line naming the object and the noted fault, or the step's
    // own reason when nothing was noted.
    bool Fail(const lmCheckpointEntry& entry, const char* message, const char* reason);

    lmEngineFrame* engine = nullptr;
    lmScript* host = nullptr;
    std::map<std::string, asIScriptModule*> moduleCache;
    mutable std::vector<unsigned char> data;  // GetData trims it to length
    size_t length = 0;
    uint32_t position = 0;
    // Reads stop here: the data's end, or the end of the record being read.
    size_t limit = 0;
    // The load's budget (Spend); none outside a load.
    bool loading = false;
    uint64_t budget = 0;
    uint64_t spent = 0;

    // Writing: ids are given in order, so the directory is the offset of
    // each id's record, kNotBegun for ids that have none.
    static constexpr uint32_t kNotBegun = 0xFFFFFFFFu;
    std::vector<uint32_t> directory;
    uint32_t begun = 0;
    std::set<uint32_t> priorityIds;
    std::unordered_map<const void*, uint32_t> objectIds;
    std::unordered_set<const void*> inlineNotes;
    std::vector<std::pair<void*, asITypeInfo*>> saveQueue;
    std::vector<lmRefCounted*> kept;
    std::vector<std::shared_ptr<void>> keptHeld;
    std::unordered_map<const void*, Listing> listings;
    std::unordered_map<const char*, std::pair<std::string, asITypeInfo*>> declarationTypes;
    std::unordered_map<std::string, void*> lookups;
    bool incomplete = false;
    bool refusalSaid = false;
    bool stopped = false;
    std::string faultNote;

    // Reading: the directory's entries in id order, and the id bound of
    // readObject (the largest directory id + 1, or 1).
    std::vector<lmCheckpointEntry> entries;
    uint64_t tableLength = 1;
    lmCheckpointEntry* current = nullptr;
    bool makingPriority = false;
};

// Writes the object's id and queues it under a script type declaration, to
// be written as a record of its own ("lm_entity", "lm_audio_scene", ...).
void WriteQueuedReference(lmCheckpoint& checkpoint, const char* declaration, void* object);
// Its reader: an id (0 gives null) whose object must have been made as that
// script type; false for any other object, as for a failed read.
bool ReadQueuedReference(lmCheckpoint& checkpoint, const char* declaration, void*& object);
