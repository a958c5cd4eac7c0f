#pragma once
// The save-state tables of one script host: per script type name the record
// callbacks and the factory, and the name-sorted index through which a state
// names registered types and main-module classes by position. Built once per
// host, on its first save or load, by the save-state library
// (lmScript::InitCheckpointTypes); read without a lock afterwards.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class asITypeInfo;
class lmCheckpoint;

struct lmSaveStateRecord {
    // Writes the object's record.
    void (*save)(lmCheckpoint& checkpoint, void* object) = nullptr;
    // Reads it into an existing object; false at the first field that fails.
    bool (*load)(lmCheckpoint& checkpoint, void* object) = nullptr;
    // Value types: puts the fields the record leaves out at their defaults.
    void (*reset)(void* object) = nullptr;
};

// A new, empty object of the type with its creation reference, or null.
using lmSaveStateFactory = void* (*)(lmCheckpoint& checkpoint, asITypeInfo* type);

struct lmSaveStateTypeIndex {
    std::vector<asITypeInfo*> types;                      // ascending by name
    std::unordered_map<const asITypeInfo*, int> positions;
    // Declarations resolved through the script engine's parser, which must
    // not run on two threads at once: guarded, and kept.
    std::mutex parserLock;
    std::map<std::string, asITypeInfo*> declarations;
    // The rows and factories of the main engine's registered types by type,
    // for the look-ups every engine object of a state makes (null: none).
    std::unordered_map<const asITypeInfo*, const lmSaveStateRecord*> rows;
    std::unordered_map<const asITypeInfo*, lmSaveStateFactory> factories;
    // The size of this host's last state, in bytes and objects: the next
    // save makes room for as much at once.
    std::atomic<size_t> lastStateBytes{0};
    std::atomic<size_t> lastStateObjects{0};

    int PositionOf(const asITypeInfo* type) const
    {
        auto found = positions.find(type);
        return found == positions.end() ? -1 : found->second;
    }
    asITypeInfo* TypeAt(unsigned int position) const
    {
        return position < types.size() ? types[position] : nullptr;
    }
};
