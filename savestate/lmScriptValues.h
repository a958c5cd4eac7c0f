#pragma once
// Script values in save states: every script-visible value a state holds is
// a record of kind 1, its type named by a descriptor and its contents by
// category (script class, function, array, dictionary, string, or the
// record of its row in the type tables). References are object ids; what
// they point at is queued on the checkpoint and becomes a record of its own.
//
// Descriptors: bool main engine; main engine: bool by declaration, then the
// i32 position in the host's type index or the declaration; plug-in engine:
// the owning module's name and the declaration.
//
// Reading never trusts the state: a slot takes only an object made as what it
// expects (a handle's class or a subclass, an array's element type, a value
// of its own type), a value fills one slot only, a by-value slot is never
// left empty, and inline dictionary objects are script classes, strings and
// the tables' value types only.
#include <string>

class asIScriptEngine;
class asITypeInfo;
class lmCheckpoint;

// Writes one value: a record of its own without a holder (once per object),
// or its contents inline inside the holder's record.
void SaveScriptValue(lmCheckpoint& checkpoint, void* object, asITypeInfo* type, void* holder);
void WriteTypeDescriptor(lmCheckpoint& checkpoint, asITypeInfo* type);
// The type a descriptor names, or null.
asITypeInfo* ReadTypeDescriptor(lmCheckpoint& checkpoint);
// Primitives by the script engine's type ids 0 to 11 (double as 8 bytes).
void WritePrimitiveByTypeId(lmCheckpoint& checkpoint, int typeId, const void* value);
bool ReadPrimitiveByTypeId(lmCheckpoint& checkpoint, int typeId, void* value);

// The callables of kind 1.
void* CreateScriptValueObject(lmCheckpoint& checkpoint);
bool LoadScriptValueObject(void* object, lmCheckpoint& checkpoint);
bool LoadScriptValue(void* object, lmCheckpoint& checkpoint, asITypeInfo* type);
bool FinalizeAddReferences(void* object, lmCheckpoint& checkpoint);
bool FinalizeReleaseCreationReference(void* object, lmCheckpoint& checkpoint);

// Reports a type that a save cannot write so that it loads again (once per
// save, on the debug stream) and marks the save incomplete.
void LmSaveStateUnhandled(lmCheckpoint& checkpoint, const std::string& name);

struct lmSaveStatePlugins {
    // The engine of plug-ins, when they run (LmInstallSaveStates); values
    // of its types are written under its descriptor form and read back only
    // through it. Without it such descriptors name no type.
    static asIScriptEngine* (*s_engine)();
};
