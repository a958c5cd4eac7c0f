#pragma once
// Engine calls that script worker threads may make are registered through
// LockedCall: a generic-convention native that holds the script host's
// recursive mutex for the whole engine call, the store of its result
// included. F is a generic-convention function, normally the gw::Wrapper of
// the engine operation:
//
//   LM_REG_LOCKED_METHOD(e, "lm_sound", "void stop()", lmAudioSource, &lmAudioSource::Stop);
//
// An exception from the engine call leaves through the scoped lock, so the
// mutex is released exactly once; the script engine turns it into the script
// exception "Caught an exception from the application".
#include "script/lmScript.h"
#include "scriptapi/lmRegister.h"

#include <mutex>

template <void (*F)(asIScriptGeneric*)>
void LockedCall(asIScriptGeneric* gen)
{
    lmScript* host = lmScript::_instance;
    if (!host) {
        F(gen);
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(host->scriptLock);
    F(gen);
}

// Global function through the generic wrapper, under the script mutex.
#define LM_REG_LOCKED_GLOBAL(e, decl, fn)                                                      \
    do {                                                                                       \
        using lmF_ = std::decay_t<decltype(fn)>;                                              \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterGlobalFunction(                                                           \
            decl, asFUNCTION((LockedCall<&::gw::Wrapper<lmF_>::template f<fn>>)), asCALL_GENERIC); \
    } while (0)

// Method bound to a member function through the generic wrapper, under the script mutex.
#define LM_REG_LOCKED_METHOD(e, type, decl, Class, fn)                                         \
    do {                                                                                       \
        using lmF_ = decltype(fn);                                                             \
        static_assert(::lmReg::MethodOf<lmF_, Class>(), "not a method of " #Class ": " decl);  \
        static_assert(::lmReg::Fn<lmF_>::Match(decl, ::lmReg::kPlain), LM_REG_FAIL_TEXT(decl)); \
        (e)->RegisterObjectMethod(type, decl,                                                  \
                                  asFUNCTION((LockedCall<&::gw::Wrapper<lmF_>::template f<fn>>)), \
                                  asCALL_GENERIC);                                             \
    } while (0)
