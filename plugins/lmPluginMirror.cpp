/*
 * Turns a game method into the declaration of its mirror in the plug-in engine, or into a reason
 * for refusing it. Declare takes type parts off the front of the method's name for its linked and
 * remote handles, return first and then parameters in order, and what remains is the mirror's
 * name. Other types have to pass SharedType. SameValueType compares two type ids by structure,
 * since each engine numbers its own strings and arrays.
 */
#include "plugins/lmPluginMirror.h"

#include <angelscript.h>

#include <cstring>

namespace lmPluginMirror {

// Cuts the first type name off n. A single underscore ends it and a doubled one stands for an
// underscore within it: "My__Type_Run" gives the part "My_Type" and leaves "Run". On failure both
// strings stay as they were.
bool TakeTypePart(std::string& n, std::string* part)
{
    size_t p = n.find('_');
    if (p == std::string::npos)
        return false;
    std::string out = n.substr(0, p);
    while (p + 1 < n.size() && n[p + 1] == '_') {
        const size_t q = n.find('_', p + 2);
        if (q == std::string::npos)
            return false;
        out += n.substr(p + 1, q - (p + 1));
        p = q;
    }
    n = n.substr(p + 1);
    *part = out;
    return true;
}

bool SharedType(asIScriptEngine* engine, int typeId)
{
    // These are void and the built-in primitives, whose ids are the same in every engine.
    if (typeId >= 0 && typeId <= asTYPEID_DOUBLE)
        return true;
    if (typeId < 0 || (typeId & asTYPEID_SCRIPTOBJECT))
        return false;
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    if (!type || (type->GetFlags() & (asOBJ_SCRIPT_OBJECT | asOBJ_ENUM | asOBJ_FUNCDEF | asOBJ_TYPEDEF)))
        return false;
    const char* name = type->GetName();
    if (std::strcmp(name, "string") == 0)
        return !(typeId & asTYPEID_OBJHANDLE);
    // The element type decides, at any depth: an array of string passes, an array of string
    // handles does not. A handle to the array itself is accepted, unlike one to a string.
    if (std::strcmp(name, "array") == 0)
        return SharedType(engine, type->GetSubTypeId());
    return false;
}

namespace {

bool SameInner(asIScriptEngine* ge, int g, asIScriptEngine* pe, int p, bool outer)
{
    // A primitive matches only its own id; two equal negative ids are error codes, not a match.
    if (g <= asTYPEID_DOUBLE || p <= asTYPEID_DOUBLE)
        return g == p && g >= 0;
    const int handleBits = asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST;
    // Handles are ignored at the outermost level only: string and string@ match, but array<string>
    // and array<string@> do not, as their elements are stored differently.
    if (!outer && (g & handleBits) != (p & handleBits))
        return false;
    if ((g & asTYPEID_SCRIPTOBJECT) || (p & asTYPEID_SCRIPTOBJECT))
        return false;
    asITypeInfo* gt = ge->GetTypeInfoById(g);
    asITypeInfo* pt = pe->GetTypeInfoById(p);
    if (!gt || !pt || std::strcmp(gt->GetName(), pt->GetName()) != 0)
        return false;
    if (std::strcmp(gt->GetName(), "string") == 0)
        return true;
    if (std::strcmp(gt->GetName(), "array") == 0)
        return SameInner(ge, gt->GetSubTypeId(), pe, pt->GetSubTypeId(), false);
    return false;
}

} // namespace

bool SameValueType(asIScriptEngine* game, int gameTypeId, asIScriptEngine* plugins, int pluginTypeId)
{
    return SameInner(game, gameTypeId, plugins, pluginTypeId, true);
}

bool IsIdentifier(asIScriptEngine* engine, const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    asUINT length = 0;
    // ParseToken reads just the first token, so its length is compared as well: "Run now" yields
    // "Run", 3 of 7 characters, and is refused. A reserved word is no identifier token either.
    return engine->ParseToken(name.c_str(), name.size(), &length) == asTC_IDENTIFIER && length == name.size();
}

namespace {

bool IsHandleTo(asIScriptEngine* game, int typeId, asITypeInfo* type)
{
    // A class and its handle lead to the same type info, so the handle bit is tested separately.
    return type && (typeId & asTYPEID_OBJHANDLE) && game->GetTypeInfoById(typeId) == type;
}

// The plug-in type a type part names, when it suits a linked object (a
// mirrored class) or a remote object (a plug-in interface).
bool PartFits(const Context& c, const std::string& part, bool linked)
{
    asITypeInfo* t = c.plugins->GetTypeInfoByName(part.c_str());
    if (!t)
        return false;
    if (linked)
        return c.mirrored && c.mirrored->count(t);
    return (t->GetFlags() & asOBJ_SCRIPT_OBJECT) != 0;
}

lmMirrorDeclaration Fail(const char* why)
{
    lmMirrorDeclaration d;
    d.failure = why;
    return d;
}

} // namespace

lmMirrorDeclaration Declare(const Context& c, asIScriptFunction* method)
{
    asIScriptEngine* game = method->GetEngine();
    // The name must have at least four characters, or substr throws. If "ret_Foo_Bar_Run" remains,
    // with a linked return and one linked parameter passed by plain handle, the result is "Foo@
    // Run(Bar@)".
    std::string n = std::string(method->GetName()).substr(4);
    std::string result;
    asDWORD returnFlags = 0;
    const int returnId = method->GetReturnTypeId(&returnFlags);
    // A name that goes on this way must return a linked or remote handle; with any other return
    // type the method is refused.
    if (n.compare(0, 4, "ret_") == 0) {
        n = n.substr(4);
        std::string part;
        if (!TakeTypePart(n, &part))
            return Fail("Could not find return type");
        const bool linked = IsHandleTo(game, returnId, c.linkedType);
        const bool remote = IsHandleTo(game, returnId, c.remoteType);
        if ((!linked && !remote) || !PartFits(c, part, linked))
            return Fail("Failed to register");
        result = part + "@";
    } else {
        if (!SharedType(game, returnId))
            return Fail("Failed to register");
        result = game->GetTypeDeclaration(returnId, false);
    }

    std::string params;
    for (asUINT i = 0; i < method->GetParamCount(); ++i) {
        int typeId = 0;
        asDWORD flags = 0;
        method->GetParam(i, &typeId, &flags);
        std::string param = (flags & asTM_CONST) ? "const " : "";
        const bool linked = IsHandleTo(game, typeId, c.linkedType);
        const bool remote = IsHandleTo(game, typeId, c.remoteType);
        if (linked || remote) {
            std::string part;
            if (!TakeTypePart(n, &part))
                return Fail("Could not find argument type");
            if (!PartFits(c, part, linked))
                return Fail("Failed to register");
            param += part + "@";
        } else {
            if (!SharedType(game, typeId))
                return Fail("Failed to register");
            param += game->GetTypeDeclaration(typeId, false);
        }
        // The inout flag is the in and out bits together, so it is tested first and whole;
        // otherwise such a parameter would be declared as &out.
        if ((flags & asTM_INOUTREF) == asTM_INOUTREF)
            param += " &inout";
        else if (flags & asTM_OUTREF)
            param += " &out";
        else if (flags & asTM_INREF)
            param += " &in";
        params += (i ? ", " : "") + param;
    }
    // Checked once all type parts are off, so a name they use up entirely, such as "Foo_" with one
    // linked parameter, fails here as empty.
    if (!IsIdentifier(c.plugins, n))
        return Fail("Failed to register");
    lmMirrorDeclaration d;
    d.ok = true;
    d.declaration = result + " " + n + "(" + params + ")";
    return d;
}

} // namespace lmPluginMirror
