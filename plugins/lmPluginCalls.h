#pragma once
// What the two call paths between the engines share: handing a primitive on
// by its width, and whether an object may stand for a class or interface.
#include <cstdint>

class asIScriptContext;
class asIScriptGeneric;
class asITypeInfo;

namespace lmPluginCalls {

// A primitive type id's width in bytes (0 for void and for anything else).
inline int Width(int typeId)
{
    switch (typeId) {
    case 1: case 2: case 6: return 1;
    case 3: case 7: return 2;
    case 4: case 8: case 10: return 4;
    case 5: case 9: case 11: return 8;
    default: return 0;
    }
}

// Sets context argument k from the value at the address, by the type's width.
void SetArgByWidth(asIScriptContext* ctx, unsigned k, int typeId, const void* at);
// Moves the context's result to the call's, with the setter of the type's
// width (the call refuses one that does not fit its own result).
void ReturnByWidth(asIScriptGeneric* gen, asIScriptContext* ctx, int typeId);
// Whether an object of type may be passed as a wanted (the same class, a
// derived class or one implementing it).
bool Compatible(asITypeInfo* type, asITypeInfo* wanted);

} // namespace lmPluginCalls
