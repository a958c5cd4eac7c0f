// Our additions to the script engine and its add-ons, on a bare engine.
#include "script/lmScript.h"

#include <angelscript.h>
#include <gtest/gtest.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The script sees this as the global "constructed", and item's constructor adds one to it, so
// tests can tell natively whether script constructors ran. The engine keeps the variable's
// address, so it must outlive the engine.
int g_constructed = 0;

class Additions : public testing::Test {
protected:
    void SetUp() override
    {
        engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
        ASSERT_NE(nullptr, engine);
        // With automatic collection off, creating objects cannot trigger a collection step, so the
        // counts from InGC() change when a test expects them to.
        engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
        // The base types and the global below have to be registered before Build(), because the
        // script uses string, array and constructed.
        lmScript::RegisterBaseTypes(engine, true);
        engine->RegisterGlobalProperty("int constructed", &g_constructed);
        g_constructed = 0;
        module = engine->GetModule("m", asGM_ALWAYS_CREATE);
        // The tests address item's properties by number, so their order matters: 0 text, 1 values,
        // 2 link, 3 n. The empty global array constructs no item but makes array<item> a type the
        // module can look up.
        module->AddScriptSection("m", R"(
class item
{
    string text = "x";
    array<int> values = {1, 2};
    item@ link;
    int n = 4;
    item() { constructed++; }
    int value() { return n; }
}
class plain { int n; }
array<item> all;
)");
        ASSERT_GE(module->Build(), 0);
        itemType = module->GetTypeInfoByName("item");
        ASSERT_NE(nullptr, itemType);
    }
    void TearDown() override
    {
        // The engine holds a plain function pointer; taking it off first keeps shutdown from
        // calling a filter that a test left installed.
        engine->SetHeapFilter(nullptr);
        engine->ShutDownAndRelease();
    }
    asUINT InGC()
    {
        asUINT n = 0;
        engine->GetGCStatistics(&n);
        return n;
    }
    // Runs the script constructor, so g_constructed goes up. The caller owns one reference; the
    // collector holds another unless a heap filter kept the object out.
    asIScriptObject* NewItem() { return static_cast<asIScriptObject*>(engine->CreateScriptObject(itemType)); }

    asIScriptEngine* engine = nullptr;
    asIScriptModule* module = nullptr;
    asITypeInfo* itemType = nullptr;
};

bool g_filterAnswer = false;
int g_filterCalls = 0;

// Gives whatever answer the test has set: true keeps a new object out of the collector, false lets
// it in.
bool CountingFilter(void*, asITypeInfo*)
{
    ++g_filterCalls;
    return g_filterAnswer;
}

} // namespace

TEST_F(Additions, BareObjectsHaveZeroedMembersAndNoConstructorRun)
{
    // Tests compare against a count taken beforehand, so what building the module already put into
    // the collector does not matter.
    const asUINT before = InGC();
    auto* bare = static_cast<asIScriptObject*>(engine->CreateBareScriptObject(itemType));
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(0, g_constructed);
    EXPECT_EQ(before + 1, InGC());  // item is garbage-collected (it has a handle)
    // Properties 0 to 2 are reached through pointers in the object. Passing false asks for the
    // slot itself, which can be inspected while null; n is stored in place and needs no such care.
    for (asUINT i = 0; i < 3; ++i)
        EXPECT_EQ(nullptr, *static_cast<void**>(bare->GetAddressOfProperty(i, false))) << i;
    // The initialiser "n = 4" belongs to construction, so a bare object has 0 here.
    EXPECT_EQ(0, *static_cast<int*>(bare->GetAddressOfProperty(3)));
    // Only the collector's reference remains; a full cycle destroys it
    // without touching the null members.
    EXPECT_EQ(1, bare->Release());
    engine->GarbageCollect(asGC_FULL_CYCLE);
    EXPECT_EQ(before, InGC());

    // A null type and a registered type that is no script class both yield null.
    EXPECT_EQ(nullptr, engine->CreateBareScriptObject(nullptr));
    EXPECT_EQ(nullptr, engine->CreateBareScriptObject(engine->GetTypeInfoByName("string")));
}

TEST_F(Additions, HeapFilterDecidesWhetherTheCollectorTakesTheObject)
{
    struct Case {
        bool install;
        bool answer;
        asUINT growth;
    };
    // Without a filter, or with one answering false, the collector grows by one; with true it does
    // not grow.
    const Case cases[] = {{false, false, 1}, {true, false, 1}, {true, true, 0}};
    for (const Case& c : cases) {
        engine->SetHeapFilter(c.install ? &CountingFilter : nullptr);
        g_filterAnswer = c.answer;
        g_filterCalls = 0;
        const asUINT before = InGC();
        asIScriptObject* o = NewItem();
        EXPECT_EQ(before + c.growth, InGC()) << c.install << c.answer;
        EXPECT_EQ(c.install ? 1 : 0, g_filterCalls);
        // The filter goes before the clean-up, and the full cycle then empties out this case's
        // object before the next baseline is taken.
        engine->SetHeapFilter(nullptr);
        o->Release();
        engine->GarbageCollect(asGC_FULL_CYCLE);
    }
}

TEST_F(Additions, ReleaseAllRefsClearsHandlesButKeepsTheObject)
{
    asIScriptObject* a = NewItem();
    asIScriptObject* b = NewItem();
    *static_cast<asIScriptObject**>(a->GetAddressOfProperty(2)) = b;  // a.link = b (reference moves in)
    // Drops the reference a.link took over, which was the test's own to b, so b needs no Release()
    // here and is left to the collector.
    engine->ReleaseAllRefsScriptObject(a, itemType);
    EXPECT_EQ(nullptr, *static_cast<void**>(a->GetAddressOfProperty(2)));
    EXPECT_EQ(4, static_cast<int>(reinterpret_cast<intptr_t>(nullptr)) + *static_cast<int*>(a->GetAddressOfProperty(3)));
    // Still alive: ours and the collector's reference.
    EXPECT_EQ(2, a->AddRef() - 1);
    // Undoes the AddRef() above, which served to read the count.
    a->Release();
    // Null arguments must be harmless; a is still referenced, so the second call passes a live
    // object.
    engine->ReleaseAllRefsScriptObject(nullptr, itemType);
    engine->ReleaseAllRefsScriptObject(a, nullptr);
    a->Release();
    engine->GarbageCollect(asGC_FULL_CYCLE);
}

TEST_F(Additions, PropertySlotAddresses)
{
    asIScriptObject* o = NewItem();
    for (asUINT i : {0u, 1u}) {
        void* slot = o->GetAddressOfProperty(i, false);
        ASSERT_NE(nullptr, slot);
        EXPECT_EQ(o->GetAddressOfProperty(i, true), *static_cast<void**>(slot)) << i;
    }
    // n lies in the object itself, so slot and value share one address. Index 4 is one past the
    // last property.
    EXPECT_EQ(o->GetAddressOfProperty(3, true), o->GetAddressOfProperty(3, false));
    EXPECT_EQ(nullptr, o->GetAddressOfProperty(4, false));
    EXPECT_EQ(nullptr, o->GetAddressOfProperty(4, true));
    EXPECT_EQ("x", *static_cast<std::string*>(o->GetAddressOfProperty(0)));
    o->Release();
}

TEST_F(Additions, ArrayNoInitLeavesObjectSlotsNull)
{
    asITypeInfo* arrayType = module->GetTypeInfoByDecl("array<item>");
    ASSERT_NE(nullptr, arrayType);
    for (bool noInit : {true, false}) {
        g_constructed = 0;
        CScriptArray* a = CScriptArray::Create(arrayType);
        // The flag has to be set before Resize(), which is where the elements are made. Clearing
        // it afterwards does not fill the null slots.
        a->SetNoInit(noInit);
        a->Resize(3);
        a->SetNoInit(false);
        for (asUINT i = 0; i < 3; ++i) {
            void* slot = static_cast<void**>(a->GetBuffer())[i];
            EXPECT_EQ(noInit, slot == nullptr) << i;
        }
        EXPECT_EQ(noInit ? 0 : 3, g_constructed);
        a->Release();
    }
    engine->GarbageCollect(asGC_FULL_CYCLE);
}

TEST_F(Additions, DelegateWithoutObjectTakesOneLater)
{
    asIScriptObject* o = NewItem();
    *static_cast<int*>(o->GetAddressOfProperty(3)) = 17;
    // value() returns n, set to 17 above instead of the initialiser's 4, so a result of 17 shows
    // that the call ran on o.
    asIScriptFunction* method = itemType->GetMethodByName("value");
    ASSERT_NE(nullptr, method);
    EXPECT_EQ(nullptr, engine->CreateDelegate(nullptr, o));

    // AddRef() returns the new count, so subtracting one gives the count before any delegate
    // exists.
    const int base = o->AddRef() - 1;
    o->Release();
    asIScriptFunction* late = engine->CreateDelegate(method, nullptr);
    ASSERT_NE(nullptr, late);
    EXPECT_EQ(nullptr, late->GetDelegateObject());
    late->SetDelegateObject(o);
    asIScriptFunction* direct = engine->CreateDelegate(method, o);

    asIScriptContext* ctx = engine->CreateContext();
    for (asIScriptFunction* d : {late, direct}) {
        EXPECT_EQ(o, d->GetDelegateObject());
        ASSERT_GE(ctx->Prepare(d), 0);
        ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
        EXPECT_EQ(17u, ctx->GetReturnDWord());
    }
    // Released before counting, so that nothing the context holds can add to o's references.
    ctx->Release();
    // Re-pointing releases the old object; both delegates hold one reference each.
    EXPECT_EQ(base + 2, o->AddRef() - 1);
    o->Release();
    // Detaching gives back late's reference at once, leaving direct's: base + 2 becomes base + 1.
    late->SetDelegateObject(nullptr);
    EXPECT_EQ(base + 1, o->AddRef() - 1);
    o->Release();
    late->Release();
    direct->Release();
    o->Release();
    engine->GarbageCollect(asGC_FULL_CYCLE);
}

TEST_F(Additions, DictionaryValueAllocatesBareOrDefaultObjects)
{
    CScriptDictionary* dict = CScriptDictionary::Create(engine);
    // Indexing adds the missing key and returns its value, which belongs to the dictionary.
    CScriptDictValue* value = (*dict)["a"];
    g_constructed = 0;
    void* bare = value->AllocObject(engine, itemType);
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(0, g_constructed);
    EXPECT_EQ(itemType->GetTypeId(), value->GetTypeId());
    EXPECT_EQ(nullptr, *static_cast<void**>(static_cast<asIScriptObject*>(bare)->GetAddressOfProperty(0, false)));

    asITypeInfo* arrayType = engine->GetTypeInfoByDecl("array<int>");
    // The same value is allocated again, so it now holds the array and reports its type id; bare
    // is not used past this point. Unlike the script class, the array is properly constructed,
    // with size 0.
    auto* made = static_cast<CScriptArray*>(value->AllocObject(engine, arrayType));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(arrayType->GetTypeId(), value->GetTypeId());
    EXPECT_EQ(0u, made->GetSize());
    EXPECT_EQ(made, value->GetAddressOfValue());
    dict->Release();
    engine->GarbageCollect(asGC_FULL_CYCLE);
}

// Type ids are given out when first asked for. Threads that ask for the same
// new type at once must all get its id: one that waited for the engine's lock
// while another gave it out once came back with -1.
TEST(ScriptEngineTypeIds, ThreadsAskingFirstAtOnceGetTheSameIds)
{
    constexpr int kClasses = 400;
    constexpr int kThreads = 4;
    // An id stays assigned once given, so a new engine is needed to repeat the race.
    for (int round = 0; round < 5; ++round) {
        asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
        ASSERT_NE(nullptr, engine);
        std::string source;
        for (int i = 0; i < kClasses; ++i)
            source += "class held" + std::to_string(i) + " {} class holder" + std::to_string(i) + " { held" +
                      std::to_string(i) + "@ h; }\n";
        asIScriptModule* module = engine->GetModule("m", asGM_ALWAYS_CREATE);
        module->AddScriptSection("m", source.c_str());
        ASSERT_GE(module->Build(), 0);
        std::vector<asITypeInfo*> holders;
        for (int i = 0; i < kClasses; ++i)
            holders.push_back(module->GetTypeInfoByName(("holder" + std::to_string(i)).c_str()));
        // Sized in advance with a row per thread, so the threads write to separate elements
        // without a lock.
        std::vector<std::vector<int>> ids(kThreads, std::vector<int>(kClasses));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it; what is captured by reference
            // outlives the threads, which are joined below.
            threads.emplace_back([&, t] {
                ++ready;
                // Holds the threads until all four are running, so they reach the first unassigned
                // id together.
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                // Asking for the property's type id makes the engine assign one for the handle
                // type "heldN@", which nothing here asked for earlier.
                for (int i = 0; i < kClasses; ++i)
                    holders[size_t(i)]->GetProperty(0, nullptr, &ids[size_t(t)][size_t(i)]);
                // Frees the engine library's data for this thread, which has to happen on the
                // thread itself before it ends.
                asThreadCleanup();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < kClasses; ++i) {
            EXPECT_GT(ids[0][size_t(i)] & asTYPEID_MASK_SEQNBR, 0) << "holder" << i;
            for (int t = 1; t < kThreads; ++t)
                ASSERT_EQ(ids[0][size_t(i)], ids[size_t(t)][size_t(i)]) << "holder" << i << " on thread " << t;
        }
        engine->ShutDownAndRelease();
    }
}

// Declarations from outside (annotations, states) may end inside a template
// list: the parser must not read past the copy it made of them.
TEST_F(Additions, DeclarationsThatEndInsideATemplateListAreRefused)
{
    // The lists break off at different depths; the third closes its inner list but not the outer
    // one. Each text goes through three lookups, which must fail with null or a negative id.
    for (const char* declaration : {"void f(array<int", "array<", "void f(array<array<int>", "array<int"}) {
        SCOPED_TRACE(declaration);
        EXPECT_EQ(nullptr, itemType->GetMethodByDecl(declaration));
        EXPECT_LT(engine->GetTypeIdByDecl(declaration), 0);
        EXPECT_EQ(nullptr, module->GetFunctionByDecl(declaration));
    }
}
