// The compile-time signature check behind every registration: a native of
// the wrong shape is rejected (the registration macros turn these into
// build errors).
#include "scriptapi/lmRegister.h"

#include "core/lmRectangle.h"
#include "core/lmVector2.h"
#include "script/lmHeapTracker.h"

#include <gtest/gtest.h>

#include <string>

// Declared only: the checks look at their types.
namespace regcheck {

using lmReg::Fn;
using lmReg::kObjFirst;
using lmReg::kObjLast;
using lmReg::kPlain;

// These functions have no bodies and need none: they appear only inside decltype, which never
// evaluates its operand, so the linker is not asked for them.
bool MouseDown32(uint32_t);
bool MouseDown8(uint8_t);
bool RemoveKey(uint32_t);
void RemoveKeyVoid(uint32_t);
lmHeapTracker* Factory();
void SetTracker(lmHeapTracker*);
void SetGame(asIScriptObject*);
std::string Compress(const std::string&, int);
void Construct(float, float, lmVector2*);

// Accepted forms.
static_assert(Fn<decltype(&MouseDown8)>::Match("bool mouse_check(uint8)", kPlain), "");
// A script uint pairs with uint32_t, while the uint8 above needs uint8_t: widths must agree
// exactly, with no promotion.
static_assert(Fn<decltype(&RemoveKeyVoid)>::Match("void remove_key_press(uint)", kPlain), "");
static_assert(Fn<decltype(&Factory)>::Match("lm_heap_tracker@ f()", kPlain), "");
// With "@+" the engine looks after the reference count of the argument, so a native that simply
// takes a pointer fits. The same text without the plus is among the rejected shapes.
static_assert(Fn<decltype(&SetTracker)>::Match("void set_thread_heap_tracker(lm_heap_tracker@+)", kPlain), "");
static_assert(Fn<decltype(&SetGame)>::Match("void set_thread_game(serializable@+)", kPlain), "");
static_assert(Fn<decltype(&Compress)>::Match("string compress(const string& in, int)", kPlain), "");
// Spacing around the ampersand and a parameter name such as "level" do not affect the match.
static_assert(Fn<decltype(&Compress)>::Match("string compress(const string &in, int level)", kPlain), "");
// kObjLast takes the final lmVector2* as the object under construction, which leaves two floats to
// compare with the declaration. Under kPlain the same native has three parameters and is rejected
// below.
static_assert(Fn<decltype(&Construct)>::Match("void f(float, float)", kObjLast), "");
static_assert(Fn<decltype(&lmVector2::GetLength)>::Match("float length() const", kPlain), "");
// The member pointer type is written out, so no overload has to be picked by name.
static_assert(Fn<lmVector2& (lmVector2::*)(float)>::Match("vec2 &opMulAssign(float)", kPlain), "");
static_assert(Fn<bool (lmRectangle<float>::*)(const lmVector2&) const>::Match(
                  "bool is_point_inside(const vec2 &in)", kPlain), "");

// Rejected shapes: each would read or write the wrong registers.
static_assert(!Fn<decltype(&MouseDown32)>::Match("bool mouse_check(uint8)", kPlain), "uint vs uint8");
static_assert(!Fn<decltype(&RemoveKey)>::Match("void remove_key_press(uint)", kPlain), "result vs void");
static_assert(!Fn<decltype(&MouseDown8)>::Match("bool mouse_check(uint8, uint8)", kPlain), "argument count");
static_assert(!Fn<decltype(&SetTracker)>::Match("void set_thread_heap_tracker(lm_heap_tracker@)", kPlain),
              "a handle that is not lent must be released by the native");
// The plus is accepted on a parameter but not on this returned pointer, which has to be declared
// as a plain handle.
static_assert(!Fn<decltype(&Factory)>::Match("lm_heap_tracker@+ f()", kPlain), "result handle form");
static_assert(!Fn<decltype(&SetGame)>::Match("void set_thread_game(lm_heap_tracker@+)", kPlain),
              "a script object is no heap tracker");
static_assert(!Fn<decltype(&Compress)>::Match("string compress(string, int)", kPlain), "reference vs value");
static_assert(!Fn<decltype(&Compress)>::Match("string compress(const string& in, float)", kPlain), "int vs float");
static_assert(!Fn<decltype(&Construct)>::Match("void f(float, float)", kPlain), "object pointer not skipped");
static_assert(!Fn<decltype(&Construct)>::Match("void f(float, float, float)", kObjLast), "argument count");
static_assert(!Fn<lmVector2 (lmVector2::*)(float) const>::Match("vec2 &opMulAssign(float)", kPlain),
              "value vs reference result");
// A member function receives its object implicitly, so it has no first parameter that could serve
// as one.
static_assert(!Fn<decltype(&lmVector2::GetLength)>::Match("float length() const", kObjFirst),
              "a member is not object-first");
// Properties are matched on the type in front of the name: float does not fit "int x".
static_assert(!lmReg::MatchProperty<float>("int x"), "property type");
static_assert(lmReg::MatchProperty<lmVector2>("vec2 position"), "");

} // namespace regcheck

using namespace regcheck;

// Match also works as an ordinary function, so text put together at run time goes through the same
// parser.
TEST(RegisterCheck, SignaturesAreCheckedAtCompileTime)
{
    // The same checks on declarations built at run time.
    const std::string base = "bool mouse_check(";
    EXPECT_TRUE(Fn<decltype(&MouseDown8)>::Match((base + "uint8)").c_str(), kPlain));
    EXPECT_FALSE(Fn<decltype(&MouseDown8)>::Match((base + "uint)").c_str(), kPlain));
    // Signedness counts as well as width: uint8_t is not int8.
    EXPECT_FALSE(Fn<decltype(&MouseDown8)>::Match((base + "int8)").c_str(), kPlain));
    // Text without a parameter list, or with nothing at all, yields false instead of reading past
    // its end.
    EXPECT_FALSE(Fn<decltype(&MouseDown8)>::Match("bool mouse_check", kPlain));
    EXPECT_FALSE(Fn<decltype(&MouseDown8)>::Match("", kPlain));
}
