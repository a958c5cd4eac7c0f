// The value types as scripts see them: only a call from a script goes
// through the calling convention, so every check here runs in a script.
#include "tests/scriptapi/ApiTestSupport.h"

#include <cstdlib>
#include <ctime>

using namespace twapi;

// Checks the value types' constructors, operators, copies, by-value passing and returning, and the
// time functions from inside scripts. Each test builds a module from the shared check helpers plus
// its own script, then calls run(), where each check() pairs a condition with a label and the
// function returns the failures string. An empty string is therefore a pass. The time test goes on
// to build a second module and compares its plain int results with the C clock.
class ValueTypes : public ApiHost {};

// The operands keep every result exact in binary floating point, so the script can compare with ==
// and needs no tolerance: (3, 4) has length 5, and (1, 2, 2) has length 3. Any new value should
// keep to this, for example halves and quarters.
TEST_F(ValueTypes, Vec2AndVec3Operators)
{
    // The checks on d form a chain, each starting from the value before: (2, 3), (3, 4), (2, 2),
    // (6, 8), (3, 4), (1, 2), (0.5, 1), and finally (1.5, 2), which e copies. Changing one step
    // means working out all later ones again. The NaN check needs == to compare the components as
    // floats, since a comparison of bytes would call n equal to itself.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
string run() {
  vec2 a(3, 4);
  check(a.x == 3 && a.y == 4, 'value constructor');
  check(a.length() == 5, 'length');
  vec2 b(a);
  check(b == a, 'copy and equality');
  vec2 c = a + vec2(1, 2);
  check(c.x == 4 && c.y == 6, 'opAdd');
  c = a - vec2(1, 2);
  check(c.x == 2 && c.y == 2, 'opSub');
  c = a * 2.0f;
  check(c.x == 6 && c.y == 8, 'opMul');
  c = 0.5f * a;
  check(c.x == 1.5f && c.y == 2, 'opMul_r');
  c = a / 2.0f;
  check(c.x == 1.5f && c.y == 2, 'opDiv');
  vec2 d(2, 3);
  d += vec2(1, 1); check(d.x == 3 && d.y == 4, 'opAddAssign');
  d -= vec2(1, 2); check(d.x == 2 && d.y == 2, 'opSubAssign');
  d *= vec2(3, 4); check(d.x == 6 && d.y == 8, 'opMulAssign vec2');
  d *= 0.5f; check(d.x == 3 && d.y == 4, 'opMulAssign float');
  d /= vec2(3, 2); check(d.x == 1 && d.y == 2, 'opDivAssign vec2');
  d /= 2.0f; check(d.x == 0.5f && d.y == 1, 'opDivAssign float');
  vec2 e = (d += vec2(1, 1));
  check(e.x == 1.5f && e.y == 2, 'compound assignment returns the value');
  vec2 n(sqrt(-1.0f), 1);
  check(!(n == n), 'NaN never equal');

  vec3 p(1, 2, 2);
  check(p.length() == 3, 'vec3 length');
  vec3 q = p + vec3(1, 1, 1);
  check(q.x == 2 && q.y == 3 && q.z == 3, 'vec3 opAdd');
  q = p - vec3(1, 1, 1); check(q.x == 0 && q.y == 1 && q.z == 1, 'vec3 opSub');
  q = p * 2.0f; check(q.x == 2 && q.y == 4 && q.z == 4, 'vec3 opMul');
  q = 2.0f * p; check(q.z == 4, 'vec3 opMul_r');
  q = p / 2.0f; check(q.x == 0.5f && q.z == 1, 'vec3 opDiv');
  vec3 r(p);
  check(r == p, 'vec3 copy');
  r *= vec3(2, 3, 4); check(r.x == 2 && r.y == 6 && r.z == 8, 'vec3 opMulAssign');
  r /= vec3(2, 3, 4); check(r == p, 'vec3 opDivAssign');
  r += p; r -= vec3(1, 2, 2); check(r == p, 'vec3 add/sub assign');
  r *= 3.0f; r /= 3.0f; check(r == p, 'vec3 float assign');
  vec2 l = lerp(vec2(0, 10), vec2(10, 20), 0.5f);
  check(l.x == 5 && l.y == 15, 'vec2 lerp by value');
  vec3 m = lerp(vec3(0, 0, 0), vec3(2, 4, 6), 0.5f);
  check(m.x == 1 && m.y == 2 && m.z == 3, 'vec3 lerp by value');
  return failures;
}
)"));
    EXPECT_EQ("", RunString("run"));
}

TEST_F(ValueTypes, RectangleCameraAndTransformByValue)
{
    // The rectangle lerp works out edge by edge: halfway between edges 0, 0, 10, 10 and 10, 20,
    // 40, 60 lie left 5, top 10, right 25 and bottom 35. The camera sits at the centre of a 200 by
    // 100 view at zoom 1, so its bounds run from 0 to 200 and 0 to 100, checked to within half a
    // unit. bounds_of() takes the camera and returns the rectangle by value, so both cross a
    // script call as well.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
lm_rectangle bounds_of(camera c) { return c.get_bounds(200, 100, 1); }
string run() {
  lm_rectangle z;
  check(z.top == 0 && z.left == 0 && z.bottom == 0 && z.right == 0, 'default all zero');
  lm_rectangle r(10, 20, 30, 40);
  check(r.left == 10 && r.top == 20 && r.right == 40 && r.bottom == 60, 'x, y, width, height');
  check(r.get_width() == 30 && r.get_height() == 40, 'width and height');
  check(r.is_point_inside(vec2(10, 20)) && r.is_point_inside(vec2(40, 60)), 'corners inside');
  check(!r.is_point_inside(vec2(9.5f, 20)) && !r.is_point_inside(vec2(40, 60.5f)), 'outside');
  lm_rectangle c(r);
  check(c.left == 10 && c.bottom == 60, 'copy');
  lm_rectangle h = lerp(lm_rectangle(0, 0, 10, 10), r, 0.5f);
  check(h.left == 5 && h.top == 10 && h.right == 25 && h.bottom == 35, 'rectangle lerp by value');

  camera cam;
  cam.x = 100; cam.y = 50; cam.zoom = 1; cam.rotation = 0; cam.scale_x = 1; cam.scale_y = 1;
  lm_rectangle b = bounds_of(cam);
  check(abs(b.left) < 0.5f && abs(b.right - 200) < 0.5f && abs(b.top) < 0.5f && abs(b.bottom - 100) < 0.5f,
        'camera bounds by value');
  vec2 src = cam.get_source_position(200, 100, vec2(100, 50));
  check(src.x == 100 && src.y == 50, 'source position of the screen centre');
  camera other = cam;
  other.x = 300; other.zoom = 3;
  camera mid = lerp(cam, other, 0.5f);
  check(mid.x == 200 && mid.y == 50 && mid.zoom == 2 && mid.scale_y == 1, 'camera lerp by value');

  lm_transform t;
  t.position = vec2(1, 2);
  t.matrix.xx = 3; t.matrix.xy = 4; t.matrix.yx = 5; t.matrix.yy = 6;
  lm_transform u = t;
  check(u.position.x == 1 && u.position.y == 2 && u.matrix.xy == 4 && u.matrix.yy == 6, 'transform copy');
  return failures;
}
)"));
    EXPECT_EQ("", RunString("run"));
}

TEST_F(ValueTypes, TimeValuesAndTimeOfDay)
{
    // The harness runs every test under UTC; a direct run gets it too.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the TZ just set, before the script asks for local time.
    tzset();
    // Years count from 1900 and months from 0, so second 1 has year 70 and mon 0. The epoch is
    // approached from 1 and -1 because 0 means the current time. 86400 * 365 seconds is exactly
    // the length of 1970, which lands on the first day of 1971.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
lm_time make(float s) { return lm_time(s); }
string run() {
  lm_time t = make(125.5f);
  check(t.minutes == 2 && t.seconds == 5 && t.milliseconds == 500, 'lm_time from 125.5');
  t.set_time_seconds(61.25f);
  check(t.minutes == 1 && t.seconds == 1 && t.milliseconds == 250, 'set_time_seconds');

  timedate one = gmtime(1);
  check(one.year == 70 && one.mon == 0 && one.mday == 1 && one.hour == 0 && one.min == 0, '1970-01-01');
  check(one.sec == 1 && one.wday == 4 && one.yday == 0 && one.isdst == 0, 'fields of second 1');
  timedate before = gmtime(-1);
  check(before.year == 69 && before.mon == 11 && before.mday == 31, '1969-12-31');
  check(before.hour == 23 && before.min == 59 && before.sec == 59, '23:59:59');
  timedate now = gmtime(0);
  check(now.year >= 124, 'zero stands for now');
  timedate local = localtime(86400 * 365);
  check(local.year == 71 && local.yday == 0 && local.hour == 0, 'local time under UTC');
  int stamp = timestamp_now();
  check(stamp > 1700000000, 'timestamp_now');
  return failures;
}
)"));
    EXPECT_EQ("", RunString("run"));
    // The script's "now" is the C clock's.
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    ASSERT_TRUE(Build("int year() { return gmtime(0).year; } int stamp() { return timestamp_now(); }"));
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName("year"));
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    // The result has to be read before the context is prepared for the next function.
    EXPECT_EQ(utc.tm_year, int(ctx->GetReturnDWord()));
    ctx->Prepare(module->GetFunctionByName("stamp"));
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    // The clock was read before the module was built and run, so the two stamps may differ by up
    // to two seconds.
    EXPECT_LE(std::abs(int(ctx->GetReturnDWord()) - int(now)), 2);
    ctx->Release();
}
