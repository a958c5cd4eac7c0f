#pragma once
// What the save-state records of the plug-in objects share: the "own type"
// reference (the object's id, the object queued as its own class) and typed
// reads of ids. A state comes from outside, so an id is taken only when it
// names an object made as what the slot expects; readers store what they
// read without a reference (the load's first finalizer pass takes them).
#include "plugins/lmPluginCollector.h"

#include <cstddef>
#include <cstdint>

class asIScriptObject;
class lmCheckpoint;
struct lmCheckpointEntry;

// Longest class name or declaration a plug-in record may ask a module about.
constexpr uint32_t kMaxPluginNameBytes = 4096;

// Which engine a script object of a record must belong to.
enum class lmStateEngine { Game, Plugins, Either };

// Writes the object's id and, when there is one, queues it as its own class.
void LmWriteOwnType(lmCheckpoint& checkpoint, asIScriptObject* object);

// An object of a script class of that engine, or null for id 0. A game
// object handed to plug-ins must implement "linked_script_object".
bool LmReadScriptObject(lmCheckpoint& checkpoint, lmStateEngine engine, bool linked, asIScriptObject*& object);

// The entry of an id that names an object made as that plug-in script type,
// or null for id 0.
bool LmReadPluginEntry(lmCheckpoint& checkpoint, lmPluginType type, lmCheckpointEntry*& entry);
// The same test on an entry (null: false).
bool LmIsPluginEntry(const lmCheckpointEntry* entry, lmPluginType type);

// Whether a count of items of at least `bytes` each fits in the bytes left.
bool LmCountFits(lmCheckpoint& checkpoint, uint64_t count, uint32_t bytes);
