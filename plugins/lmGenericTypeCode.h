#pragma once
// The generic value type code of a script type id, as the game sees member
// and element types: 0 unsupported, 1 bool, 2 int8/uint8, 3 int16/uint16,
// 4 int32/uint32/enum, 5 int64/uint64, 6 float, 7 string, 8 array, 9 script
// object, 10 vec2, 11 handle to an array, 12 handle to a script object.
// Double, other registered types and function handles are 0.
#include <cstdint>

class asIScriptEngine;

int32_t LmGenericTypeCode(asIScriptEngine* engine, int typeId);

// Whether a recorded type id and one found now name the same kind of type:
// the same primitive, or objects alike in being handles, script classes or
// templates. Object ids are numbered per process and per module, so a state
// written elsewhere cannot name the very type.
bool LmSameKindOfTypeId(int recorded, int found);
