/*
 * Hands primitive arguments and results from one script call to another, choosing the setter by
 * type id. Float and double are picked before the widths are looked at, since integers are 4 and 8
 * bytes wide too. A type of width 0 matches no branch, so nothing is set for it.
 */
#include "plugins/lmPluginCalls.h"

#include <angelscript.h>

#include <cstring>

namespace lmPluginCalls {

namespace {

// Copies the bytes out, because the address need not be aligned for T, as a plain dereference
// would require.
template <class T>
T Load(const void* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

void SetArgByWidth(asIScriptContext* ctx, unsigned k, int typeId, const void* at)
{
    if (!at)
        return;
    if (typeId == asTYPEID_FLOAT)
        ctx->SetArgFloat(k, Load<float>(at));
    else if (typeId == asTYPEID_DOUBLE)
        ctx->SetArgDouble(k, Load<double>(at));
    else if (Width(typeId) == 1)
        ctx->SetArgByte(k, Load<asBYTE>(at));
    else if (Width(typeId) == 2)
        ctx->SetArgWord(k, Load<asWORD>(at));
    else if (Width(typeId) == 4)
        ctx->SetArgDWord(k, Load<asDWORD>(at));
    else if (Width(typeId) == 8)
        ctx->SetArgQWord(k, Load<asQWORD>(at));
}

void ReturnByWidth(asIScriptGeneric* gen, asIScriptContext* ctx, int typeId)
{
    if (typeId == asTYPEID_FLOAT)
        gen->SetReturnFloat(ctx->GetReturnFloat());
    else if (typeId == asTYPEID_DOUBLE)
        gen->SetReturnDouble(ctx->GetReturnDouble());
    else if (Width(typeId) == 1)
        gen->SetReturnByte(ctx->GetReturnByte());
    else if (Width(typeId) == 2)
        gen->SetReturnWord(ctx->GetReturnWord());
    else if (Width(typeId) == 4)
        gen->SetReturnDWord(ctx->GetReturnDWord());
    else if (Width(typeId) == 8)
        gen->SetReturnQWord(ctx->GetReturnQWord());
}

bool Compatible(asITypeInfo* type, asITypeInfo* wanted)
{
    // The same class needs no test of its own: DerivesFrom is true for a type and itself.
    return type && wanted && (type->DerivesFrom(wanted) || type->Implements(wanted));
}

} // namespace lmPluginCalls
