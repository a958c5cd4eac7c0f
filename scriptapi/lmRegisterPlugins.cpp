/*
 * Publishes the objects through which one script loads another and works with its types, objects
 * and variables. A script builds lm_script_api from a linked_script_object, asks it for a remote
 * type, and from that type gets instances and linked functions; an instance runs such a function
 * through its invoke methods. Variables come back as lm_generic_struct, whose values lead on to
 * nested arrays and structs. Registration runs in two passes, first the types with their
 * collection behaviours, then the members, because the members refer to each other's types.
 */
#include "scriptapi/lmRegisterPlugins.h"

#include "plugins/lmGenericArray.h"
#include "plugins/lmGenericStruct.h"
#include "plugins/lmGenericValue.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmLinkedObject.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmRemoteScriptType.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"
#include "scriptapi/lmLockedCall.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterRenderingGeneric.h"
#include "scriptapi/lmRegisterRenderingNames.h"

#include <angelscript.h>

// These strings are the names that LmRegisterPluginObjects declares and that the declarations
// below spell, so a renamed type has to change in all three places together.
LM_SCRIPT_REF_NAME(lmScriptApi, "lm_script_api")
LM_SCRIPT_REF_NAME(lmLinkedObject, "lm_linked_object")
LM_SCRIPT_REF_NAME(lmLinkedFunction, "lm_linked_function")
LM_SCRIPT_REF_NAME(lmRemoteScriptType, "lm_remote_script_type")
LM_SCRIPT_REF_NAME(lmRemoteScriptObject, "lm_remote_script_object")
LM_SCRIPT_REF_NAME(lmGenericValue, "lm_generic_value")
LM_SCRIPT_REF_NAME(lmGenericArray, "lm_generic_array")
LM_SCRIPT_REF_NAME(lmGenericStruct, "lm_generic_struct")

namespace {

void RegisterApi(asIScriptEngine* e)
{
    using A = lmScriptApi;
    const char* t = "lm_script_api";
    // The + asks the engine to release the argument handle itself once the call is over. The
    // returned handle has no +, so the factory must hand over an object that already carries a
    // reference for the script.
    LM_REG_FACTORY(e, t, "lm_script_api@ f(linked_script_object@+)", lmScript::lmScriptApi_Factory);
    LM_REG_METHOD(e, t, "lm_remote_script_type@ find_remote_type(const string& in)", A, &A::FindRemoteType);
    LM_REG_METHOD(e, t, "bool load_script(const string &in, bool)", A, &A::LoadScript);
    LM_REG_METHOD(e, t, "string get_byte_code()", A, &A::GetByteCode);
    LM_REG_METHOD(e, t, "void add_creatable_type(const string& in)", A, &A::AddCreatableType);
    LM_REG_METHOD(e, t, "entity_base@ create_entity_object(const string& in)", A, &A::CreateEntityObject);
    LM_REG_METHOD(e, t, "void unload_remote_objects()", A, &A::UnloadRemoteObjects);
    // The check cannot spell a template instance; the natives take the array.
    e->RegisterObjectMethod(t, "void find_trigger_types(array<string>&)", asMETHOD(A, FindTriggerTypes),
                            asCALL_THISCALL);
    // Registered directly with the engine, so nothing compares this string with the C++ signature
    // at compile time; a changed parameter must be mirrored here by hand. The & without in or out
    // hands the native the script's own array instead of a copy.
    e->RegisterObjectMethod(t, "void find_enemy_types(array<string>&)", asMETHOD(A, FindEnemyTypes),
                            asCALL_THISCALL);
    LM_REG_METHOD(e, t, "bool has_embed_value(const string& in)", A, &A::HasEmbedValue);
    LM_REG_METHOD(e, t, "string get_embed_value(const string& in)", A, &A::GetEmbedValue);
    LM_REG_METHOD(e, t, "bool load_embed(const string& in, const string& in)", A, &A::LoadEmbed);
    // Workers may load embedded streams and sprites: under the script mutex.
    LM_REG_LOCKED_METHOD_N(e, t, "void load_embed_stream(const string &in, const string &in, uint)", A,
                         &A::LoadEmbedStream);
    // lm_sprite_builder is declared in LmRegisterRenderingSprites, which must have run by now, or
    // the engine rejects this declaration for an unknown type.
    LM_REG_LOCKED_METHOD_N(e, t,
                           "void add_embed_sprite(lm_sprite_builder@+, int, int, const string& in, const string& in)",
                         A, &A::AddEmbedSprite);
}

void RegisterLinked(asIScriptEngine* e)
{
    LM_REG_FACTORY(e, "lm_linked_object", "lm_linked_object@ f(linked_script_object@+)",
                   lmScript::lmLinkedObject_Factory);
    LM_REG_METHOD(e, "lm_linked_object", "linked_script_object@ get_object()", lmLinkedObject,
                  &lmLinkedObject::LinkedObjectRef);
    // lm_linked_function gets no factory, so a script cannot create one; it receives one from
    // find_method of lm_remote_script_type and passes it to an invoke method.
    LM_REG_METHOD(e, "lm_linked_function", "string get_metadata()", lmLinkedFunction, &lmLinkedFunction::GetMetadata);
}

void RegisterRemoteType(asIScriptEngine* e)
{
    using T = lmRemoteScriptType;
    const char* t = "lm_remote_script_type";
    // This type has no factory either: a script reaches it through find_remote_type, get_type,
    // get_var_type or get_sub_type.
    LM_REG_METHOD(e, t, "lm_remote_script_object@ instantiate()", T, &T::Instantiate);
    LM_REG_METHOD(e, t, "lm_linked_function@ find_method(const string& in)", T, &T::FindMethod);
    LM_REG_METHOD(e, t, "string get_name()", T, &T::GetName);
    LM_REG_METHOD(e, t, "string get_metadata()", T, &T::GetMetadata);
    LM_REG_METHOD(e, t, "string get_var_metadata(const string& in)", T, &T::GetVarMetadata);
    LM_REG_METHOD(e, t, "uint num_vars()", T, &T::NumVars);
    // The index parameters are unsigned, so a script that passes -1 sends 4294967295 and not a
    // negative number.
    LM_REG_METHOD(e, t, "string get_var_name(uint)", T, &T::GetVarName);
    LM_REG_METHOD(e, t, "int get_var_type_id(uint)", T, &T::GetVarTypeId);
    LM_REG_METHOD(e, t, "lm_remote_script_type@ get_var_type(uint)", T, &T::GetVarType);
    LM_REG_METHOD(e, t, "lm_remote_script_type@ get_sub_type()", T, &T::GetSubType);
    LM_REG_METHOD(e, t, "bool implements(const string& in)", T, &T::Implements);
}

void RegisterRemoteObject(asIScriptEngine* e)
{
    using O = lmRemoteScriptObject;
    const char* t = "lm_remote_script_object";
    LM_REG_METHOD(e, t, "bool valid()", O, &O::Valid);
    // One generic native takes every invoke method: its arguments are of any type.
    static const char* const results[3][2] = {{"void", "v"}, {"int", "i"}, {"bool", "z"}};
    // Registers 21 methods, three result types times zero to six extra arguments. The name carries
    // both: the letter stands for the result and the digit for the count, so n = 2 in the second
    // round gives "int invoke_method_i2(lm_linked_function@+, ?&in, ?&in)". Since they share one
    // native, that native has to learn the argument count and result type from the
    // asIScriptGeneric it is given.
    for (const auto& result : results) {
        std::string params = "lm_linked_function@+";
        for (int n = 0; n <= 6; ++n) {
            const std::string decl =
                std::string(result[0]) + " invoke_method_" + result[1] + std::to_string(n) + "(" + params + ")";
            e->RegisterObjectMethod(t, decl.c_str(), asFUNCTION(O::StaticInvokeApiMethod), asCALL_GENERIC);
            // Appended after the registration, so that the method numbered n has exactly n
            // arguments behind the function handle; moved above it, invoke_method_v0 would already
            // take one.
            params += ", ?&in";
        }
    }
    LM_REG_METHOD(e, t, "lm_remote_script_type@ get_type()", O, &O::GetType);
    LM_REG_METHOD(e, t, "lm_generic_struct@ get_vars()", O, &O::GetVars);
    LM_REG_METHOD(e, t, "lm_script_api@ get_api()", O, &O::GetApi);
}

void RegisterGenericViews(asIScriptEngine* e)
{
    // Two script overloads lead to the same native name; the script compiler picks one by the type
    // of the handle passed.
    LM_REG_FACTORY(e, "lm_generic_struct", "lm_generic_struct@ f(entity_base@+, bool)", lmScript::lmGenericStruct_Factory);
    LM_REG_FACTORY(e, "lm_generic_struct", "lm_generic_struct@ f(serializable@+, bool)",
                   lmScript::lmGenericStruct_Factory);

    using V = lmGenericValue;
    const char* v = "lm_generic_value";
    // The width in each declaration must equal that of the native's parameter or result, because
    // the engine moves values by their declared type.
    LM_REG_METHOD(e, v, "int get_type_id()", V, &V::GetTypeId);
    LM_REG_METHOD(e, v, "bool get_bool()", V, &V::GetBool);
    LM_REG_METHOD(e, v, "void set_bool(bool)", V, &V::SetBool);
    LM_REG_METHOD(e, v, "int8 get_int8()", V, &V::GetInt8);
    LM_REG_METHOD(e, v, "void set_int8(int8)", V, &V::SetInt8);
    LM_REG_METHOD(e, v, "int16 get_int16()", V, &V::GetInt16);
    LM_REG_METHOD(e, v, "void set_int16(int16)", V, &V::SetInt16);
    LM_REG_METHOD(e, v, "int32 get_int32()", V, &V::GetInt32);
    LM_REG_METHOD(e, v, "void set_int32(int32)", V, &V::SetInt32);
    LM_REG_METHOD(e, v, "int64 get_int64()", V, &V::GetInt64);
    LM_REG_METHOD(e, v, "void set_int64(int64)", V, &V::SetInt64);
    LM_REG_METHOD(e, v, "float get_float()", V, &V::GetFloat);
    LM_REG_METHOD(e, v, "void set_float(float)", V, &V::SetFloat);
    LM_REG_METHOD(e, v, "string get_string()", V, &V::GetString);
    LM_REG_METHOD(e, v, "void set_string(const string& in)", V, &V::SetString);
    LM_REG_METHOD(e, v, "vec2 get_vec2()", V, &V::GetVec2);
    LM_REG_METHOD(e, v, "void set_vec2(const vec2& in)", V, &V::SetVec2);
    // Containers and values lead to each other, so a script walks nested data step by step:
    // get_value("a") on a struct gives a value, get_array() on that an array, get_value(0) on that
    // a value again, and get_int32() the number.
    LM_REG_METHOD(e, v, "lm_generic_array@ dereference_array()", V, &V::DereferenceArray);
    LM_REG_METHOD(e, v, "lm_generic_struct@ dereference_struct()", V, &V::DereferenceStruct);
    LM_REG_METHOD(e, v, "lm_generic_array@ get_array()", V, &V::GetArray);
    LM_REG_METHOD(e, v, "lm_generic_struct@ get_struct()", V, &V::GetStruct);
    LM_REG_METHOD(e, v, "lm_remote_script_object@ get_remote_object(lm_script_api@+)", V, &V::GetRemoteObject);

    using A = lmGenericArray;
    const char* a = "lm_generic_array";
    LM_REG_METHOD(e, a, "uint32 get_size()", A, &A::GetSize);
    LM_REG_METHOD(e, a, "void resize(uint32)", A, &A::Resize);
    LM_REG_METHOD(e, a, "int get_element_type()", A, &A::GetElementType);
    LM_REG_METHOD(e, a, "int get_base_element_type()", A, &A::GetBaseElementType);
    LM_REG_METHOD(e, a, "lm_generic_value@ get_value(uint32)", A, &A::GetValue);
    // The member is named through lmGenericContainer, the base that supplies Unload for
    // lm_generic_struct below as well.
    LM_REG_METHOD(e, a, "void unload()", A, &lmGenericContainer::Unload);

    using S = lmGenericStruct;
    const char* s = "lm_generic_struct";
    LM_REG_METHOD(e, s, "lm_generic_value@ get_value(uint)", S, &S::GetValue);
    // Scripts see one overloaded get_value, while the natives have separate names, so no cast is
    // needed to choose between them.
    LM_REG_METHOD(e, s, "lm_generic_value@ get_value(const string& in)", S, &S::GetValueByName);
    LM_REG_METHOD(e, s, "uint32 num_properties()", S, &S::GetNumProperties);
    LM_REG_METHOD(e, s, "string get_type_name()", S, &S::GetTypeName);
    LM_REG_METHOD(e, s, "string get_property_name(uint32)", S, &S::GetPropertyName);
    LM_REG_METHOD(e, s, "void unload()", S, &lmGenericContainer::Unload);
}

} // namespace

void LmRegisterPluginObjects(asIScriptEngine* e)
{
    // All eight are declared before any member, since their members name
    // each other.
    for (const char* type : {"lm_script_api", "lm_linked_object", "lm_linked_function", "lm_remote_script_type",
                             "lm_remote_script_object", "lm_generic_value", "lm_generic_array",
                             "lm_generic_struct"}) {
        // With asOBJ_GC the engine expects the garbage collection behaviours besides the counting
        // ones, and it rejects the configuration if one is missing. The pair of calls therefore
        // belongs together for a newly added type too.
        e->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_GC);
        lmScript::RegisterGCBehaviors(e, type);
    }
    // From here on the eight types can be named in any order. The members also use string, array,
    // vec2, entity_base, serializable and linked_script_object, which have to be registered
    // beforehand.
    RegisterApi(e);
    RegisterLinked(e);
    RegisterRemoteType(e);
    RegisterRemoteObject(e);
    RegisterGenericViews(e);
}
