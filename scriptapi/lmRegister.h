#pragma once
// The registration helpers every area of the script interface uses. Each
// macro checks the native against its declaration at compile time
// (lmRegisterCheck.h) and then registers it with the calling convention the
// macro names, so a native of the wrong shape never builds.
#include "scriptapi/lmRegisterCheck.h"

#include <angelscript.h>
#include <autowrapper/aswrappedcall.h>

#include <cstddef>
#include <type_traits>

class asIScriptObject;
class lmCamera;
class lmHeapTracker;
class lmMatrix2x2;
class lmTime;
class lmTransform;
class lmVector2;
class lmVector3;
template <typename T>
class lmRectangle;
struct tm;

LM_SCRIPT_VALUE_NAME(lmVector2, "vec2")
LM_SCRIPT_VALUE_NAME(lmVector3, "vec3")
LM_SCRIPT_VALUE_NAME(lmMatrix2x2, "matrix2x2")
LM_SCRIPT_VALUE_NAME(lmTransform, "lm_transform")
LM_SCRIPT_VALUE_NAME(lmRectangle<float>, "lm_rectangle")
LM_SCRIPT_VALUE_NAME(lmCamera, "camera")
LM_SCRIPT_VALUE_NAME(lmTime, "lm_time")
LM_SCRIPT_VALUE_NAME(tm, "timedate")
LM_SCRIPT_REF_NAME(lmHeapTracker, "lm_heap_tracker")
// Script objects reach natives as handles of one of the interfaces.
LM_SCRIPT_REF_NAME(asIScriptObject, "entity_base", "serializable", "level_persist_base",
                   "stats_persist_base", "config_persist_base", "fog_presets_base",
                   "linked_script_object")

namespace lmReg {

// The class a method pointer belongs to must be the bound class or one of its bases.
template <class F, class Bound>
constexpr bool MethodOf()
{
    using C = typename Fn<F>::Class;
    return !std::is_void<C>::value && std::is_base_of<C, Bound>::value;
}

// The first parameter of an object-first native must point to the bound class.
template <class F>
struct FirstParam;
template <class R, class A0, class... A>
struct FirstParam<R (*)(A0, A...)> {
    using type = A0;
};

} // namespace lmReg

#define LM_REG_FAIL_TEXT(decl) "native does not match its script declaration: " decl

// Global function, asCALL_CDECL.
#define LM_REG_GLOBAL(e, decl, fn)                                                             \
    do {                                                                                       \
        using lmF_ = std::decay_t<decltype(fn)>;                                              \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterGlobalFunction(decl, asFUNCTION(fn), asCALL_CDECL);                       \
    } while (0)

// Global function through the generic-call wrapper (by-value structures).
#define LM_REG_GLOBAL_GENERIC(e, decl, fn)                                                     \
    do {                                                                                       \
        using lmF_ = std::decay_t<decltype(fn)>;                                              \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterGlobalFunction(decl, asFUNCTION((::gw::Wrapper<lmF_>::template f<fn>)),  \
                                    asCALL_GENERIC);                                           \
    } while (0)

// Method bound to a member function of the class (or a base), asCALL_THISCALL.
#define LM_REG_METHOD(e, type, decl, Class, fn)                                                \
    do {                                                                                       \
        using lmF_ = decltype(fn);                                                             \
        static_assert(::lmReg::MethodOf<lmF_, Class>(), "not a method of " #Class ": " decl);  \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectMethod(type, decl, asSMethodPtr<sizeof(void (Class::*)())>::Convert(fn), \
                                  asCALL_THISCALL);                                            \
    } while (0)

// Method bound to a member function through the generic-call wrapper.
#define LM_REG_METHOD_GENERIC(e, type, decl, Class, fn)                                        \
    do {                                                                                       \
        using lmF_ = decltype(fn);                                                             \
        static_assert(::lmReg::MethodOf<lmF_, Class>(), "not a method of " #Class ": " decl);  \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectMethod(type, decl, asFUNCTION((::gw::Wrapper<lmF_>::template f<fn>)), \
                                  asCALL_GENERIC);                                             \
    } while (0)

// Method bound to a free function taking the object first, asCALL_CDECL_OBJFIRST.
#define LM_REG_METHOD_OBJFIRST(e, objectType, decl, Class, fn)                                 \
    do {                                                                                       \
        using lmF_ = std::decay_t<decltype(fn)>;                                              \
        static_assert(std::is_same<typename ::lmReg::FirstParam<lmF_>::type, Class*>::value,   \
                      "the object parameter must be " #Class "*: " decl);                      \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kObjFirst), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectMethod(objectType, decl, asFUNCTION(fn), asCALL_CDECL_OBJFIRST);     \
    } while (0)

// Value-type constructor, asCALL_CDECL_OBJLAST (the memory comes last).
#define LM_REG_CONSTRUCTOR(e, type, decl, fn)                                                  \
    do {                                                                                       \
        using lmF_ = std::decay_t<decltype(fn)>;                                              \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kObjLast), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, decl, asFUNCTION(fn),           \
                                     asCALL_CDECL_OBJLAST);                                    \
    } while (0)

// Reference-type factory, asCALL_CDECL; the result holds one reference.
#define LM_REG_FACTORY(e, type, decl, fn)                                                      \
    do {                                                                                       \
        using lmF_ = std::decay_t<decltype(fn)>;                                              \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectBehaviour(type, asBEHAVE_FACTORY, decl, asFUNCTION(fn), asCALL_CDECL); \
    } while (0)

// Property bound to the field of the same name.
#define LM_REG_PROPERTY(e, type, decl, Class, field)                                           \
    do {                                                                                       \
        static_assert(::lmReg::MatchProperty<decltype(Class::field)>(decl),                    \
                      "field " #Class "::" #field " does not match: " decl);                   \
        (e)->RegisterObjectProperty(type, decl, int(offsetof(Class, field)));                  \
    } while (0)

// Property of a reference type bound to the field of the same name. Such
// classes are not standard layout (their base is polymorphic), so the offset
// is measured on a sample object of the class instead of taken by offsetof.
#define LM_REG_OBJECT_PROPERTY(e, type, decl, sample, field)                                   \
    do {                                                                                       \
        static_assert(::lmReg::MatchProperty<decltype((sample).field)>(decl),                  \
                      "field " #field " does not match: " decl);                               \
        (e)->RegisterObjectProperty(type, decl,                                                \
                                    int(reinterpret_cast<const char*>(&(sample).field) -       \
                                        reinterpret_cast<const char*>(&(sample))));            \
    } while (0)
