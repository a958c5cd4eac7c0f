#pragma once
// A generic-convention call of a member function with any number of
// parameters, for the locked registrations whose operations take more
// arguments than the stock generic wrappers handle (entity-sprite drawing
// takes twelve). Each argument is read from its slot the way the script
// engine lays them out: primitives and handles by value, references as
// pointers; the result is constructed in the return location.
#include "scriptapi/lmLockedCall.h"
#include "scriptapi/lmRegister.h"

#include <angelscript.h>

#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lmRegGeneric {

template <class F>
struct Method;
template <class C, class R, class... A>
struct Method<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    static constexpr size_t count = sizeof...(A);
    template <size_t I>
    using Arg = std::tuple_element_t<I, std::tuple<A...>>;
};
template <class C, class R, class... A>
struct Method<R (C::*)(A...) const> : Method<R (C::*)(A...)> {};

// An argument slot read as type T: a reference slot holds a pointer.
template <class T>
T ArgAt(asIScriptGeneric* gen, asUINT i)
{
    void* slot = gen->GetAddressOfArg(i);
    if constexpr (std::is_reference<T>::value)
        return **static_cast<std::remove_reference_t<T>**>(slot);
    else
        return *static_cast<T*>(slot);
}

template <auto M, size_t... I>
void CallWith(asIScriptGeneric* gen, std::index_sequence<I...>)
{
    using T = Method<decltype(M)>;
    auto* self = static_cast<typename T::Class*>(gen->GetObject());
    if constexpr (std::is_void<typename T::Result>::value) {
        (self->*M)(ArgAt<typename T::template Arg<I>>(gen, asUINT(I))...);
    } else {
        using R = std::decay_t<typename T::Result>;
        new (gen->GetAddressOfReturnLocation()) R((self->*M)(ArgAt<typename T::template Arg<I>>(gen, asUINT(I))...));
    }
}

template <auto M>
void Call(asIScriptGeneric* gen)
{
    CallWith<M>(gen, std::make_index_sequence<Method<decltype(M)>::count>());
}

} // namespace lmRegGeneric

// Method of any arity through the generic convention, under the script mutex.
#define LM_REG_LOCKED_METHOD_N(e, type, decl, Class, fn)                                       \
    do {                                                                                       \
        using lmF_ = decltype(fn);                                                             \
        static_assert(::lmReg::MethodOf<lmF_, Class>(), "not a method of " #Class ": " decl);  \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectMethod(type, decl, asFUNCTION((LockedCall<&::lmRegGeneric::Call<fn>>)), \
                                  asCALL_GENERIC);                                             \
    } while (0)


// Method of any arity through the generic convention, without the lock (for
// by-value structures where the stock wrappers stop short).
#define LM_REG_METHOD_GENERIC_N(e, type, decl, Class, fn)                                      \
    do {                                                                                       \
        using lmF_ = decltype(fn);                                                             \
        static_assert(::lmReg::MethodOf<lmF_, Class>(), "not a method of " #Class ": " decl);  \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectMethod(type, decl, asFUNCTION((::lmRegGeneric::Call<fn>)), asCALL_GENERIC); \
    } while (0)
