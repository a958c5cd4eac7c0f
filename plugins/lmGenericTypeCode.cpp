/*
 * Sorts script type ids into the small codes that generic values check before access, and compares
 * recorded ids with present ones by kind.
 */
#include "plugins/lmGenericTypeCode.h"

#include <angelscript.h>

#include <cstring>

int32_t LmGenericTypeCode(asIScriptEngine* engine, int typeId)
{
    // The primitives first, then by the type's info, in this order.
    switch (typeId) {
    case asTYPEID_BOOL:
        return 1;
    case asTYPEID_INT8:
    case asTYPEID_UINT8:
        return 2;
    case asTYPEID_INT16:
    case asTYPEID_UINT16:
        return 3;
    case asTYPEID_INT32:
    case asTYPEID_UINT32:
        return 4;
    case asTYPEID_INT64:
    case asTYPEID_UINT64:
        return 5;
    case asTYPEID_FLOAT:
        return 6;
    default:
        break;
    }
    // Of the ids up to double, only void and double itself get this far, and neither has a code.
    if (typeId <= asTYPEID_DOUBLE || !engine)
        return 0;
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    const char* name = type ? type->GetName() : nullptr;
    // Handles are tested first because a handle to a script object carries the script object bit
    // too and would otherwise come out as 9.
    if (typeId & asTYPEID_OBJHANDLE) {
        if (typeId & asTYPEID_SCRIPTOBJECT)
            return 12;
        return name && std::strcmp(name, "array") == 0 ? 11 : 0;
    }
    if (!type)
        return 0;
    if (type->GetFlags() & asOBJ_ENUM)
        return 4;
    if (typeId & asTYPEID_SCRIPTOBJECT)
        return 9;
    if (!name)
        return 0;
    if (std::strcmp(name, "string") == 0)
        return 7;
    if (std::strcmp(name, "array") == 0)
        return 8;
    if (std::strcmp(name, "vec2") == 0)
        return 10;
    return 0;
}

bool LmSameKindOfTypeId(int recorded, int found)
{
    if (recorded <= asTYPEID_DOUBLE || found <= asTYPEID_DOUBLE)
        return recorded == found;
    // Dropping the sequence number leaves the flag bits: two script classes match whatever their
    // numbers, but a class and a handle to it don't.
    return (recorded & ~asTYPEID_MASK_SEQNBR) == (found & ~asTYPEID_MASK_SEQNBR);
}
