#pragma once
// Compile-time check that a native's C++ signature matches the script
// declaration it is registered under. Under the native calling convention a
// mismatch reads garbage registers at run time, so the registration macros of
// lmRegister.h refuse to build one instead.
//
// A C++ type names its script spelling through ScriptName<T> (specialised
// with LM_SCRIPT_VALUE_NAME / LM_SCRIPT_REF_NAME); parameters and returns are
// then matched in the forms the script engine expects:
//   T            "name"                (by value)
//   const T&     "const name &in" or "name &in"
//   T&           "name &"              (returned reference)
//   T*           "name@+" as a parameter (lent), "name@" as a result (one
//                reference handed over)
#include <cstdint>
#include <string>
#include <type_traits>

namespace lmReg {

// The script names of a C++ type; count 0 for a type with no script form.
template <class T>
struct ScriptName {
    static constexpr const char* names[1] = {""};
    static constexpr int count = 0;
    static constexpr bool isRef = false;
};

struct Forms {
    const char* prefix1 = "";
    const char* prefix2 = nullptr;  // an accepted alternative prefix
    const char* const* names = nullptr;
    int count = 0;
    const char* suffix = "";
};

template <class T>
constexpr Forms NamesOf(const char* p1, const char* p2, const char* suffix)
{
    using N = ScriptName<T>;
    return Forms{p1, p2, N::names, N::count, suffix};
}

// Parameter forms.
template <class T>
struct ParamForms {
    static constexpr Forms get() { return NamesOf<T>("", nullptr, ""); }
};
template <class T>
struct ParamForms<const T&> {
    static constexpr Forms get() { return NamesOf<T>("const", "", "&in"); }
};
template <class T>
struct ParamForms<T*> {
    static constexpr Forms get()
    {
        return ScriptName<T>::isRef ? NamesOf<T>("", nullptr, "@+") : Forms{};
    }
};

// Result forms.
template <class T>
struct ReturnForms {
    static constexpr Forms get() { return NamesOf<T>("", nullptr, ""); }
};
template <class T>
struct ReturnForms<T&> {
    static constexpr Forms get() { return NamesOf<T>("", nullptr, "&"); }
};
template <class T>
struct ReturnForms<T*> {
    static constexpr Forms get()
    {
        return ScriptName<T>::isRef ? NamesOf<T>("", nullptr, "@") : Forms{};
    }
};
template <>
struct ReturnForms<void> {
    static constexpr const char* names[1] = {"void"};
    static constexpr Forms get() { return Forms{"", nullptr, names, 1, ""}; }
};

// ---- declaration text ------------------------------------------------------

constexpr bool IsIdent(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr int Length(const char* s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

constexpr bool SameText(const char* d, int b, int e, const char* lit)
{
    const int n = e - b;
    for (int i = 0; i < n; ++i)
        if (lit[i] == '\0' || lit[i] != d[b + i])
            return false;
    return lit[n] == '\0';
}

// One parameter or result type with its blanks removed, a parameter name
// dropped and a "const" on a by-value type dropped.
struct Canon {
    char s[128] = {};
    int n = 0;
    bool ok = true;
};

constexpr Canon CanonType(const char* d, int b, int e)
{
    int tb[16] = {};
    int te[16] = {};
    int nt = 0;
    Canon c;
    for (int i = b; i < e;) {
        while (i < e && IsBlank(d[i]))
            ++i;
        if (i >= e)
            break;
        const int s = i;
        while (i < e && !IsBlank(d[i]))
            ++i;
        if (nt == 16) {
            c.ok = false;
            return c;
        }
        tb[nt] = s;
        te[nt] = i;
        ++nt;
    }
    if (nt >= 2) {
        const int lb = tb[nt - 1], le = te[nt - 1];
        bool ident = true;
        for (int i = lb; i < le; ++i)
            ident = ident && IsIdent(d[i]);
        const bool prevRef = d[te[nt - 2] - 1] == '&';
        const bool prevConst = SameText(d, tb[nt - 2], te[nt - 2], "const");
        const bool keyword = SameText(d, lb, le, "in") || SameText(d, lb, le, "out") ||
                             SameText(d, lb, le, "inout");
        if (ident && !(prevRef && keyword) && !prevConst)
            --nt;
    }
    for (int t = 0; t < nt; ++t)
        for (int i = tb[t]; i < te[t]; ++i) {
            if (c.n >= 127) {
                c.ok = false;
                return c;
            }
            c.s[c.n++] = d[i];
        }
    bool amp = false;
    for (int i = 0; i < c.n; ++i)
        amp = amp || c.s[i] == '&';
    if (!amp && c.n > 5 && SameText(c.s, 0, 5, "const")) {
        for (int i = 5; i <= c.n; ++i)
            c.s[i - 5] = c.s[i];
        c.n -= 5;
    }
    return c;
}

constexpr bool MatchForm(const Canon& c, const char* prefix, const char* name, const char* suffix)
{
    const int p = Length(prefix), s = Length(suffix);
    if (c.n < p + s || !SameText(c.s, 0, p, prefix) || !SameText(c.s, c.n - s, c.n, suffix))
        return false;
    if (SameText(name, 0, Length(name), "*")) {
        if (c.n - s <= p)
            return false;
        for (int i = p; i < c.n - s; ++i)
            if (!IsIdent(c.s[i]))
                return false;
        return true;
    }
    return SameText(c.s, p, c.n - s, name);
}

constexpr bool MatchForms(const Canon& c, const Forms& forms)
{
    if (!c.ok)
        return false;
    for (int i = 0; i < forms.count; ++i) {
        if (MatchForm(c, forms.prefix1, forms.names[i], forms.suffix))
            return true;
        if (forms.prefix2 && MatchForm(c, forms.prefix2, forms.names[i], forms.suffix))
            return true;
    }
    return false;
}

// Where the parts of "result name(parameters) const" lie.
struct Parts {
    bool ok = false;
    int retEnd = 0;       // the result type is [0, retEnd)
    int open = 0;         // index of '('
    int close = 0;        // index of the matching ')'
};

constexpr Parts Split(const char* d)
{
    Parts p;
    const int n = Length(d);
    int open = -1;
    for (int i = 0; i < n; ++i)
        if (d[i] == '(') {
            open = i;
            break;
        }
    if (open < 0)
        return p;
    int close = -1;
    for (int i = n - 1; i > open; --i)
        if (d[i] == ')') {
            close = i;
            break;
        }
    if (close < 0)
        return p;
    int e = open;
    while (e > 0 && IsBlank(d[e - 1]))
        --e;
    int nameStart = e;
    while (nameStart > 0 && IsIdent(d[nameStart - 1]))
        --nameStart;
    if (nameStart == e || nameStart == 0)
        return p;
    p.ok = true;
    p.retEnd = nameStart;
    p.open = open;
    p.close = close;
    return p;
}

// Matches the parameter list of d against formsList[0, count).
constexpr bool MatchParams(const char* d, const Parts& p, const Forms* formsList, int count)
{
    bool empty = true;
    for (int i = p.open + 1; i < p.close; ++i)
        empty = empty && IsBlank(d[i]);
    if (empty)
        return count == 0;
    int index = 0;
    int start = p.open + 1;
    int depth = 0;
    for (int i = p.open + 1; i <= p.close; ++i) {
        const char ch = d[i];
        if (ch == '<')
            ++depth;
        else if (ch == '>')
            --depth;
        if ((ch == ',' && depth == 0) || i == p.close) {
            if (index >= count || !MatchForms(CanonType(d, start, i), formsList[index]))
                return false;
            ++index;
            start = i + 1;
        }
    }
    return index == count;
}

// How the object of a method or behaviour is passed.
enum Mode { kPlain, kObjFirst, kObjLast };

template <class R, class... A>
constexpr bool MatchFree(const char* d, Mode mode)
{
    const Parts p = Split(d);
    if (!p.ok)
        return false;
    const Forms formsList[] = {ParamForms<A>::get()..., Forms{}};
    const bool pointer[] = {std::is_pointer<A>::value..., false};
    const int n = int(sizeof...(A));
    int first = 0, count = n;
    if (mode != kPlain) {
        if (n == 0)
            return false;
        const int obj = mode == kObjFirst ? 0 : n - 1;
        if (!pointer[obj])
            return false;
        first = mode == kObjFirst ? 1 : 0;
        count = n - 1;
    }
    if (!MatchForms(CanonType(d, 0, p.retEnd), ReturnForms<R>::get()))
        return false;
    return MatchParams(d, p, formsList + first, count);
}

template <class F>
struct Fn {
    static constexpr bool Match(const char*, Mode) { return false; }
};

template <class R, class... A>
struct Fn<R (*)(A...)> {
    using Class = void;
    static constexpr bool Match(const char* d, Mode mode) { return MatchFree<R, A...>(d, mode); }
};

template <class C, class R, class... A>
struct Fn<R (C::*)(A...)> {
    using Class = C;
    static constexpr bool Match(const char* d, Mode mode)
    {
        return mode == kPlain && MatchFree<R, A...>(d, kPlain);
    }
};

template <class C, class R, class... A>
struct Fn<R (C::*)(A...) const> : Fn<R (C::*)(A...)> {};

// The type of a property "type name" against the field's C++ type.
template <class T>
constexpr bool MatchProperty(const char* d)
{
    return MatchForms(CanonType(d, 0, Length(d)), ParamForms<T>::get());
}

} // namespace lmReg

// Names a C++ value type (or primitive) in scripts; at namespace scope.
#define LM_SCRIPT_VALUE_NAME(Type, ...)                                          \
    namespace lmReg {                                                           \
    template <>                                                                 \
    struct ScriptName<Type> {                                                   \
        static constexpr const char* names[] = {__VA_ARGS__};                  \
        static constexpr int count = int(sizeof(names) / sizeof(names[0]));     \
        static constexpr bool isRef = false;                                    \
    };                                                                          \
    }

// Names a C++ class whose objects scripts hold by handle; at namespace scope.
#define LM_SCRIPT_REF_NAME(Type, ...)                                            \
    namespace lmReg {                                                           \
    template <>                                                                 \
    struct ScriptName<Type> {                                                   \
        static constexpr const char* names[] = {__VA_ARGS__};                  \
        static constexpr int count = int(sizeof(names) / sizeof(names[0]));     \
        static constexpr bool isRef = true;                                     \
    };                                                                          \
    }

LM_SCRIPT_VALUE_NAME(bool, "bool")
LM_SCRIPT_VALUE_NAME(float, "float")
LM_SCRIPT_VALUE_NAME(double, "double")
LM_SCRIPT_VALUE_NAME(int8_t, "int8")
LM_SCRIPT_VALUE_NAME(uint8_t, "uint8")
LM_SCRIPT_VALUE_NAME(int16_t, "int16")
LM_SCRIPT_VALUE_NAME(uint16_t, "uint16")
LM_SCRIPT_VALUE_NAME(int32_t, "int", "int32")
LM_SCRIPT_VALUE_NAME(uint32_t, "uint", "uint32")
LM_SCRIPT_VALUE_NAME(int64_t, "int64")
LM_SCRIPT_VALUE_NAME(uint64_t, "uint64")
LM_SCRIPT_VALUE_NAME(std::string, "string")
