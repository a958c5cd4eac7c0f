// Activation of a save state read back into a checkpoint: the directory and
// priority ids at the front, then allocation, inflation and the two finalizer
// passes through the class-wide kind registries.
#include "core/HackCout.h"
#include "core/lmCheckpoint.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

namespace {

struct KindCallables {
    lmCheckpoint::Allocator allocator = nullptr;
    lmCheckpoint::Callback inflator = nullptr;
    lmCheckpoint::Callback finalizerA = nullptr;
    lmCheckpoint::Callback finalizerB = nullptr;
    lmCheckpoint::Discarder discarder = nullptr;
};

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uint32_t, KindCallables>& Registry()
{
    static std::map<uint32_t, KindCallables> kinds;
    return kinds;
}

// A copy taken once per activation: registrations on another thread cannot
// change the callables under a load.
std::map<uint32_t, KindCallables> Snapshot()
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    return Registry();
}

} // namespace

void lmCheckpoint::RegisterObjectType(uint32_t kind, Allocator allocator, Callback inflator)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry()[kind].allocator = allocator;
    Registry()[kind].inflator = inflator;
}

void lmCheckpoint::RegisterTypeFinalizerA(uint32_t kind, Callback finalizer)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry()[kind].finalizerA = finalizer;
}

void lmCheckpoint::RegisterTypeFinalizerB(uint32_t kind, Callback finalizer)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry()[kind].finalizerB = finalizer;
}

void lmCheckpoint::RegisterTypeDiscarder(uint32_t kind, Discarder discarder)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry()[kind].discarder = discarder;
}

void lmCheckpoint::SetAllocatedType(const void* type)
{
    if (current)
        current->type = type;
}

uint32_t lmCheckpoint::CountAllocated(uint32_t kind) const
{
    uint32_t n = 0;
    for (const lmCheckpointEntry& e : entries)
        n += e.object && e.kind == kind;
    return n;
}

bool lmCheckpoint::Refuse(const std::string& line)
{
    // One line for a load: after the first refusal, or once a step has
    // stopped and what was made is being undone, the reasons of the rest
    // follow from it.
    if (!refusalSaid && !stopped)
        lmDbg << (line + "\n");
    refusalSaid = true;
    return false;
}

bool lmCheckpoint::Stop(const char* message)
{
    stopped = true;
    std::cout << message << "\n";
    std::cout.flush();
    return false;
}

bool lmCheckpoint::Fail(const lmCheckpointEntry& entry, const char* message, const char* reason)
{
    if (!refusalSaid) {
        const std::string what = entry.object ? " (" + Describe(entry) + ")" : "";
        Refuse("Save state refused: object " + std::to_string(entry.id) + what + ": " +
               (faultNote.empty() ? std::string(reason) : faultNote));
    }
    return Stop(message);
}

bool lmCheckpoint::Spend(uint64_t bytes, const char* what)
{
    if (!loading)
        return true;
    if (spent <= budget && bytes <= budget - spent) {
        spent += bytes;
        return true;
    }
    // One line for the load: the allocators of the objects after it fail
    // too, and the activation says which step stopped.
    if (spent <= budget) {
        spent = budget + 1;
        Refuse("Save state refused: making its objects would take more than " + std::to_string(budget >> 20) +
               " MiB (" + what + ")");
    }
    return false;
}

bool lmCheckpoint::ReadFront(std::map<uint32_t, uint32_t>& dir, std::set<uint32_t>& priority)
{
    // Counts of 0 or less, taken as signed, mean none; any other count must
    // fit in the bytes left before a single pair is read.
    int32_t count;
    read(count);
    if (count > 0) {
        if (uint64_t(count) * 8 > Remaining())
            return Refuse("Save state refused: its directory is cut short");
        for (int32_t i = 0; i < count; ++i) {
            uint32_t id, offset;
            read(id);
            read(offset);
            if (id == 0)
                return Refuse("Save state refused: its directory names the null object");
            dir[id] = offset;
        }
    }
    if (!read(count))
        return Refuse("Save state refused: its priority list is cut short");
    if (count > 0) {
        if (uint64_t(count) * 4 > Remaining())
            return Refuse("Save state refused: its priority list is cut short");
        for (int32_t i = 0; i < count; ++i) {
            uint32_t id;
            read(id);
            if (!dir.count(id))
                return Refuse("Save state refused: a priority object is not in its directory");
            priority.insert(id);
        }
    }
    return true;
}

bool lmCheckpoint::PlaceRecords(uint32_t recordBytes)
{
    // In order of offset; entries of one offset in id order.
    std::vector<lmCheckpointEntry*> byOffset;
    byOffset.reserve(entries.size());
    for (lmCheckpointEntry& e : entries)
        byOffset.push_back(&e);
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [](const lmCheckpointEntry* a, const lmCheckpointEntry* b) { return a->offset < b->offset; });
    for (size_t i = 0; i < byOffset.size(); ++i) {
        lmCheckpointEntry& e = *byOffset[i];
        // Room for its kind at least.
        if (uint64_t(e.offset) + 4 > recordBytes)
            return Refuse("Save state refused: the record of object " + std::to_string(e.id) +
                          " lies outside its data");
        e.end = recordBytes;
        if (i + 1 < byOffset.size()) {
            const lmCheckpointEntry& next = *byOffset[i + 1];
            if (next.offset == e.offset)
                return Refuse("Save state refused: objects " + std::to_string(e.id) + " and " +
                              std::to_string(next.id) + " share one record");
            e.end = next.offset;
        }
    }
    return true;
}

bool lmCheckpoint::ActivateCheckpoint()
{
    position = 0;
    refusalSaid = false;
    stopped = false;
    if (length < 4)
        return false;
    if (length > kMaxStateBytes)
        return Refuse("Save state refused: it holds more than 2^31 - 1 bytes");

    std::map<uint32_t, uint32_t> dir;
    std::set<uint32_t> priority;
    if (!ReadFront(dir, priority))
        return false;
    objectIds.clear();
    entries.clear();
    entries.reserve(dir.size());
    for (const auto& kv : dir) {
        lmCheckpointEntry e;
        e.id = kv.first;
        e.offset = kv.second;
        entries.push_back(e);
    }
    tableLength = dir.empty() ? 1 : uint64_t(dir.rbegin()->first) + 1;
    const uint64_t base = position;
    if (!PlaceRecords(uint32_t(length - base))) {
        entries.clear();
        return false;
    }
    const std::map<uint32_t, KindCallables> kinds = Snapshot();
    loading = true;
    spent = 0;
    budget = kLoadAllowanceBytes + kLoadBytesPerStateByte * uint64_t(length);
    // Whatever way the load ends, reads reach the data's end again and
    // nothing is charged.
    struct EndOfLoad {
        lmCheckpoint& c;
        ~EndOfLoad()
        {
            c.limit = c.length;
            c.loading = false;
        }
    } endOfLoad{*this};

    // Places the read position behind the kind of an entry, with reads
    // bounded by its record; false when the kind cannot be read there.
    auto seek = [&](lmCheckpointEntry& e, uint32_t& kind) {
        limit = size_t(base + e.end);
        position = uint32_t(base + e.offset);
        faultNote.clear();
        return read(kind);
    };
    auto callables = [&](uint32_t kind) -> const KindCallables* {
        auto found = kinds.find(kind);
        return found == kinds.end() ? nullptr : &found->second;
    };

    bool ok = true;
    auto allocate = [&](lmCheckpointEntry& e, const char* nullMessage) {
        uint32_t kind;
        if (!seek(e, kind))
            return Fail(e, "failed to read type", "its record holds no kind");
        const KindCallables* k = callables(kind);
        if (!k || !k->allocator) {
            NoteFault("its kind " + std::to_string(kind) + " is no kind of object this game makes");
            return Fail(e, "no allocator for type", "");
        }
        e.kind = kind;
        current = &e;
        e.object = k->allocator(*this);
        current = nullptr;
        return e.object ? true : Fail(e, nullMessage, "its record names what cannot be made from a state");
    };
    makingPriority = true;
    for (lmCheckpointEntry& e : entries)
        if (ok && priority.count(e.id))
            ok = allocate(e, "failed to allocate priority object");
    makingPriority = false;
    // Indexed: a step may add another.
    for (size_t i = 0; ok && i < prioritySteps.size(); ++i) {
        faultNote.clear();
        if (prioritySteps[i]())
            continue;
        if (!refusalSaid)
            Refuse("Save state refused: its priority objects cannot be made together");
        ok = Stop("failed to allocate priority object");
    }
    for (lmCheckpointEntry& e : entries)
        if (ok && !priority.count(e.id))
            ok = allocate(e, "failed to allocate object");

    for (lmCheckpointEntry& e : entries) {
        if (!ok)
            break;
        uint32_t kind;
        if (!seek(e, kind) || kind != e.kind) {
            ok = Fail(e, "failed to read type id", "its record holds no kind");
            break;
        }
        const KindCallables* k = callables(kind);
        if (!k || !k->inflator) {
            ok = Fail(e, "no inflator for type id", "its kind has no reader");
            break;
        }
        current = &e;
        e.inflated = k->inflator(e.object, *this);
        current = nullptr;
        if (!e.inflated)
            ok = Fail(e, "inflation of object failed", "its record holds a value that it cannot take");
    }

    // The finalizer passes; after a failure they run quietly on every object
    // made so far that has not been through them, so that each takes what
    // it holds and then drops its creation reference.
    auto finalize = [&](bool first, bool report) {
        for (lmCheckpointEntry& e : entries) {
            bool& done = first ? e.finalizedA : e.finalizedB;
            if (!e.object || done)
                continue;
            uint32_t kind;
            if (!seek(e, kind) || kind != e.kind) {
                if (report)
                    return Fail(e, "failed to read type id", "its record holds no kind");
                continue;
            }
            const KindCallables* k = callables(kind);
            const Callback f = k ? (first ? k->finalizerA : k->finalizerB) : nullptr;
            current = &e;
            done = !f || f(e.object, *this);
            current = nullptr;
            if (!done && report)
                return Fail(e, "finlization failed", "it does not agree with the objects it names");
        }
        return true;
    };
    if (ok)
        ok = finalize(true, true);
    for (size_t i = 0; ok && i < referenceChecks.size(); ++i) {
        if (referenceChecks[i]())
            continue;
        if (!refusalSaid)
            Refuse("Save state refused: its objects do not hold one another as they say");
        ok = Stop("finlization failed");
    }
    for (size_t i = 0; ok && i < finishingSteps.size(); ++i) {
        if (finishingSteps[i]())
            continue;
        if (!refusalSaid)
            Refuse("Save state refused: its objects cannot be finished");
        ok = Stop("finlization failed");
    }
    if (ok)
        ok = finalize(false, true);
    if (ok)
        return true;

    finalize(true, false);
    finalize(false, false);
    for (lmCheckpointEntry& e : entries) {
        if (!e.object)
            continue;
        const KindCallables* k = callables(e.kind);
        current = &e;
        if (k && k->discarder)
            k->discarder(e.object, *this);
        current = nullptr;
        e.object = nullptr;
    }
    return false;
}
