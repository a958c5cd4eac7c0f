/*
 * Describes plain C++ structs to the script engine as value types: their size and flags, the
 * places of their fields, and the constructors, operators and methods bound to native code. A
 * declaration string can only name types the engine already knows, so order matters: lm_transform
 * needs vec2 and matrix2x2, and camera needs vec2 and lm_rectangle. The field and method lists are
 * what scripts compile against, while the C++ types supply the layout and behaviour. No state is
 * kept here; each function only writes into the engine it is given.
 */
#include "scriptapi/lmRegisterValueTypes.h"

#include "core/lmMatrix2x2.h"
#include "core/lmRectangle.h"
#include "core/lmTime.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"
#include "graphics/lmCamera.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmValueTypeNatives.h"

#include <ctime>

namespace {

// POD lets the engine copy and discard values as raw bytes, with no assignment or destructor call,
// so a struct registered with these flags must not gain a member that owns something.
constexpr asDWORD kPod = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS;

void RegisterVector2(asIScriptEngine* e)
{
    using V = lmVector2;
    // The all-floats flag tells the engine that by-value results such as opAdd's come back in
    // floating-point registers on platforms that return small float structs that way. An integer
    // member added to the struct would make the flag false and such results unreliable.
    e->RegisterObjectType("vec2", sizeof(V), kPod | asOBJ_APP_CLASS_ALLFLOATS);
    LM_REG_PROPERTY(e, "vec2", "float x", V, x);
    LM_REG_PROPERTY(e, "vec2", "float y", V, y);
    LM_REG_CONSTRUCTOR(e, "vec2", "void f()", LmVector2Construct);
    LM_REG_CONSTRUCTOR(e, "vec2", "void f(const vec2 &in)", LmVector2CopyConstruct);
    LM_REG_CONSTRUCTOR(e, "vec2", "void f(float, float)", LmVector2ValueConstruct);
    LM_REG_METHOD(e, "vec2", "vec2 &opAddAssign(const vec2 &in)", V, &V::operator+=);
    LM_REG_METHOD(e, "vec2", "vec2 &opSubAssign(const vec2 &in)", V, &V::operator-=);
    // The operator is overloaded for a vector and for a float, so the cast picks the overload that
    // matches the script signature; the bare name would be ambiguous.
    LM_REG_METHOD(e, "vec2", "vec2 &opMulAssign(const vec2 &in)", V,
                  static_cast<V& (V::*)(const V&)>(&V::operator*=));
    LM_REG_METHOD(e, "vec2", "vec2 &opMulAssign(float)", V, static_cast<V& (V::*)(float)>(&V::operator*=));
    LM_REG_METHOD(e, "vec2", "vec2 &opDivAssign(const vec2 &in)", V,
                  static_cast<V& (V::*)(const V&)>(&V::operator/=));
    LM_REG_METHOD(e, "vec2", "vec2 &opDivAssign(float)", V, static_cast<V& (V::*)(float)>(&V::operator/=));
    LM_REG_METHOD(e, "vec2", "bool opEquals(const vec2 &in) const", V, &V::operator==);
    LM_REG_METHOD(e, "vec2", "vec2 opAdd(const vec2 &in)", V, &V::operator+);
    LM_REG_METHOD(e, "vec2", "vec2 opSub(const vec2 &in)", V, &V::operator-);
    LM_REG_METHOD(e, "vec2", "vec2 opMul(const float) const", V,
                  static_cast<V (V::*)(float) const>(&V::operator*));
    // The engine tries opMul_r when the vector stands on the right, so 2.0f * v becomes
    // v.opMul_r(2.0f). It binds the same native operator as opMul, which makes both orders give
    // the same result.
    LM_REG_METHOD(e, "vec2", "vec2 opMul_r(const float) const", V,
                  static_cast<V (V::*)(float) const>(&V::operator*));
    LM_REG_METHOD(e, "vec2", "vec2 opDiv(const float)", V, static_cast<V (V::*)(float) const>(&V::operator/));
    LM_REG_METHOD(e, "vec2", "float length() const", V, &V::GetLength);
}

void RegisterVector3(asIScriptEngine* e)
{
    using V = lmVector3;
    // The all-floats promise holds for three members as it does for vec2's two, and opAdd, opSub,
    // opMul and opDiv rely on it when they return a vec3 by value.
    e->RegisterObjectType("vec3", sizeof(V), kPod | asOBJ_APP_CLASS_ALLFLOATS);
    LM_REG_PROPERTY(e, "vec3", "float x", V, x);
    LM_REG_PROPERTY(e, "vec3", "float y", V, y);
    LM_REG_PROPERTY(e, "vec3", "float z", V, z);
    LM_REG_CONSTRUCTOR(e, "vec3", "void f()", LmVector3Construct);
    LM_REG_CONSTRUCTOR(e, "vec3", "void f(const vec3 &in)", LmVector3CopyConstruct);
    LM_REG_CONSTRUCTOR(e, "vec3", "void f(float, float, float)", LmVector3ValueConstruct);
    LM_REG_METHOD(e, "vec3", "vec3 &opAddAssign(const vec3 &in)", V, &V::operator+=);
    LM_REG_METHOD(e, "vec3", "vec3 &opSubAssign(const vec3 &in)", V, &V::operator-=);
    LM_REG_METHOD(e, "vec3", "vec3 &opMulAssign(const vec3 &in)", V,
                  static_cast<V& (V::*)(const V&)>(&V::operator*=));
    LM_REG_METHOD(e, "vec3", "vec3 &opMulAssign(float)", V, static_cast<V& (V::*)(float)>(&V::operator*=));
    LM_REG_METHOD(e, "vec3", "vec3 &opDivAssign(const vec3 &in)", V,
                  static_cast<V& (V::*)(const V&)>(&V::operator/=));
    LM_REG_METHOD(e, "vec3", "vec3 &opDivAssign(float)", V, static_cast<V& (V::*)(float)>(&V::operator/=));
    LM_REG_METHOD(e, "vec3", "bool opEquals(const vec3 &in) const", V, &V::operator==);
    LM_REG_METHOD(e, "vec3", "vec3 opAdd(const vec3 &in) const", V, &V::operator+);
    LM_REG_METHOD(e, "vec3", "vec3 opSub(const vec3 &in) const", V, &V::operator-);
    LM_REG_METHOD(e, "vec3", "vec3 opMul(float) const", V, static_cast<V (V::*)(float) const>(&V::operator*));
    LM_REG_METHOD(e, "vec3", "vec3 opMul_r(float) const", V, static_cast<V (V::*)(float) const>(&V::operator*));
    LM_REG_METHOD(e, "vec3", "vec3 opDiv(float) const", V, static_cast<V (V::*)(float) const>(&V::operator/));
    LM_REG_METHOD(e, "vec3", "float length() const", V, &V::Length);
}

void RegisterMatrixAndTransform(asIScriptEngine* e)
{
    // Neither type in this function gets a constructor, which the engine accepts because both are
    // POD. The matrix goes first since lm_transform has a property of that type.
    e->RegisterObjectType("matrix2x2", sizeof(lmMatrix2x2), kPod);
    LM_REG_PROPERTY(e, "matrix2x2", "float xx", lmMatrix2x2, xx);
    LM_REG_PROPERTY(e, "matrix2x2", "float xy", lmMatrix2x2, xy);
    LM_REG_PROPERTY(e, "matrix2x2", "float yx", lmMatrix2x2, yx);
    LM_REG_PROPERTY(e, "matrix2x2", "float yy", lmMatrix2x2, yy);

    e->RegisterObjectType("lm_transform", sizeof(lmTransform), kPod);
    // Nested values are reached inside the struct, so a script that writes t.position.x changes
    // the transform itself and not a copy.
    LM_REG_PROPERTY(e, "lm_transform", "vec2 position", lmTransform, position);
    LM_REG_PROPERTY(e, "lm_transform", "matrix2x2 matrix", lmTransform, matrix);
}

void RegisterRectangle(asIScriptEngine* e)
{
    using R = lmRectangle<float>;
    // Four floats come back in two vector registers under the native
    // convention, which the engine does not expect of a plain class: natives
    // that return one by value go through the generic wrapper.
    e->RegisterObjectType("lm_rectangle", sizeof(R), kPod);
    LM_REG_CONSTRUCTOR(e, "lm_rectangle", "void f()", LmRectangleConstruct);
    LM_REG_CONSTRUCTOR(e, "lm_rectangle", "void f(const lm_rectangle &in)", LmRectangleCopyConstruct);
    LM_REG_CONSTRUCTOR(e, "lm_rectangle", "void f(float, float, float, float)", LmRectangleValueConstruct);
    LM_REG_PROPERTY(e, "lm_rectangle", "float top", R, top);
    LM_REG_PROPERTY(e, "lm_rectangle", "float left", R, left);
    LM_REG_PROPERTY(e, "lm_rectangle", "float bottom", R, bottom);
    LM_REG_PROPERTY(e, "lm_rectangle", "float right", R, right);
    // These methods return a float or a bool, which fit one register, so the ordinary native
    // binding serves; the wrapper is needed only where a whole rectangle is returned, as in the
    // camera's get_bounds.
    LM_REG_METHOD(e, "lm_rectangle", "float get_width()", R, &R::GetWidth);
    LM_REG_METHOD(e, "lm_rectangle", "float get_height()", R, &R::GetHeight);
    LM_REG_METHOD(e, "lm_rectangle", "bool is_point_inside(const vec2 &in)", R, &R::IsPointInside);
}

// Only attaches members: the type must already be registered, which LmRegisterValueTypes does as
// its first step.
void RegisterTimeMembers(asIScriptEngine* e)
{
    LM_REG_PROPERTY(e, "lm_time", "uint minutes", lmTime, minutes);
    LM_REG_PROPERTY(e, "lm_time", "uint seconds", lmTime, seconds);
    LM_REG_PROPERTY(e, "lm_time", "uint milliseconds", lmTime, milliseconds);
    LM_REG_METHOD(e, "lm_time", "void set_time_seconds(float)", lmTime, &lmTime::SetTimeSeconds);
    LM_REG_CONSTRUCTOR(e, "lm_time", "void f(float)", LmTimeValueConstruct);
}

void RegisterCamera(asIScriptEngine* e)
{
    using C = lmCamera;
    e->RegisterObjectType("camera", sizeof(C), kPod | asOBJ_APP_CLASS_ALLFLOATS);
    LM_REG_PROPERTY(e, "camera", "float x", C, x);
    LM_REG_PROPERTY(e, "camera", "float y", C, y);
    LM_REG_PROPERTY(e, "camera", "float zoom", C, zoom);
    LM_REG_PROPERTY(e, "camera", "float rotation", C, rotation);
    LM_REG_PROPERTY(e, "camera", "float scale_x", C, scale_x);
    LM_REG_PROPERTY(e, "camera", "float scale_y", C, scale_y);
    // The result is an lm_rectangle by value, hence the generic binding: the wrapper stores it
    // where the engine expects it, and no return registers have to be interpreted.
    LM_REG_METHOD_GENERIC(e, "camera", "lm_rectangle get_bounds(float, float, float)", C, &C::_GetBounds);
    LM_REG_METHOD(e, "camera", "vec2 get_source_position(float, float, const vec2& in) const", C,
                  &C::GetSourcePosition);
}

} // namespace

void LmRegisterInterfaces(asIScriptEngine* e)
{
    // With no methods, an interface demands nothing of a class that implements it; it serves as a
    // type the class can be recognised by. Each name may be registered once per engine, as a
    // repeat is refused.
    for (const char* name : {"entity_base", "serializable", "level_persist_base", "stats_persist_base",
                             "config_persist_base", "fog_presets_base", "linked_script_object"})
        e->RegisterInterface(name);
}

void LmRegisterValueTypes(asIScriptEngine* e)
{
    // The all-ints flag fits the three unsigned fields and would stop being true if a float member
    // were added.
    e->RegisterObjectType("lm_time", sizeof(lmTime), kPod | asOBJ_APP_CLASS_ALLINTS);
    RegisterVector2(e);
    RegisterVector3(e);
    RegisterMatrixAndTransform(e);
    RegisterRectangle(e);
    RegisterTimeMembers(e);
    // Must follow the vectors and the rectangle, because its method declarations name vec2 and
    // lm_rectangle and would not parse without them.
    RegisterCamera(e);
}

void LmRegisterTimeDate(asIScriptEngine* e)
{
    // The script type is C's own struct tm, so its conventions reach scripts unchanged: mon counts
    // from 0, year from 1900 and wday from Sunday as 0. A mon of 2 with a year of 124 means March
    // 2024.
    e->RegisterObjectType("timedate", sizeof(tm), kPod);
    LM_REG_PROPERTY(e, "timedate", "int sec", tm, tm_sec);
    LM_REG_PROPERTY(e, "timedate", "int min", tm, tm_min);
    LM_REG_PROPERTY(e, "timedate", "int hour", tm, tm_hour);
    LM_REG_PROPERTY(e, "timedate", "int mday", tm, tm_mday);
    LM_REG_PROPERTY(e, "timedate", "int mon", tm, tm_mon);
    LM_REG_PROPERTY(e, "timedate", "int year", tm, tm_year);
    LM_REG_PROPERTY(e, "timedate", "int wday", tm, tm_wday);
    LM_REG_PROPERTY(e, "timedate", "int yday", tm, tm_yday);
    LM_REG_PROPERTY(e, "timedate", "int isdst", tm, tm_isdst);
    LM_REG_GLOBAL(e, "timedate localtime(int)", LmLocaltime);
    LM_REG_GLOBAL(e, "timedate gmtime(int)", LmGmtime);
    LM_REG_GLOBAL(e, "int timestamp_now()", LmTimestampNow);
}
