#pragma once
// The plug-in engine's declaration of one "api_" method of the game module.
// With N the method name after "api_":
//   - a "ret_" in front of N takes a type part for the result, which is then
//     that type's handle (the game method returns an lm_linked_object@ for a
//     mirrored class or an lm_remote_script_object@ for a plug-in interface);
//     otherwise the result is the game method's result type;
//   - each lm_linked_object@ or lm_remote_script_object@ parameter takes the
//     next type part, as a handle; every other parameter keeps its type;
//     parameters keep "const " and their reference kind (&inout, &out, &in),
//     never names or defaults; methods are never const;
//   - what is left of N is the plug-in's name.
// A type part runs to the first single "_"; "__" stands for one "_" in it.
//
// Refused ("Failed to register"): a type part that names no mirrored class
// (for a linked object) or no plug-in interface (for a remote object), a
// "ret_" on a method that returns neither, a game type the two engines do not
// share (anything but primitives, strings and arrays of those), a name that
// is no identifier.
#include <map>
#include <string>

class asIScriptEngine;
class asIScriptFunction;
class asITypeInfo;

struct lmMirrorDeclaration {
    bool ok = false;
    std::string declaration;
    // "Could not find return type", "Could not find argument type" or
    // "Failed to register" when not ok.
    std::string failure;
};

namespace lmPluginMirror {

// Takes the type part from the front of n; false when no "_" ends it.
bool TakeTypePart(std::string& n, std::string* part);

struct Context {
    asIScriptEngine* plugins = nullptr;
    asITypeInfo* linkedType = nullptr;  // the game's lm_linked_object
    asITypeInfo* remoteType = nullptr;  // the game's lm_remote_script_object
    // Mirrored plug-in types to the game classes they stand for.
    const std::map<asITypeInfo*, asITypeInfo*>* mirrored = nullptr;
};

lmMirrorDeclaration Declare(const Context& context, asIScriptFunction* method);

// Whether a value of this type means the same in both engines.
bool SharedType(asIScriptEngine* engine, int typeId);
// Whether a game value of one type may be handed to a plug-in parameter of
// the other: the same primitive, or strings, or arrays whose elements match
// so (handle marks of the outer type aside).
bool SameValueType(asIScriptEngine* game, int gameTypeId, asIScriptEngine* plugins, int pluginTypeId);
// Whether the text is an identifier that is no keyword of the engine.
bool IsIdentifier(asIScriptEngine* engine, const std::string& name);

} // namespace lmPluginMirror
