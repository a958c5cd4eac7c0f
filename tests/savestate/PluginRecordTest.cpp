// The records of data caches, plug-in hosts, remote types and objects,
// linked objects and functions and generic views: states written byte by byte
// from the layouts load into the graphs they describe and our writer gives
// the same bytes; the Parts' edge cases and hostile records, per record, as
// tables; blobs this installation did not compile are never loaded.
#include "plugins/lmRemoteScriptObject.h"
#include "script/lmDataCache.h"
#include "streaming/lmSceneProp.h"
#include "tests/savestate/PluginStateSupport.h"

#include <functional>

using namespace twsave;

namespace {

// Source of the plug-in that SetUp writes as cnt.as. The counter's total is what the plug-in
// object's record saves; prop_holder and with_value exist for the cases in which a plug-in object
// reaches a registered type that a state may not make or write.
const char* const kPlugin = R"PLUGIN(
class counter : callback_base
{
    int total = 0;
    int add(int v) { total += v; return total + base(); }
}
class prop_holder { lm_prop@ p; }
class with_value { dictionaryValue v; }
)PLUGIN";

// The game's side. The make_ functions build a root to be saved, and the check_ functions return
// done(), which the tests compare with an empty string. The box declares its nine handles in the
// order in which BoxIds::Fields() writes them, so both change together. As this is a raw string,
// escapes such as \xc3\xa9 reach the script compiler undecoded. A call of add(1) on a loaded graph
// gives 106: the saved total 5, plus 1, plus the user script's base_value 100.
const char* const kGame = R"GAME(
class api_probe : linked_script_object { int value = 0; void api_set(int v) { value = v; } int api_get() { return value; } }
class user_script : linked_script_object { int base_value = 100; int api_base() { return base_value; } }
class creature : entity_base {}
class api_lm_prop : linked_script_object { int api_get() { return 1; } }
class bag : serializable { [persist] int count = 3; [persist] array<int> list = {10, 11, 12, 13, 14, 15, 16}; }
class box : serializable
{
    lm_data_cache@ cache;
    lm_script_api@ api;
    lm_remote_script_type@ type;
    lm_linked_function@ fn;
    lm_linked_object@ linked;
    lm_remote_script_object@ remote;
    lm_generic_struct@ view;
    lm_generic_value@ value;
    lm_generic_array@ array_view;
}

serializable@ make_cache()
{
    box b;
    @b.cache = lm_data_cache();
    b.cache.insert("b", "two");
    b.cache.insert("\xc3\xa9", "e");
    b.cache.insert("a", "");
    b.cache.insert("B", "upper");
    return b;
}
string check_cache(serializable@ r)
{
    lm_data_cache@ c = cast<box>(r).cache;
    check(c.lookup("B") == "upper" && c.lookup("a") == "" && c.has_key("a") && c.lookup("b") == "two" &&
          c.lookup("\xc3\xa9") == "e", "the entries");
    return done();
}

serializable@ make_graph()
{
    box b;
    @b.api = lm_script_api(user_script());
    check(b.api.load_script("cnt.as", true), "the plug-in compiles");
    b.api.add_creatable_type("creature");
    @b.type = b.api.find_remote_type("counter");
    @b.fn = b.type.find_method("int add(int)");
    api_probe p;
    p.value = 4;
    @b.linked = lm_linked_object(p);
    @b.remote = b.type.instantiate();
    b.remote.invoke_method_i1(b.fn, 5);
    return b;
}
string check_graph(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.remote.invoke_method_i1(b.fn, 1) == 106, "the plug-in's total and its user script");
    check(b.type.get_name() == "counter" && b.type.instantiate() !is null, "the remote type");
    check(cast<api_probe>(b.linked.get_object()).value == 4, "the linked object");
    check(b.api.create_entity_object("creature") !is null, "a creatable class");
    check(b.remote.get_api() is b.api, "the remote object's host");
    return done();
}
string check_empty_host(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.type.get_name() == "" && b.type.instantiate() is null, "no class");
    check(b.fn.get_metadata() == "" && b.remote.invoke_method_i1(b.fn, 1) == 0, "no method");
    check(!b.remote.valid(), "no plug-in object");
    check(b.api.find_remote_type("counter") is null, "no module");
    return done();
}
string check_no_type(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.type.get_name() == "" && b.type.instantiate() is null, "the class is not there");
    check(b.remote.invoke_method_i1(b.fn, 1) == 106, "the rest goes on");
    return done();
}
string check_no_method(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.remote.invoke_method_i1(b.fn, 1) == 0 && b.remote.valid(), "the method is not there");
    return done();
}
string check_unloaded(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.remote.invoke_method_i1(b.fn, 1) == 0, "an unloaded plug-in takes no calls");
    return done();
}
string check_not_creatable(serializable@ r)
{
    check(cast<box>(r).api.create_entity_object("creature") is null, "no creatable class");
    return done();
}

serializable@ make_value_holder()
{
    box b;
    @b.api = lm_script_api(null);
    b.api.load_script("cnt.as", true);
    @b.remote = b.api.find_remote_type("with_value").instantiate();
    return b;
}

serializable@ make_empty_api() { box b; @b.api = lm_script_api(null); return b; }

serializable@ make_views()
{
    box b;
    bag g;
    @b.view = lm_generic_struct(g, false);
    @b.array_view = b.view.get_value("list").get_array();
    @b.value = b.array_view.get_value(5);
    return b;
}
string check_views(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.value.get_type_id() == 4 && b.value.get_int32() == 15, "element 5");
    b.value.set_int32(50);
    check(b.array_view.get_value(5).get_int32() == 50 && b.array_view.get_size() == 7, "the array it views");
    check(b.view.num_properties() == 2 && b.view.get_value("count").get_int32() == 3, "the struct view");
    return done();
}
string check_wrong_type(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.value.get_type_id() == 0 && b.value.get_float() == 0 && b.value.get_int32() == 0, "an empty value");
    check(b.array_view.get_value(5).get_int32() == 15, "the array is there");
    return done();
}
string check_no_array(serializable@ r)
{
    box@ b = cast<box>(r);
    check(b.array_view.get_size() == 0 && b.array_view.get_value(0) is null, "an array view of nothing");
    check(b.value.get_type_id() == 0 && b.value.get_int32() == 0, "a value of nothing");
    return done();
}
)GAME";

// Finds a handle member of a script object by its name. The address of a handle property is the
// slot holding the pointer, hence the T** and the dereference. No reference is added, so the
// result lives only as long as the root keeps it, and the cast is unchecked: T has to be the
// member's real type.
template <typename T>
T* Held(asIScriptObject* root, const char* property)
{
    for (asUINT i = 0; i < root->GetPropertyCount(); ++i)
        if (std::string(root->GetPropertyName(i)) == property)
            return *static_cast<T**>(root->GetAddressOfProperty(i));
    // A null result means either that no property has this name or, from the loop above, that the
    // handle itself is null.
    return nullptr;
}

// The handles of a box, in their order, as ids.
struct BoxIds {
    // An id is the position of a record in the state, counted from 1, and 0 stands for a null
    // handle.
    uint32_t cache = 0, api = 0, type = 0, fn = 0, linked = 0, remote = 0, view = 0, value = 0, array = 0;
    // Nine ids of four bytes each. The record carries no member names, so this order alone decides
    // which handle gets which object.
    Bytes Fields() const { return Bytes().u32(cache).u32(api).u32(type).u32(fn).u32(linked).u32(remote).u32(view).u32(value).u32(array); }
};

// One case: a state, whether it loads, what the load printed (compared when
// not null), the check of the loaded root, and whether the loaded root saves
// to the state's bytes again.
struct Case {
    const char* name;
    // The bytes given to Load.
    std::string state;
    bool loads;
    // Name of a check_ function in kGame; null runs none.
    const char* check = nullptr;
    // An empty string demands that the load prints nothing. Null leaves the text open, but a
    // refused load must then still pass RefusedWithALine.
    const char* printed = nullptr;
    // The bytes expected when the loaded root is saved; empty skips the comparison. They can
    // differ from `state`, as when a key that came twice is written once.
    std::string again = std::string();
};

// What RefusedWithALine is given for refused cases that state no exact text.
const char* const kRefused = "inflation of object failed\n";

// The fields of a prop as its record writes them.
Bytes PropRecord()
{
    // The prop writes its own fields through a checkpoint with no input, so the one case using
    // them has a well-formed record and its refusal comes from the type alone.
    lmSceneProp* prop = new lmSceneProp();
    lmCheckpoint writing(nullptr, nullptr);
    prop->Tidemod_SaveState(writing);
    prop->Release();
    Bytes b;
    b.bytes.assign(writing.GetData().begin(), writing.GetData().end());
    return b;
}
// Printed once for a host whose blob is refused. The load itself goes on, with that host left
// empty, unless another record needs a type from the plug-in's module.
const char* const kForeign = "Plug-in blob refused: this installation did not compile it\n";

} // namespace

// Fixture for all record tests. SetUp provides the plug-in file and the game script, GraphState()
// and ViewsState() turn a description with one or more altered fields into a state's bytes, and
// Run() loads a table of such states one after another in the same host.
class PluginRecords : public PluginStateHost {
protected:
    void SetUp() override
    {
        // The file has to be there before a maker in kGame calls load_script("cnt.as").
        twplug::WritePlugin("cnt.as", kPlugin);
        // A fatal failure inside StartHost returns only from StartHost; the macro makes SetUp
        // return as well.
        ASSERT_NO_FATAL_FAILURE(StartHost(kGame));
    }

    // Takes each case through load, printed text, check and second save. The expectations are not
    // fatal, so one failing case does not keep the later ones from running.
    void Run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // Puts the case's name into each failure message, as all cases fail on the same lines.
            SCOPED_TRACE(c.name);
            std::string printed;
            asIScriptObject* loaded = Load(c.state, &printed);
            if (c.printed) {
                EXPECT_EQ(c.printed, printed);
            }
            if (!c.loads) {
                EXPECT_EQ(nullptr, loaded);
                // With an exact text the comparison above has already covered the output.
                if (!c.printed) {
                    EXPECT_TRUE(RefusedWithALine(printed, kRefused));
                }
            } else {
                EXPECT_NE(nullptr, loaded) << printed;
            }
            // The check runs on the live graph before the save below and may change it.
            if (loaded && c.check) {
                EXPECT_EQ("", Check(c.check, loaded));
            }
            // A case that gives both a check and these bytes needs a check that leaves the saved
            // values alone: check_graph, for one, raises the counter's total from 5 to 6.
            if (loaded && !c.again.empty()) {
                EXPECT_EQ(Hex(c.again), Hex(Save(loaded)));
            }
            if (loaded)
                loaded->Release();
            // Done after the root is released, so that objects of this case which only hold one
            // another are not carried into the next one.
            CollectAll();
        }
    }

    // The plug-in graph of make_graph(): the host, the box (2), its plug-in
    // host (3, a priority object), remote type (4), linked function (5),
    // linked object (6) and remote object (7); the user_script object (8),
    // the game object linked (9) and the plug-in object (10).
    struct Graph {
        // Both come from a plug-in compiled during the test, through MadeGraph(), because a blob
        // from elsewhere would be refused.
        std::string module, blob;
        bool unloaded = false;
        uint32_t user = 8;
        // Kept apart from the vector's size so that a case can claim a count its names do not
        // match. It is signed for the case with -1.
        int32_t creatableCount = 1;
        std::vector<std::string> creatable = {"creature"};
        // Also independent of `live`, for the case that claims 0xFFFFFFFF remote objects.
        uint32_t liveCount = 1;
        std::vector<uint32_t> live = {7};
        // The remote type is saved by class name, the function by class name and declaration. A
        // load looks them up in the module again, so a name that is not found leaves an empty type
        // or function and the load still succeeds.
        std::string typeName = "counter", fnClass = "counter", fnDecl = "int add(int)";
        // Ids of the objects these records point to: host 3, game object 9 and plug-in object 10.
        uint32_t typeApi = 3, fnApi = 3, linkedObject = 9, remoteApi = 3, remoteObject = 10;
        // False leaves out record 10, and the records in `more` then begin at 10 instead of 11.
        bool withPluginObject = true;
        // Ids that State() takes separately from the records. The cases that add a second host as
        // record 11 list it here too.
        std::vector<uint32_t> priority = {3};
        std::vector<Bytes> more;  // records 11 and on
    };

    // Writes a plug-in host's record in its field order. Both counts are written as given and not
    // taken from the vectors, which lets the hostile cases disagree with what follows.
    Bytes ApiRecord(const std::string& module, const std::string& blob, bool unloaded, uint32_t user,
                    int32_t creatableCount, const std::vector<std::string>& creatable, uint32_t liveCount,
                    const std::vector<uint32_t>& live)
    {
        // The cast keeps the bits of a negative count: -1 is written as 0xFFFFFFFF.
        Bytes b = Value("lm_script_api").str(module).str(blob).u8(unloaded).u32(user).u32(uint32_t(creatableCount));
        for (const std::string& name : creatable)
            b.str(name);
        b.u32(liveCount);
        for (uint32_t id : live)
            b.u32(id);
        return b;
    }

    // Builds the whole state. A record's place in the vector is its id, so RootRecord is 1, the
    // box 2 and the api_probe 9; inserting a record anywhere but at the end would shift the ids
    // that the others hold.
    std::string GraphState(const Graph& g)
    {
        BoxIds box;
        box.api = 3, box.type = 4, box.fn = 5, box.linked = 6, box.remote = 7;
        std::vector<Bytes> records = {
            RootRecord(2),
            Value("box").add(box.Fields()),
            ApiRecord(g.module, g.blob, g.unloaded, g.user, g.creatableCount, g.creatable, g.liveCount, g.live),
            Value("lm_remote_script_type").str(g.typeName).u32(g.typeApi),
            Value("lm_linked_function").str(g.fnClass).str(g.fnDecl).u32(g.fnApi),
            Value("lm_linked_object").u32(g.linkedObject),
            Value("lm_remote_script_object").u32(g.remoteApi).u32(g.remoteObject),
            Value("user_script").u32(100),
            Value("api_probe").u32(4),
        };
        // Becomes record 10. Its one field is the total, 5 after make_graph() called add(5), and
        // its type is named together with the host's module.
        if (g.withPluginObject)
            records.push_back(PluginValue(g.module, "counter").u32(5));
        records.insert(records.end(), g.more.begin(), g.more.end());
        return State(records, g.priority);
    }

    // The graph as make_graph() leaves it, with the module and blob of the
    // plug-in it compiled; the made root stays in `made`.
    Graph MadeGraph()
    {
        // Meant to be called once in a test, since `made` is overwritten without a release.
        Graph g;
        made = Make("make_graph");
        lmScriptApi* api = made ? Held<lmScriptApi>(made, "api") : nullptr;
        // If the plug-in did not compile, module and blob stay empty. The tests assert a non-empty
        // blob before they use the graph.
        if (api && api->GetModule()) {
            g.module = api->GetModule()->GetName();
            g.blob = api->GetByteCode();
        }
        return g;
    }

    // The views of make_views(): the box (2), its struct view (3) of the bag
    // (6), its element value (4) and its array view (5) of the list member,
    // whose value (7) is position 1 of the struct view; the list itself (8).
    struct Views {
        // A view names its owner and, when it views a member, the value view that leads there. The
        // struct view looks at the bag directly and has 0 for the second.
        uint32_t structOwner = 6, structValue = 0;
        // Position 5 of the array view 5. The list runs from 10 to 16, so the value there is 15.
        uint32_t elementContainer = 5, elementIndex = 5;
        // AngelScript's type id of int. A value view whose recorded type does not match the
        // element loads as an empty value.
        int32_t elementType = 4;
        // The array view has the same owner as the struct view but gets to the list through value
        // 7.
        uint32_t arrayOwner = 6, arrayValue = 7;
        // Position 1 of struct view 3 is the bag's second member, `list`; position 0 is `count`.
        uint32_t listContainer = 3, listIndex = 1;
        // The views' all-properties flags, or none (a record ending after
        // its value view).
        bool flags = true;
    };

    // As in GraphState(), the order of the records gives the ids that the Views fields refer to:
    // struct view 3, element 4, array view 5, bag 6, list value 7 and list 8.
    std::string ViewsState(const Views& v)
    {
        BoxIds box;
        box.view = 3, box.value = 4, box.array = 5;
        // The 7 is the number of elements, and the loop below writes them as 10 to 16.
        Bytes list = Bytes().u32(1).declared("int[]").u32(7);
        for (int n = 10; n <= 16; ++n)
            list.u32(uint32_t(n));
        Bytes view = Value("lm_generic_struct").u32(v.structOwner).u32(v.structValue);
        Bytes array = Value("lm_generic_array").u32(v.arrayOwner).u32(v.arrayValue);
        // Without the flags both view records end after their two ids.
        if (v.flags) {
            view.u8(0);
            array.u8(0);
        }
        return State({RootRecord(2), Value("box").add(box.Fields()), view,
                          Value("lm_generic_value").u32(v.elementContainer).u32(v.elementIndex).u32(uint32_t(v.elementType)),
                          array,
                          Value("bag").u32(3).u32(8),
                          Value("lm_generic_value").u32(v.listContainer).u32(v.listIndex).u32(uint32_t(ArrayOfInt())),
                          list},
                         {});
    }

    // The engine hands out ids for template instances at run time, so this one is asked for and
    // not written as a number like the 4 of int.
    int ArrayOfInt() { return engine->GetTypeIdByDecl("array<int>"); }

    void TearDown() override
    {
        // Released before the base class takes the host down, since the object belongs to the
        // host's engine.
        if (made)
            made->Release();
        made = nullptr;
        PluginStateHost::TearDown();
    }

    // The root from MadeGraph(), owned by the fixture. It keeps the first plug-in's module in use
    // while a test loads the same graph beside it.
    asIScriptObject* made = nullptr;
};

// Checks the layout in both directions: the handwritten bytes load and save unchanged, and a cache
// filled by script saves to the same bytes.
TEST_F(PluginRecords, ADataCacheIsItsLayout)
{
    BoxIds box;
    box.cache = 3;
    const std::string fixture =
        State({RootRecord(2), Value("box").add(box.Fields()),
                   Value("lm_data_cache").u32(4).str("B").str("upper").str("a").str("").str("b").str("two")
                       .str("\xc3\xa9").str("e")},
                  {});
    std::string printed;
    asIScriptObject* loaded = Load(fixture, &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    EXPECT_EQ("", Check("check_cache", loaded));
    const lmDataCache* cache = Held<lmDataCache>(loaded, "cache");
    ASSERT_NE(nullptr, cache);
    std::vector<std::string> keys;
    // The script check only looks up keys it knows; walking the entries also shows that there are
    // no others.
    for (const auto& entry : cache->GetEntries())
        keys.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}), keys) << "exactly those, keys as bytes";
    EXPECT_EQ(Hex(fixture), Hex(Save(loaded)));
    loaded->Release();

    // make_cache() inserts b, \xc3\xa9, a and B, in that order. Equal bytes therefore show that
    // the record is sorted by key, with upper case before lower case and the byte 0xC3 last.
    asIScriptObject* root = Make("make_cache");
    EXPECT_EQ(Hex(fixture), Hex(Save(root, &printed))) << printed;
    root->Release();
}

TEST_F(PluginRecords, DataCacheCases)
{
    // Wraps the fields of one cache record in a state whose box holds nothing else.
    auto state = [&](const Bytes& cache) {
        BoxIds box;
        box.cache = 3;
        return State({RootRecord(2), Value("box").add(box.Fields()), Value("lm_data_cache").add(cache)}, {});
    };
    const Bytes three = Bytes().u32(4).str("B").str("upper").str("a").str("").str("b").str("two").str("\xc3\xa9").str("e");
    // The duplicate key k is accepted and saves as one entry with the value 2. The last two states
    // are refused: one claims 0x10000000 entries and holds one, the other gives a value the length
    // 5 with two bytes after it.
    Run({
        {"entries in byte order", state(three), true, "check_cache", "", state(three)},
        {"empty", state(Bytes().u32(0)), true, nullptr, "", state(Bytes().u32(0))},
        {"a key twice: the later value", state(Bytes().u32(2).str("k").str("1").str("k").str("2")), true, nullptr,
         "", state(Bytes().u32(1).str("k").str("2"))},
        {"more entries than bytes", state(Bytes().u32(0x10000000).str("k").str("v")), false},
        {"a value cut short", state(Bytes().u32(1).str("k").u32(5).raw({'a', 'b'})), false},
    });
}

// Loads a record into a cache that already has entries and whose values a copy of it still holds.
// Replacing "shared" must not write through to that copy.
TEST_F(PluginRecords, ADataCacheLoadWritesACopyOfASharedValue)
{
    lmDataCache* cache = new lmDataCache();
    cache->Set("kept", "old");
    cache->Set("shared", "before");
    lmDataCache* other = new lmDataCache(*cache);
    // Two entries, one for a key the cache has and one for a new key. Loading merges them into the
    // existing entries, so kept, shared and new make the count of 3 checked below.
    lmCheckpoint reading(nullptr, nullptr, Bytes().u32(2).str("shared").str("after").str("new").str("n").bytes);
    ASSERT_TRUE(cache->Tidemod_LoadState(reading));
    EXPECT_EQ("after", cache->Get("shared"));
    EXPECT_EQ("before", other->Get("shared")) << "the other holder keeps its text";
    EXPECT_EQ("old", cache->Get("kept")) << "an entry the record does not name stays";
    EXPECT_EQ("n", cache->Get("new"));
    EXPECT_EQ(3u, cache->GetCount());
    other->Release();
    cache->Release();
}

// Only the module name and the blob are taken from the compiled plug-in; all other bytes are
// written by hand. The made graph is still alive during the load, so both modules exist at once
// and need different names.
TEST_F(PluginRecords, APluginGraphIsItsLayout)
{
    const Graph g = MadeGraph();
    ASSERT_FALSE(g.blob.empty());
    const std::string fixture = GraphState(g);
    std::string printed;
    EXPECT_EQ(Hex(fixture), Hex(Save(made, &printed))) << printed;

    asIScriptObject* loaded = Load(fixture, &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    lmScriptApi* api = Held<lmScriptApi>(loaded, "api");
    ASSERT_TRUE(api && api->GetModule());
    EXPECT_NE(std::string(g.module), api->GetModule()->GetName()) << "a module of its own";
    // Saved again: the same bytes but for the new module's name.
    Graph again = g;
    // GraphState() puts this name into the host's record and into the plug-in object's, and both
    // must follow the new module.
    again.module = api->GetModule()->GetName();
    EXPECT_EQ(Hex(GraphState(again)), Hex(Save(loaded)));
    // Comes after the save above, because the check calls add(1) and so changes the total that
    // would be saved.
    EXPECT_EQ("", Check("check_graph", loaded));
    loaded->Release();
}

TEST_F(PluginRecords, PluginGraphCases)
{
    const Graph g = MadeGraph();
    ASSERT_FALSE(g.blob.empty());
    // Works on a copy of the graph, so a change made for one case does not reach the next.
    auto with = [&](const std::function<void(Graph&)>& change) {
        Graph v = g;
        change(v);
        return GraphState(v);
    };
    std::string changed = g.blob;
    // Flips a single bit in the middle and keeps the length, so the blob still looks whole.
    changed[changed.size() / 2] ^= 0x20;
    const std::string foreignEmpty = with([&](Graph& v) {
        v.blob = changed;
        // An empty host has no class to make the plug-in object from, so the remote object gets a
        // null id and record 10 is left out. Otherwise the whole load would be refused.
        v.remoteObject = 0;
        v.withPluginObject = false;
    });
    // Saved again, the empty host has no module and the remote type no class.
    const std::string foreignAgain = with([&](Graph& v) {
        v.module.clear();
        v.typeName.clear();
        // The refused blob is written back byte for byte. The function also keeps its class name
        // and declaration, though it no longer finds a method.
        v.blob = changed;
        v.remoteObject = 0;
        v.withPluginObject = false;
    });
    // A name for a second host's module that differs from the first one's.
    const std::string second = g.module + "x";
    const Bytes api2 = ApiRecord(second, g.blob, false, 0, 0, {}, 0, {});
    // The host's own line comes first; then record 10 fails, because its type would have to come
    // from the module that was not loaded.
    const std::string foreignObject = std::string(kForeign) +
                                      "Save state refused: object 10: its record names no type of this game\n"
                                      "failed to allocate object\n";

    // Altered names give a graph that loads with empty parts, while wrong ids, disagreeing hosts
    // and excessive counts refuse the whole state.
    Run({
        {"the fixture", GraphState(g), true, "check_graph", ""},
        {"a class the module lacks", with([](Graph& v) { v.typeName = "missing"; }), true, "check_no_type", ""},
        {"a method the class lacks", with([](Graph& v) { v.fnDecl = "int nope(int)"; }), true, "check_no_method", ""},
        {"a method of a class the module lacks", with([](Graph& v) { v.fnClass = "missing"; }), true,
         "check_no_method", ""},
        {"unloaded", with([](Graph& v) { v.unloaded = true; }), true, "check_unloaded", ""},
        {"no creatable class (a negative count)", with([](Graph& v) {
             // A negative count is taken as no classes, whereas 0x7FFFFFFF further down is
             // refused. The names have to go too, or they would be read as the fields that follow.
             v.creatableCount = -1;
             v.creatable.clear();
         }),
         true, "check_not_creatable", ""},
        {"a creatable class the game lacks", with([](Graph& v) { v.creatable = {"nobody"}; }), true,
         "check_not_creatable", ""},
        // Blobs from elsewhere: the host stays empty after one line.
        {"a blob with a byte changed", foreignEmpty, true, "check_empty_host", kForeign, foreignAgain},
        {"a blob that is no byte code", with([](Graph& v) {
             v.blob = "not byte code at all";
             v.remoteObject = 0;
             v.withPluginObject = false;
         }),
         true, "check_empty_host", kForeign},
        {"a changed blob with a plug-in object", with([&](Graph& v) { v.blob = changed; }), false, nullptr,
         foreignObject.c_str()},
        // Type confusion.
        {"a plug-in engine's registered type made by a game type's name", with([&](Graph& v) {
             // Record 10 is now a prop_holder whose handle names record 11, the prop. The remote
             // object 7 still points to 10, so the load reaches both.
             v.withPluginObject = false;
             v.more = {PluginValue(g.module, "prop_holder").u32(11), PluginValue("", "lm_prop").add(PropRecord())};
         }),
         false, nullptr,
         "Save state refused: object 11: its record names the type lm_prop, of which a state makes nothing\n"
         "failed to allocate object\n"},
        {"a plug-in declaration that does not parse", with([&](Graph& v) {
             // Records 10 and 11 have type names that are no valid declarations; the refusal names
             // object 10.
             v.withPluginObject = false;
             v.more = {PluginValue("", "int[").u32(0), PluginValue("", ")").u32(0)};
         }),
         false, nullptr, "Save state refused: object 10: its record names no type of this game\nfailed to allocate object\n"},
        {"a plug-in object of another host's module", with([&](Graph& v) {
             // Host 11 both owns and lists the remote object, so the only disagreement left is
             // that plug-in object 10 names the module of host 3.
             v.remoteApi = 11;
             v.liveCount = 0;
             v.live.clear();
             v.more = {ApiRecord(second, g.blob, false, 0, 0, {}, 1, {7})};
             v.priority = {3, 11};
         }),
         false},
        {"a remote object listed by another host, read before it", with([&](Graph& v) {
             // The remote object names host 3 as its own, yet both hosts list it.
             v.more = {ApiRecord(second, g.blob, false, 0, 0, {}, 1, {7})};
             v.priority = {3, 11};
         }),
         false},
        {"a remote object of another host, listed before it is read", with([&](Graph& v) {
             // The reverse: host 3 still lists the remote object, which names host 11. Its plug-in
             // object is null, so a difference of modules cannot be the reason for the refusal.
             v.remoteApi = 11;
             v.remoteObject = 0;
             v.more = {api2};
             v.priority = {3, 11};
         }),
         false},
        {"a remote object holding a plug-in object its host does not list", with([](Graph& v) {
             // The disagreement shows only once all records are read, which is why the text ends
             // with the finalization line and not with an allocation one.
             v.liveCount = 0;
             v.live.clear();
         }),
         false, nullptr,
         "Save state refused: a remote object holds a plug-in object that its plug-in does not list\n"
         "finlization failed\n"},
        {"a linked object of a game object no plug-in may hold", with([](Graph& v) { v.linkedObject = 2; }), false},
        {"a plug-in object as the user script", with([](Graph& v) { v.user = 10; }), false},
        {"a game object as the remote object's", with([](Graph& v) { v.remoteObject = 9; }), false},
        {"an id of another type for the host", with([](Graph& v) { v.typeApi = 9; }), false},
        {"a host that is not one as a function's", with([](Graph& v) { v.fnApi = 4; }), false},
        // Counts from outside.
        {"more creatable classes than bytes", with([](Graph& v) { v.creatableCount = 0x7FFFFFFF; }), false},
        {"more remote objects than bytes", with([](Graph& v) { v.liveCount = 0xFFFFFFFFu; }), false},
    });
}

// An empty blob counts as no plug-in at all: unlike a foreign one it loads without a printed line,
// and the host saves to the same bytes.
TEST_F(PluginRecords, AHostWithoutAModuleWritesAnEmptyName)
{
    asIScriptObject* root = Make("make_empty_api");
    BoxIds box;
    box.api = 3;
    const std::string fixture =
        State({RootRecord(2), Value("box").add(box.Fields()), ApiRecord("", "", false, 0, 0, {}, 0, {})}, {3});
    std::string printed;
    EXPECT_EQ(Hex(fixture), Hex(Save(root, &printed))) << printed;
    root->Release();
    asIScriptObject* loaded = Load(fixture, &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    EXPECT_EQ("", printed);
    EXPECT_EQ(Hex(fixture), Hex(Save(loaded)));
    loaded->Release();
}

TEST_F(PluginRecords, GenericViewsAreTheirLayout)
{
    const std::string fixture = ViewsState(Views());
    asIScriptObject* root = Make("make_views");
    std::string printed;
    EXPECT_EQ(Hex(fixture), Hex(Save(root, &printed))) << printed;
    root->Release();

    asIScriptObject* loaded = Load(fixture, &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    EXPECT_EQ(Hex(fixture), Hex(Save(loaded)));
    // Last for a reason: the check sets element 5 to 50, which would change the saved list.
    EXPECT_EQ("", Check("check_views", loaded));
    loaded->Release();
}

TEST_F(PluginRecords, GenericViewCases)
{
    // Starts from the default views each time, so every case differs from the fixture only in what
    // it changes.
    auto with = [&](const std::function<void(Views&)>& change) {
        Views v;
        change(v);
        return ViewsState(v);
    };
    // A wrong element type or a member that is no array leaves an empty view and the load goes on.
    // Loops and ids of the wrong kind of object refuse the state.
    Run({
        {"element 5 of the array", ViewsState(Views()), true, "check_views", ""},
        {"views whose records end without their flags", with([](Views& v) { v.flags = false; }), true,
         "check_views", ""},
        {"a value naming another type", with([](Views& v) { v.elementType = 10; }), true, "check_wrong_type", ""},
        {"an array view of an int member", with([](Views& v) { v.listIndex = 0; }), true, "check_no_array", ""},
        {"an array view without a value view", with([](Views& v) { v.arrayValue = 0; }), true, "check_no_array",
         ""},
        {"a chain that loops: struct, value, struct", with([](Views& v) {
             // Struct view 3 now goes through value 7, whose container is struct view 3 again.
             v.structValue = 7;
         }),
         false},
        {"a chain that loops through the array view", with([](Views& v) {
             // Value 7 now lies in array view 5, which itself is reached through value 7.
             v.listContainer = 5;
         }),
         false},
        {"a chain that loops: array view, its own element", with([](Views& v) { v.arrayValue = 4; }), false},
        {"a game object as a value's container", with([](Views& v) { v.elementContainer = 6; }), false},
        {"a value as a view's owner", with([](Views& v) { v.structOwner = 4; }), false},
        {"a struct view as a view's value view", with([](Views& v) { v.arrayValue = 3; }), false},
    });
}

// The remote object holds a with_value whose member is a dictionaryValue. Meeting it while writing
// gives up the whole save, so Save returns an empty string and prints one line with the type's
// name.
TEST_F(PluginRecords, APluginValueOfARegisteredTypeGivesNoState)
{
    // Only the plug-in engine's mirrors of game classes are the game's
    // linked objects; its other registered types have no record.
    asIScriptObject* root = Make("make_value_holder");
    ASSERT_NE(nullptr, root);
    std::string printed;
    EXPECT_EQ("", Save(root, &printed));
    EXPECT_EQ("unhandled type dictionaryValue\n", printed);
    root->Release();
}
