#pragma once
// The records of the value types of the script interface: fixed fields,
// big-endian, written from the value's memory and read back into an
// existing value. Their rows are in the type table (lmSaveStateTypeTable.cpp).
#include "script/lmSaveStateTables.h"

// The record callbacks of the value type of a script name, or an empty
// record for a name that is not one of them.
lmSaveStateRecord LmSaveStateValueRecord(const char* name);

// Factory of the value types: the script engine's default value, then the
// unrecorded fields at their defaults.
void* LmSaveStateValueFactory(lmCheckpoint& checkpoint, asITypeInfo* type);
