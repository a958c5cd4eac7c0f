// The interface checks: registration is silent, each type has the members of
// its table and nothing more, every declaration is found by its text, global
// functions and methods are registered in the order of the tables, no global
// function is registered that the tables do not list, and a script that calls
// every registered function and method compiles.
#include "tests/scriptapi/ApiTestSupport.h"
#include "tests/scriptapi/AudioInterfaceTables.h"
#include "tests/scriptapi/OnlineInterfaceTables.h"
#include "tests/scriptapi/ParticleInterfaceTables.h"
#include "tests/scriptapi/PluginInterfaceTables.h"
#include "tests/scriptapi/RenderingInterfaceTables.h"
#include "tests/scriptapi/SceneInterfaceTables.h"

#include <scriptbuilder/scriptbuilder.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

using namespace twapi;

namespace {

// A row is matched against the engine in two ways: properties by index and exact text, methods by
// parsing each declaration. The flag `reference` picks the set of behaviour checks, and
// `constructors` is read only when it is false.
struct TypeTable {
    const char* name;
    std::vector<const char*> properties;  // in registration order
    std::vector<const char*> methods;
    int constructors;                     // value types
    bool reference;                       // ADDREF/RELEASE and one factory
};

// Expected to be script interfaces with no methods at all. The same names seed the list of allowed
// types in NoTypeIsRegisteredThatTheTablesDoNotList, so a new interface has to be added here or
// that check fails.
const char* const kInterfaces[] = {"entity_base",         "serializable",     "level_persist_base",
                                   "stats_persist_base",  "config_persist_base", "fog_presets_base",
                                   "linked_script_object"};

// Returns a reference to one table that lives until the program ends. MethodTables keeps pointers
// to its method vectors, so returning a copy would leave those pointers dangling.
const std::vector<TypeTable>& Types()
{
    // The order inside each row counts, since properties and methods are later compared by index.
    // Spacing in a method's text does not matter because the engine parses it, but const does:
    // `opAdd(const vec2 &in)` and the same text followed by const are different signatures.
    static const std::vector<TypeTable> types = {
        {"lm_time", {"uint minutes", "uint seconds", "uint milliseconds"}, {"void set_time_seconds(float)"}, 1, false},
        {"vec2",
         {"float x", "float y"},
         {"vec2 &opAddAssign(const vec2 &in)", "vec2 &opSubAssign(const vec2 &in)",
          "vec2 &opMulAssign(const vec2 &in)", "vec2 &opMulAssign(float)", "vec2 &opDivAssign(const vec2 &in)",
          "vec2 &opDivAssign(float)", "bool opEquals(const vec2 &in) const", "vec2 opAdd(const vec2 &in)",
          "vec2 opSub(const vec2 &in)", "vec2 opMul(const float) const", "vec2 opMul_r(const float) const",
          "vec2 opDiv(const float)", "float length() const"},
         3, false},
        {"vec3",
         {"float x", "float y", "float z"},
         {"vec3 &opAddAssign(const vec3 &in)", "vec3 &opSubAssign(const vec3 &in)",
          "vec3 &opMulAssign(const vec3 &in)", "vec3 &opMulAssign(float)", "vec3 &opDivAssign(const vec3 &in)",
          "vec3 &opDivAssign(float)", "bool opEquals(const vec3 &in) const", "vec3 opAdd(const vec3 &in) const",
          "vec3 opSub(const vec3 &in) const", "vec3 opMul(float) const", "vec3 opMul_r(float) const",
          "vec3 opDiv(float) const", "float length() const"},
         3, false},
        {"matrix2x2", {"float xx", "float xy", "float yx", "float yy"}, {}, 0, false},
        {"lm_transform", {"vec2 position", "matrix2x2 matrix"}, {}, 0, false},
        {"lm_rectangle",
         {"float top", "float left", "float bottom", "float right"},
         {"float get_width()", "float get_height()", "bool is_point_inside(const vec2 &in)"},
         3, false},
        {"camera",
         {"float x", "float y", "float zoom", "float rotation", "float scale_x", "float scale_y"},
         {"lm_rectangle get_bounds(float, float, float)",
          "vec2 get_source_position(float, float, const vec2& in) const"},
         0, false},
        {"timedate",
         {"int sec", "int min", "int hour", "int mday", "int mon", "int year", "int wday", "int yday", "int isdst"},
         {}, 0, false},
        {"lm_heap_tracker", {}, {"void purge_heap()", "void move_heap_to_gc()"}, 0, true},
        {"lm_lock", {}, {"void lock()", "void unlock()"}, 0, true},
        {"lm_data_cache", {},
         {"bool has_key(const string& in)", "string lookup(const string& in)",
          "void insert(const string& in, const string& in)"},
         0, true},
    };
    return types;
}

// Every global function of the system functions and the value types, in
// registration order.
const std::vector<const char*> kSystemGlobals = {
    "void print(const string &in)", "void _puts(const string &in)", "void show_console()",
    "void clear_console()", "void hide_console()", "float get_time_delta()", "float get_time_delta_offset()",
    "void set_step_rate(float)", "uint get_user_uid()", "int string_to_int(const string &in)",
    "float string_to_float(const string &in)", "int upload_level(const string &in, const string &in, uint, bool)",
    "void open_browser_vault()", "void open_browser_map_page(const string &in)",
    "uint get_level_list_download()", "uint get_level_list_user()", "uint get_level_list_dlc()",
    "uint get_level_save_list()", "uint get_plugin_list()", "uint get_recording_list()",
    "string get_file_at_index(uint)", "void clear_file_list()",
    "void save_config_persist(config_persist_base@+)", "void load_config_persist(config_persist_base@+)",
    "void save_stats_persist(stats_persist_base@+, uint)",
    "void load_stats_persist_engine(stats_persist_base@+, uint)",
    "bool load_level_stats(level_persist_base@+, const string &in)",
    "bool load_level_stats_download(level_persist_base@+, const string &in)",
    "bool load_level_stats_user(level_persist_base@+, const string &in)",
    "bool load_level_stats_dlc(level_persist_base@+, const string &in)",
    "bool load_level_stats_full_path(level_persist_base@+, const string &in)",
    "void save_fog_presets(fog_presets_base@+)", "void load_fog_presets(fog_presets_base@+)",
    "bool delete_level_user(const string &in)", "bool delete_level_download(const string &in)",
    "bool delete_level_save(const string &in)", "bool swap_files(const string &in, const string& in)",
    "string platform()", "string argv0()", "void set_backend_index(uint)", "void set_tracking_version(uint)",
    "void set_fullscreen(bool)", "bool get_fullscreen()", "void exit_game()", "string get_memory_stats_string()",
    "string get_memory_stats_size()", "string get_memory_stats_total()", "string get_memory_stats_total_size()",
    "string get_memory_stats_blocks_free()", "string get_memory_stats_blocks_used()",
    "string get_memory_stats_new_used()", "string get_memory_stats_new_returned()", "float round(float)",
    "float min(float, float)", "float max(float, float)", "uint blend_colours(uint, uint, float)",
    "float lerp(float, float, float)", "vec2 lerp(const vec2 &in, const vec2 &in, float)",
    "vec3 lerp(const vec3 &in, const vec3 &in, float)", "camera lerp(const camera &in, const camera &in, float)",
    "lm_rectangle lerp(const lm_rectangle &in, const lm_rectangle &in, float)",
    "uint hex_to_int(const string &in)", "string int_to_hex(uint)",
    "float point_distance(float,float,float,float)", "float point_angle(float,float,float,float)",
    "float lengthdir_x(float,float)", "float lengthdir_y(float,float)",
    "serializable@ fork_object(serializable@+)", "string serialize_object(serializable@+)",
    "serializable@ deserialize_object(const string& in)", "void set_thread_game(serializable@+)",
    "string compress(const string& in)", "string compress(const string& in, int)",
    "string uncompress(const string& in)", "string sha2(const string& in)", "serializable@ get_thread_game()",
    "void install_heap_filter(bool)", "void thread_signal_work(uint, bool)", "void thread_wait(uint)",
    "bool thread_try_wait(uint)", "void gc_set_aggressive(bool)", "void collect_some_garbage()",
    "void collect_all_garbage()", "string get_entity_type_name(entity_base@+)", "void print_stack_trace()",
    "void print_worker_stack_trace(uint)", "uint32 get_time_us()", "string get_user_directory()",
    "void sleep(int)", "void set_vsync(bool)", "void reset_scenes()",
    "void set_thread_heap_tracker(lm_heap_tracker@+)", "string write_float(float)",
    "float read_float(const string& in)", "timedate localtime(int)", "timedate gmtime(int)",
    "int timestamp_now()", "int create_path(const string& in)", "void set_protocol()",
    "bool keyboard_check(uint)", "bool keyboard_check_pressed(uint)", "bool keyboard_check_released(uint)",
    "bool keyboard_double_tap(uint)", "uint get_current_input()", "void remove_key_press(uint)",
    "bool mouse_check(uint8)", "bool mouse_check_pressed(uint8)", "bool mouse_check_released(uint8)",
    "int mouse_scroll()", "string text_input()", "string get_clipboard_text()",
    "bool set_clipboard_text(string &in)", "float _get_mouse_x()", "float _get_mouse_y()",
    "void set_input_main()", "void set_input_game()", "void update_input()", "void update_input_end()",
};

// The level screenshot functions, one run of their own.
const std::vector<const char*> kLevelScreenshotGlobals = {
    "void load_screenshot_user(const string &in, uint)", "void load_screenshot_dlc(const string &in, uint)",
    "void load_screenshot_download(const string &in, uint)", "void load_screenshot_main(const string &in, uint)",
};

// Left out until the engine part behind them exists.
const std::set<std::string> kNotYet = {};

// The global functions of the whole interface as runs in registration order.
// An area of the interface lists its globals in tables of its own and adds
// each run here, in its place: the checks below then cover it.
struct GlobalRun {
    // Used only in failure messages, to say which table holds a declaration that was not found.
    const char* area;
    const std::vector<const char*>* declarations;
};

// The order of the runs is checked as well as the order inside each one. The order test joins them
// into a single list, so swapping two runs here fails it even when each table is right.
const std::vector<GlobalRun>& GlobalRuns()
{
    static const std::vector<GlobalRun> runs = {
        {"system functions", &kSystemGlobals},
        {"graphics", &twapi::kRenderingGlobals},
        {"level screenshots", &kLevelScreenshotGlobals},
        {"audio", &twapi::kAudioGlobals},
        {"sprites", &twapi::kSpriteGlobals},
        {"online", &twapi::kOnlineGlobals},
        {"level sharing", &twapi::kLevelSharingGlobals},
    };
    return runs;
}

// The methods of every type, each type's table in registration order; an
// area adds its types here too.
struct MethodTable {
    const char* type;
    // Points into the table that owns the row, so that table must outlive this entry.
    const std::vector<const char*>* methods;
};

// Joins the tables of all areas, whose row types differ, into one shape holding just a type name
// and its methods. Each type is looked up by name later, so the order of the areas has no effect
// on the result.
std::vector<MethodTable> MethodTables()
{
    std::vector<MethodTable> tables;
    // The loop variable must stay a reference. With a copy, `&t.methods` would point at a vector
    // destroyed at the end of each round. For the same reason the area functions below must return
    // tables that outlast the call.
    for (const TypeTable& t : Types())
        tables.push_back({t.name, &t.methods});
    for (const twapi::AreaType& t : twapi::AreaTypes())
        tables.push_back({t.name, &t.methods});
    for (const twapi::AudioType& t : twapi::AudioTypes())
        tables.push_back({t.name, &t.methods});
    for (const twapi::ParticleType& t : twapi::ParticleTypes())
        tables.push_back({t.name, &t.methods});
    for (const twapi::OnlineType& t : twapi::OnlineTypes())
        tables.push_back({t.name, &t.methods});
    for (const twapi::SceneAreaType& t : twapi::SceneAreaTypes())
        tables.push_back({t.name, &t.methods});
    for (const twapi::PluginType& t : twapi::PluginTypes())
        tables.push_back({t.name, &t.methods});
    return tables;
}

// The declarations of the add-ons alone, to tell the interface's own apart.
std::set<std::string> AddOnGlobals()
{
    // A second engine that receives the base types and nothing else, so whatever it lists belongs
    // to the add-ons.
    asIScriptEngine* e = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    lmScript::RegisterBaseTypes(e, false);
    std::set<std::string> out;
    // Text is collected because function pointers from this engine mean nothing in the tested one.
    // The three flags ask for object name, namespace and parameter names. Callers must pass the
    // same three, or the strings would differ and add-on functions would be taken for the
    // interface's own.
    for (asUINT i = 0; i < e->GetGlobalFunctionCount(); ++i)
        out.insert(e->GetGlobalFunctionByIndex(i)->GetDeclaration(true, true, true));
    // The set holds its own copies of the strings, so the engine can go before the set is
    // returned.
    e->ShutDownAndRelease();
    return out;
}

// Works like AddOnGlobals but collects bare type names, which the callers compare with GetName()
// of the types in the tested engine.
std::set<std::string> AddOnTypes()
{
    asIScriptEngine* e = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    lmScript::RegisterBaseTypes(e, false);
    std::set<std::string> out;
    for (asUINT i = 0; i < e->GetObjectTypeCount(); ++i)
        out.insert(e->GetObjectTypeByIndex(i)->GetName());
    e->ShutDownAndRelease();
    return out;
}

// A local variable of the type for a generated call. A parameter of any
// type ("?&in") reports no type id (below 0): an int stands in for it.
std::string VariableOf(asIScriptEngine* e, int typeId, const std::string& name)
{
    if (typeId < 0)
        return "int " + name + " = 0;";
    // The second argument includes the namespace, so the type resolves from the generated
    // function, which sits in the global scope.
    std::string decl = e->GetTypeDeclaration(typeId, true);
    // A handle parameter needs a handle variable. The mark is added only when the declaration
    // lacks it, so `serializable@` stays as it is and never becomes `serializable@@`.
    if ((typeId & asTYPEID_OBJHANDLE) && decl.back() != '@')
        decl += "@";
    // Handled apart from the numbers because the script language does not convert 0 to bool.
    if (typeId == asTYPEID_BOOL)
        return decl + " " + name + " = false;";
    // The ids above bool up to double are the integer and floating point types. They get a value
    // because the engine warns about a primitive that is read before it is set, and the test that
    // uses this text expects no messages at all.
    if (typeId > asTYPEID_BOOL && typeId <= asTYPEID_DOUBLE)
        return decl + " " + name + " = 0;";
    // Objects are default constructed and handles start as null. That is enough here, since the
    // generated script is compiled and not run.
    return decl + " " + name + ";";
}

// Writes one variable per parameter and then the call. For `float min(float, float)` with index 7
// the text is `float a7_0 = 0;`, `float a7_1 = 0;` and `min(a7_0, a7_1);`. Named variables are
// used instead of literals so that reference parameters have something to bind to. The result of
// the call is dropped.
std::string CallOf(asIScriptEngine* e, asIScriptFunction* f, const std::string& callee, int index)
{
    std::ostringstream body;
    std::ostringstream args;
    for (asUINT p = 0; p < f->GetParamCount(); ++p) {
        int typeId = 0;
        f->GetParam(p, &typeId);
        const std::string arg = "a" + std::to_string(index) + "_" + std::to_string(p);
        body << "  " << VariableOf(e, typeId, arg) << "\n";
        // The comma goes before each argument but the first, so a function without parameters
        // gives an empty list and the call reads `name()`.
        args << (p ? ", " : "") << arg;
    }
    body << "  " << callee << "(" << args.str() << ");\n";
    return body.str();
}

} // namespace

// Adds nothing to ApiHost and serves to group the tests under one suite name. GoogleTest
// constructs a new fixture object for each test.
class InterfaceChecks : public ApiHost {};

TEST_F(InterfaceChecks, RegistrationPrintsNoMessage)
{
    // Compared with the empty string, rather than tested for emptiness, so that a failure prints
    // the text itself.
    EXPECT_EQ("", registrationOutput);
}

TEST_F(InterfaceChecks, InterfacesExistWithoutMethods)
{
    for (const char* name : kInterfaces) {
        asITypeInfo* t = engine->GetTypeInfoByName(name);
        // Stops the test at the first missing name, because the lines below dereference the type.
        ASSERT_NE(nullptr, t) << name;
        // The engine sets this flag on script classes and on interfaces, not on types registered
        // from application classes, so a name registered as an ordinary object type fails here.
        EXPECT_TRUE(t->GetFlags() & asOBJ_SCRIPT_OBJECT) << name;
        EXPECT_EQ(0u, t->GetMethodCount()) << name;
    }
}

// Checks both directions for each row: equal counts together with a successful lookup of every
// listed member leave no room for an extra one. vec2 lists 13 methods, so a fourteenth would pass
// all 13 lookups and still fail on the count. This relies on a row not listing the same method
// twice.
TEST_F(InterfaceChecks, EachTypeHasExactlyTheMembersOfItsTable)
{
    for (const TypeTable& table : Types()) {
        // Adds the type's name to each failure in this round, which is why the checks below do not
        // print it.
        SCOPED_TRACE(table.name);
        asITypeInfo* t = engine->GetTypeInfoByName(table.name);
        ASSERT_NE(nullptr, t);
        // Has to be fatal: the loop runs to the engine's count and indexes the table with it, so a
        // shorter table would be read past its end.
        ASSERT_EQ(table.properties.size(), t->GetPropertyCount());
        for (asUINT i = 0; i < t->GetPropertyCount(); ++i)
            EXPECT_EQ(table.properties[i], std::string(t->GetPropertyDeclaration(i)));
        EXPECT_EQ(table.methods.size(), t->GetMethodCount());
        for (const char* decl : table.methods)
            EXPECT_NE(nullptr, t->GetMethodByDecl(decl)) << decl;
        if (table.reference) {
            // Masks three flags and expects one of them: reference counted, not garbage collected,
            // not a value.
            EXPECT_EQ(asOBJ_REF, t->GetFlags() & (asOBJ_REF | asOBJ_GC | asOBJ_VALUE));
            EXPECT_EQ(0, t->GetSize());
            EXPECT_EQ(1u, t->GetFactoryCount());
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_ADDREF));
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_RELEASE));
            // The two are ADDREF and RELEASE. The engine leaves factories out of this count, so
            // they are checked separately through GetFactoryCount.
            EXPECT_EQ(2u, t->GetBehaviourCount());
        } else {
            EXPECT_TRUE(t->GetFlags() & asOBJ_VALUE);
            EXPECT_TRUE(t->GetFlags() & asOBJ_POD);
            EXPECT_EQ(table.constructors, CountBehaviours(t, asBEHAVE_CONSTRUCT));
            // With the line above, this says that constructors are the only behaviours. A
            // destructor or any other behaviour would raise the total above the constructor count.
            // The cast avoids comparing signed with unsigned.
            EXPECT_EQ(asUINT(table.constructors), t->GetBehaviourCount());
        }
    }
}

// Scripts and engine code share the memory of these types, so size and class flags have to agree
// with the C++ side. The flags for all-integer or all-float members matter to native calls, where
// some platforms pass such classes in different registers.
TEST_F(InterfaceChecks, ValueTypesHaveTheSizesAndFlagsOfTheirEngineTypes)
{
    struct Row {
        const char* name;
        int size;
        asDWORD extra;
    };
    // Sizes are in bytes and follow from the members: lm_time is three 4-byte integers, 12, and
    // lm_transform is a vec2 of 8 plus a matrix2x2 of 16, 24. timedate uses sizeof because the C
    // library's tm differs between platforms.
    const Row rows[] = {{"lm_time", 12, asOBJ_APP_CLASS_ALLINTS}, {"vec2", 8, asOBJ_APP_CLASS_ALLFLOATS},
                        {"vec3", 12, asOBJ_APP_CLASS_ALLFLOATS},  {"matrix2x2", 16, 0},
                        {"lm_transform", 24, 0},                  {"lm_rectangle", 16, 0},
                        {"camera", 24, asOBJ_APP_CLASS_ALLFLOATS}, {"timedate", int(sizeof(tm)), 0}};
    for (const Row& row : rows) {
        asITypeInfo* t = engine->GetTypeInfoByName(row.name);
        ASSERT_NE(nullptr, t) << row.name;
        EXPECT_EQ(row.size, t->GetSize()) << row.name;
        const asDWORD want = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | row.extra;
        // The mask covers the wanted flags plus those that must be absent. If vec2 also carried
        // the all-integers flag, that bit would survive the mask and the values would differ.
        // Flags outside the mask are not compared.
        EXPECT_EQ(want, t->GetFlags() & (want | asOBJ_APP_CLASS_ALLINTS | asOBJ_APP_CLASS_ALLFLOATS | asOBJ_REF))
            << row.name;
    }
}

TEST_F(InterfaceChecks, EveryGlobalIsFoundByItsDeclarationAndNoOtherIsRegistered)
{
    // Holds the engine's function pointers rather than text, so the second loop does not depend on
    // how a table spells a declaration.
    std::set<asIScriptFunction*> listed;
    size_t notYet = 0;
    for (const GlobalRun& run : GlobalRuns()) {
        for (const char* decl : *run.declarations) {
            asIScriptFunction* f = engine->GetGlobalFunctionByDecl(decl);
            // Matches the exact text of the table entry, so an entry in kNotYet must be spelled as
            // it is in its table. While that set is empty this branch is not taken.
            if (kNotYet.count(decl)) {
                // Registered by the issue that builds the engine part behind it.
                ++notYet;
                // An entry that is excused from existing still counts as listed once it is
                // registered; otherwise the second loop would report it as unknown.
                if (f)
                    listed.insert(f);
                continue;
            }
            // Not fatal, so one run reports every missing declaration. That is why the pointer is
            // tested again before it is stored.
            EXPECT_NE(nullptr, f) << run.area << ": " << decl;
            if (f)
                listed.insert(f);
        }
    }
    EXPECT_EQ(kNotYet.size(), notYet) << "a not-yet entry is in no table";

    const std::set<std::string> addOns = AddOnGlobals();
    // The opposite direction: whatever the engine holds beyond the add-ons must have been found
    // through a table above.
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
        asIScriptFunction* f = engine->GetGlobalFunctionByIndex(i);
        if (addOns.count(f->GetDeclaration(true, true, true)))
            continue;
        EXPECT_TRUE(listed.count(f)) << "not in the tables: " << f->GetDeclaration();
    }
}

// Registration order is part of the interface: the tables list globals and
// methods in it, and the engine keeps both in the order they were registered.
TEST_F(InterfaceChecks, GlobalsAndMethodsAreRegisteredInTheOrderOfTheTables)
{
    // Globals: the registered ones of the tables, run after run, against the
    // engine's own list without the add-ons.
    std::vector<std::string> expected;
    // Table entries that the engine does not know are left out here, as the test above reports
    // them. The engine's own text is stored on both sides, so `const string& in` and `const string
    // &in` compare equal.
    for (const GlobalRun& run : GlobalRuns())
        for (const char* decl : *run.declarations)
            if (asIScriptFunction* f = engine->GetGlobalFunctionByDecl(decl))
                expected.push_back(f->GetDeclaration());
    const std::set<std::string> addOns = AddOnGlobals();
    std::vector<std::string> registered;
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
        asIScriptFunction* f = engine->GetGlobalFunctionByIndex(i);
        if (!addOns.count(f->GetDeclaration(true, true, true)))
            registered.push_back(f->GetDeclaration());
    }
    const size_t n = std::min(expected.size(), registered.size());
    size_t at = 0;
    // Stops at the first difference, since one misplaced function shifts those after it. With
    // tables A, B, C and registrations A, C, B it stops at 1 and reports that place alone.
    while (at < n && expected[at] == registered[at])
        ++at;
    EXPECT_EQ(expected.size(), registered.size());
    // When one list is just the beginning of the other, `at` reaches `n`, there is no pair to
    // show, and the size check alone fails.
    if (at < n) {
        ADD_FAILURE() << "global " << at << " is registered as " << registered[at] << ", the tables have "
                      << expected[at] << " there";
    }

    // Methods: each type's in the order of its table.
    for (const MethodTable& table : MethodTables()) {
        asITypeInfo* t = engine->GetTypeInfoByName(table.type);
        ASSERT_NE(nullptr, t) << table.type;
        // Bounded by both lengths so that neither side is read past its end. A difference in
        // length is not judged by this loop.
        for (asUINT i = 0; i < t->GetMethodCount() && i < table.methods->size(); ++i) {
            // The lookup gives null for a declaration the type does not have, which then differs
            // from `got` and is reported as a mismatch.
            asIScriptFunction* want = t->GetMethodByDecl((*table.methods)[i]);
            asIScriptFunction* got = t->GetMethodByIndex(i);
            EXPECT_EQ(want, got) << table.type << " method " << i << " is registered as "
                                 << got->GetDeclaration() << ", the table has " << (*table.methods)[i];
        }
    }
}

// Garbage-collected types get their collector behaviours in a fixed order;
// the engine numbers registered functions in the order they come.
TEST_F(InterfaceChecks, CollectorBehavioursAreRegisteredInTheirOrder)
{
    // A separate engine with one empty probe type, so the test sees what RegisterGCBehaviors does
    // by itself.
    asIScriptEngine* e = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    ASSERT_GE(e->RegisterObjectType("gc_probe", 0, asOBJ_REF | asOBJ_GC), 0);
    lmScript::RegisterGCBehaviors(e, "gc_probe");
    asITypeInfo* t = e->GetTypeInfoByName("gc_probe");
    // Keyed by behaviour, so walking the map would follow the enum's values and say nothing about
    // registration. The ids it stores carry the order.
    std::map<asEBehaviours, int> ids;
    for (asUINT i = 0; i < t->GetBehaviourCount(); ++i) {
        asEBehaviours b;
        asIScriptFunction* f = t->GetBehaviourByIndex(i, &b);
        ids[b] = f->GetId();
    }
    const asEBehaviours order[] = {asBEHAVE_ADDREF,     asBEHAVE_RELEASE,  asBEHAVE_SETGCFLAG, asBEHAVE_GETGCFLAG,
                                   asBEHAVE_GETREFCOUNT, asBEHAVE_ENUMREFS, asBEHAVE_RELEASEREFS};
    // Must come before the loop: operator[] would insert an id of 0 for a missing behaviour and
    // make the comparisons meaningless.
    ASSERT_EQ(7u, ids.size());
    // Starts at 1 to compare each entry with the one before it. Six rising pairs are enough to
    // prove the order of all seven.
    for (size_t i = 1; i < 7; ++i)
        EXPECT_LT(ids[order[i - 1]], ids[order[i]]) << "behaviour " << i;
    e->ShutDownAndRelease();
}

TEST_F(InterfaceChecks, NoTypeIsRegisteredThatTheTablesDoNotList)
{
    const std::set<std::string> addOns = AddOnTypes();
    // The interfaces are included because the engine counts them among its object types.
    std::set<std::string> listed(std::begin(kInterfaces), std::end(kInterfaces));
    for (const TypeTable& t : Types())
        listed.insert(t.name);
    for (const twapi::AreaType& t : twapi::AreaTypes())
        listed.insert(t.name);
    for (const twapi::AudioType& t : twapi::AudioTypes())
        listed.insert(t.name);
    for (const twapi::ParticleType& t : twapi::ParticleTypes())
        listed.insert(t.name);
    for (const twapi::OnlineType& t : twapi::OnlineTypes())
        listed.insert(t.name);
    for (const twapi::SceneAreaType& t : twapi::SceneAreaTypes())
        listed.insert(t.name);
    for (const twapi::PluginType& t : twapi::PluginTypes())
        listed.insert(t.name);
    // Looks in one direction only: a listed name that is not registered goes unnoticed here and is
    // left to the tests that look types up by name.
    for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i) {
        const std::string name = engine->GetObjectTypeByIndex(i)->GetName();
        if (!addOns.count(name)) {
            EXPECT_TRUE(listed.count(name)) << "not in the tables: " << name;
        }
    }
}

// Generates the script from what the engine reports, not from the tables, so a new registration is
// covered without an edit here. It shows that each declaration can be used from script code, and
// nothing is executed.
TEST_F(InterfaceChecks, AScriptCallingEveryFunctionAndMethodCompiles)
{
    const std::set<std::string> addOns = AddOnGlobals();
    std::ostringstream code;
    code << "void calls() {\n";
    int index = 0;
    int calls = 0;
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
        asIScriptFunction* f = engine->GetGlobalFunctionByIndex(i);
        if (addOns.count(f->GetDeclaration(true, true, true)))
            continue;
        // Each call gets a block of its own, which lets the method calls below reuse the name `o`.
        // The running index also keeps the argument names distinct.
        code << " {\n" << CallOf(engine, f, f->GetName(), index++) << " }\n";
        ++calls;
    }
    const std::set<std::string> addOnTypes = AddOnTypes();
    for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i) {
        asITypeInfo* t = engine->GetObjectTypeByIndex(i);
        if (addOnTypes.count(t->GetName()))
            continue;
        // Reference types are held through a handle, which stays null, so a type without a factory
        // can be covered too. Value types are declared directly.
        const bool ref = (t->GetFlags() & asOBJ_REF) != 0;
        // Interfaces come through this loop as well, but having no methods they add no calls.
        for (asUINT m = 0; m < t->GetMethodCount(); ++m) {
            asIScriptFunction* f = t->GetMethodByIndex(m);
            code << " {\n  " << t->GetName() << (ref ? "@ o;\n" : " o;\n")
                 << CallOf(engine, f, std::string("o.") + f->GetName(), index++) << " }\n";
            ++calls;
        }
        // `ref` in the condition ends the loop at once for value types. A factory is called
        // through the type's name, so lm_lock gives `lm_lock();`.
        for (asUINT k = 0; ref && k < t->GetFactoryCount(); ++k) {
            code << " {\n" << CallOf(engine, t->GetFactoryByIndex(k), t->GetName(), index++) << " }\n";
            ++calls;
        }
    }
    code << "}\n";
    std::string messages;
    EXPECT_TRUE(Build(code.str(), &messages)) << messages << "\n" << code.str();
    // Stricter than a successful build: a warning also fails the test.
    EXPECT_EQ("", messages);
    // Guards against passing for nothing. If the filters dropped every function, the empty `calls`
    // would still compile.
    EXPECT_GT(calls, 100);
}

// Tests the interface against real script code, which uses it in ways the generated calls do not.
TEST_F(InterfaceChecks, TheShippedMainScriptBuildsAgainstTheInterface)
{
    // Built the way the host builds it: metadata and #if through the builder.
    CScriptBuilder builder;
    ASSERT_GE(builder.StartNewModule(engine, "shipped"), 0);
    const std::string path = std::string(TW_SOURCE_DIR) + "/content_src/scripts/source/main.cpp";
    ASSERT_GE(builder.AddSectionFromFile(path.c_str()), 0);
    // Captures standard output around the build alone. No fatal check may stand between this and
    // GetCapturedStdout, because its early return would leave the capture running into later
    // tests.
    testing::internal::CaptureStdout();
    const int r = builder.BuildModule();
    const std::string messages = testing::internal::GetCapturedStdout();
    EXPECT_GE(r, 0) << messages;
    // Other output is tolerated here; only text marked `ERR ` fails, even when the builder returns
    // success.
    EXPECT_EQ(std::string::npos, messages.find("ERR ")) << messages;
}
