// Generic views of script objects and arrays: which members a view lists and
// in what order, typed access with its messages, derived views, and views
// that follow the script's changes (a resized array, a reassigned handle)
// instead of pointing at what was there.
#include "tests/plugins/PluginTestSupport.h"

using namespace twplug;

namespace {

// The script does the checking and the C++ tests below read its results twice: the string each
// function returns, empty when its checks passed, and the captured output, where refused accesses
// leave their messages. Each function makes its own sample object, opens a view on it with
// lm_generic_struct, and then compares what the view gives with the object's members. The class
// sample declares its members out of alphabetical order and includes a double and a dictionary, so
// that sorting and unsupported types both show.
const char* const kGame = R"GAME(
enum colour { red, green }
class inner { int q = 3; }
class poly_base { int tag = 1; }
class poly_one : poly_base { int one = 11; }
class poly_two : poly_base { string two = "two"; int more = 22; }
class sample : serializable
{
    [persist] int b = 1;
    [persist] int a = 2;
    [persist] int ab = 3;
    [persist] double d = 2.5;
    int8 small = 0;
    bool flag = true;
    colour c = green;
    vec2 v;
    string s = "text";
    array<int> nums = {1, 2, 3};
    array<array<string>> nested;
    array<int>@ handle_array;
    inner@ ptr;
    inner by_value;
    poly_base@ poly;
    dictionary unsupported;
}
class user_script {}
string members()
{
    sample o;
    lm_generic_struct@ persisted = lm_generic_struct(o, false);
    check(persisted.num_properties() == 4, "persisted count");
    check(persisted.get_property_name(0) == "a" && persisted.get_property_name(1) == "ab" &&
          persisted.get_property_name(2) == "b" && persisted.get_property_name(3) == "d", "persisted order");
    check(persisted.get_property_name(4) == "" && persisted.get_value(4) is null, "past the end");
    check(persisted.get_value("ab").get_int32() == 3, "ab by name");
    check(persisted.get_value("c") is null && persisted.get_value("abc") is null, "absent names");
    check(persisted.get_value("d").get_type_id() == 0, "a double is unsupported");
    check(persisted.get_value("d").get_int32() == 0, "a double read as an int");
    check(persisted.get_type_name() == "sample", "the class name");

    lm_generic_struct@ all = lm_generic_struct(o, true);
    array<string> expect = {"a", "ab", "b", "by_value", "c", "flag", "handle_array", "nested", "nums", "poly", "ptr",
                            "s", "small", "v"};
    check(all.num_properties() == expect.length(), "supported count " + all.num_properties());
    for (uint i = 0; i < expect.length(); i++)
        check(all.get_property_name(i) == expect[i], "member " + i + " is " + all.get_property_name(i));
    return done();
}
string typed()
{
    sample o;
    lm_generic_struct@ all = lm_generic_struct(o, true);
    lm_generic_value@ small = all.get_value("small");
    small.set_int8(-5);
    check(small.get_int8() == -5 && o.small == -5, "int8");
    lm_generic_value@ flag = all.get_value("flag");
    flag.set_int32(0);
    check(o.flag && flag.get_bool(), "a bool set as an int");
    check(all.get_value("c").get_type_id() == 4 && all.get_value("c").get_int32() == 1, "an enum");
    check(all.get_value("a").get_vec2().x == 0 && all.get_value("a").get_vec2().y == 0, "an int read as a vec2");
    all.get_value("v").set_vec2(vec2(1, 2));
    check(o.v.x == 1 && o.v.y == 2, "vec2");
    all.get_value("s").set_string("new");
    check(o.s == "new" && all.get_value("s").get_string() == "new", "string");
    lm_generic_value@ handle = all.get_value("handle_array");
    check(handle.get_type_id() == 11 && handle.dereference_array() is null, "a null array handle");
    check(handle.get_array() is null, "a handle taken as an array");
    check(all.get_value("nums").dereference_array() is null, "an array dereferenced");
    check(all.get_value("by_value").dereference_struct() is null, "a member object dereferenced");
    lm_generic_array@ nums = all.get_value("nums").get_array();
    check(nums.get_element_type() == 4 && nums.get_base_element_type() == 4, "int elements");
    check(nums.get_value(nums.get_size()) is null, "past the end");
    lm_generic_array@ nested = all.get_value("nested").get_array();
    check(nested.get_element_type() == 8 && nested.get_base_element_type() == 7, "nested elements");
    check(all.get_value("by_value").get_remote_object(lm_script_api(null)) is null, "a game object as remote");
    check(all.get_value("by_value").get_struct().get_value("q").get_int32() == 3, "a member object");
    serializable@ nothing = null;
    check(lm_generic_struct(nothing, true) is null && lm_linked_object(null) is null, "null handles");
    return done();
}
string keeps_alive()
{
    sample@ o = sample();
    lm_generic_struct@ view = lm_generic_struct(o, true);
    o.a = 42;
    @o = null;
    collect_all_garbage();
    check(view.get_value("a").get_int32() == 42, "the viewed object lives");
    view.unload();
    check(view.get_value("a").get_int32() == 0, "an unloaded view reads empty");
    return done();
}
string follows_changes()
{
    sample o;
    lm_generic_struct@ all = lm_generic_struct(o, true);
    lm_generic_array@ nums = all.get_value("nums").get_array();
    lm_generic_value@ third = nums.get_value(2);
    o.nums.resize(1);
    check(third.get_int32() == 0 && nums.get_size() == 1, "an element past a shrunk array");
    third.set_int32(5);
    o.nums.resize(4);
    o.nums[2] = 9;
    check(third.get_int32() == 9, "an element of a grown array");
    nums.resize(2);
    check(o.nums.length() == 2, "resize through the view");

    @o.ptr = inner();
    lm_generic_value@ q = all.get_value("ptr").dereference_struct().get_value("q");
    check(q.get_int32() == 3, "through a handle");
    inner other;
    other.q = 7;
    @o.ptr = other;
    check(q.get_int32() == 7, "through a reassigned handle");
    @o.ptr = null;
    check(q.get_int32() == 0, "through a null handle");
    q.set_int32(1);

    @o.handle_array = array<int> = {4, 5};
    lm_generic_array@ through = all.get_value("handle_array").dereference_array();
    lm_generic_value@ second = through.get_value(1);
    @o.handle_array = array<int> = {6, 7, 8};
    check(second.get_int32() == 7 && through.get_size() == 3, "a reassigned array handle");
    @o.handle_array = null;
    check(second.get_int32() == 0 && through.get_size() == 0, "a null array handle");

    @o.poly = poly_one();
    lm_generic_value@ one = all.get_value("poly").dereference_struct().get_value("one");
    check(one.get_int32() == 11, "a derived class");
    @o.poly = poly_two();
    check(one.get_int32() == 0, "an object of another class");
    one.set_int32(99);
    check(cast<poly_two>(o.poly).more == 22 && cast<poly_two>(o.poly).two == "two", "written into another class");
    return done();
}
)GAME";

class PluginGeneric : public PluginTest {
protected:
    // Every test starts a new host from the same script, so no view or object carries over from
    // one test to another.
    void SetUp() override { StartHost(kGame); }
};

// Counts how often the text occurs, wherever it starts. Callers pass the closing newline too, so a
// longer message with the same beginning doesn't match.
size_t Count(const std::string& text, const std::string& line)
{
    size_t n = 0;
    // The search resumes one character after each hit, which moves it forward and ends the loop at
    // npos.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

TEST_F(PluginGeneric, ViewsListTheirMembersByName)
{
    std::string output;
    // With false the view lists the four [persist] members, declared b, a, ab, d and given back as
    // a, ab, b, d. The double is listed there although its type code is 0. With true it lists 14
    // of the 16 members, leaving out the double and the dictionary.
    EXPECT_EQ("", Run("members", &output));
    // The one message comes from reading the double d as an int, which gives 0. Absent names and
    // an index past the end give null handles without adding to this count.
    EXPECT_EQ(1u, Count(output, "Incorrect type id when accessing generic value\n")) << output;
}

TEST_F(PluginGeneric, TypedAccessChecksTheTypeCode)
{
    std::string output;
    // A refused access must also leave the object alone: after set_int32(0) on the bool member,
    // o.flag is still true. The enum reads as an int with code 4, while the array of string arrays
    // reports 8 for its elements and 7 for its base elements.
    EXPECT_EQ("", Run("typed", &output));
    // From flag.set_int32(0); the setters for int8, vec2 and string match their members and add
    // nothing.
    EXPECT_EQ(1u, Count(output, "Incorrect type id when setting generic value\n")) << output;
    // An int read as a vec2 (twice), a handle taken as an array.
    EXPECT_EQ(3u, Count(output, "Incorrect type id when accessing generic value\n")) << output;
    // Only nums, an array held by value, is counted here. The member handle_array has the right
    // type code, 11, and its null handle gives null without this message.
    EXPECT_EQ(1u, Count(output, "Incorrect type id when derferencing array\n")) << output;
    // From by_value, which is a member object and not a handle; get_struct() is the call that
    // reaches it.
    EXPECT_EQ(1u, Count(output, "Incorrect type id when derferencing struct\n")) << output;
}

TEST_F(PluginGeneric, AViewKeepsItsObjectAlive)
{
    // Once the script clears its handle and collects, the view is what still holds the sample.
    // Reading 42, and not the initial 2, shows it is the same object. After unload() the view
    // reads 0.
    EXPECT_EQ("", Run("keeps_alive"));
}

TEST_F(PluginGeneric, ValuesFollowResizedArraysAndReassignedHandles)
{
    std::string output;
    // Values taken earlier must find their target anew at each access. The element at index 2
    // reads 0 while the array has one element, then 9 once it has grown to four. A value reached
    // through ptr gives 3, then 7 after the handle is reassigned, then 0 when it is null. A value
    // found in poly_one must not write into the poly_two that replaces it, whose members are laid
    // out differently.
    EXPECT_EQ("", Run("follows_changes", &output));
    // A target that has gone is no type error: reads give 0 and writes are dropped, both without a
    // message.
    EXPECT_EQ("", output);
}

} // namespace
