// Depth: a graph as deep as a list of a million objects forks on a worker
// thread, whose stack does not grow with the graph; engine objects that fork
// one another (views opened from views) stop the fork past a guard with an
// exception, never a crash.
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"

#include <thread>

using namespace twfork;

namespace {

// make_list links from the tail up, so the values rise from the head: for n = 3 it makes 2, 1, 0
// and the head holds 0, and fork_list counts along them to notice a lost or swapped node.
// make_views(100) chains a first Link of 0 and 101 more; deepest goes through 100 views and ends
// on the value that leads to the Link holding 100. fork_views sets that Link to -5 in the source,
// so a copy still bound to the source would read -5 instead of 100, then puts the 100 back.
const char* const kLists = R"(
// Of four classes: the script engine's checked builds refuse a million
// references on one type.
class ListNode { ListNode@ next; int v; }
class Node0 : ListNode {}
class Node1 : ListNode {}
class Node2 : ListNode {}
class Node3 : ListNode {}
class List : serializable { ListNode@ head; int count; }
ListNode@ new_node(int i) {
  switch (i % 4) { case 0: return Node0(); case 1: return Node1(); case 2: return Node2(); }
  return Node3(); }
serializable@ make_list(int n) {
  List l; l.count = n;
  for (int i = n - 1; i >= 0; i--) { ListNode@ x = new_node(i); x.v = i; @x.next = l.head; @l.head = x; }
  return l; }
string fork_list(serializable@ s) {
  List@ src = cast<List>(s); List@ cp = cast<List>(fork_object(s));
  if (cp is null || cp is src) return 'no copy';
  ListNode@ a = src.head; ListNode@ b = cp.head; int n = 0;
  while (a !is null && b !is null) {
    if (a is b || a.v != n || b.v != n) return 'node ' + n;
    @a = a.next; @b = b.next; n++;
  }
  if (a !is null || b !is null || n != cp.count) return 'length ' + n;
  // Unlinked one by one, so that neither list is freed by a chain of
  // releases as deep as itself.
  for (ListNode@ x = cp.head; x !is null;) { ListNode@ next = x.next; @x.next = null; @x = next; }
  @cp.head = null;
  return ''; }
void unlink(serializable@ s) {
  List@ l = cast<List>(s);
  for (ListNode@ x = l.head; x !is null;) { ListNode@ next = x.next; @x.next = null; @x = next; }
  @l.head = null; }

// Views opened one from another down a list: each holds the one before.
class Link : serializable { Link@ next; int v; }
lm_generic_value@ deepest(Link@ root, int depth) {
  lm_generic_struct@ view = lm_generic_struct(root, true);
  lm_generic_value@ value = view.get_value('next');
  for (int i = 1; i < depth; i++) { @view = value.dereference_struct(); @value = view.get_value('next'); }
  return value; }
class Views : serializable { Link@ root; lm_generic_value@ value; int depth; }
serializable@ make_views(int depth) {
  Views v; v.depth = depth; Link@ first = Link(); @v.root = first; Link@ at = first;
  for (int i = 0; i <= depth; i++) { Link next; next.v = i + 1; @at.next = next; @at = next; }
  @v.value = deepest(first, depth); return v; }
string fork_views(serializable@ s) {
  Views@ src = cast<Views>(s); Views@ cp = cast<Views>(fork_object(s));
  if (cp is null) return 'no copy';
  src.value.dereference_struct().get_value('v').set_int32(-5);
  lm_generic_struct@ last = cp.value.dereference_struct();
  if (last is null || last.get_value('v').get_int32() != cp.depth) return 'the copy reads another object';
  src.value.dereference_struct().get_value('v').set_int32(src.depth);
  return ''; }
string try_views(serializable@ s) {
  try { fork_object(s); } catch { return 'caught'; }
  return 'forked'; }
)";

// Runs a script function that takes one object and turns every outcome into text: the returned
// string, empty for a void function, "exception: " with the script's message, or the code Execute
// ended with. The context is the call's own, so a worker can use it as well as the main thread.
std::string OnContext(asIScriptEngine* engine, asIScriptModule* module, const char* function,
                      asIScriptObject* argument)
{
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName(function));
    ctx->SetArgObject(0, argument);
    const int r = ctx->Execute();
    // unlink returns nothing, so there is no string object to read after it. The flag counts only
    // once the run has finished, as the two failure cases are tested first.
    const bool text = ctx->GetFunction()->GetReturnTypeId() != asTYPEID_VOID;
    std::string out = r == asEXECUTION_EXCEPTION ? std::string("exception: ") + ctx->GetExceptionString()
                      : r != asEXECUTION_FINISHED ? "ended with " + std::to_string(r)
                      : text                      ? *static_cast<std::string*>(ctx->GetReturnObject())
                                                  : std::string();
    // The context owns the returned string, so it goes only after the text has been copied into
    // out.
    ctx->Release();
    return out;
}

// Gives null unless the maker ran to its end; otherwise the caller owns one reference and must
// release it.
asIScriptObject* MakeWith(asIScriptEngine* engine, asIScriptModule* module, const char* function, int n)
{
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName(function));
    ctx->SetArgDWord(0, asDWORD(n));
    asIScriptObject* made = nullptr;
    if (ctx->Execute() == asEXECUTION_FINISHED) {
        made = static_cast<asIScriptObject*>(ctx->GetReturnObject());
        // The context drops its own reference to the returned object when it is released, so
        // without this one the object could die with it.
        made->AddRef();
    }
    ctx->Release();
    return made;
}

} // namespace

class ForkDepth : public ForkHost {};

// The source is built and unlinked on the main thread; the worker forks it, compares the two lists
// and unlinks the copy.
TEST_F(ForkDepth, AMillionNodeListForksOnAWorker)
{
    ASSERT_TRUE(BuildGame(GameClasses() + kLists));
    asIScriptObject* list = MakeWith(engine, module, "make_list", 1000000);
    ASSERT_NE(nullptr, list);
    std::string result;
    std::thread worker([&] {
        result = OnContext(engine, module, "fork_list", list);
        // Frees what the script engine keeps per thread, so it has to run on the worker itself,
        // after its last script call.
        asThreadCleanup();
    });
    // The worker writes result without a lock; joining first is what makes it ready to read.
    worker.join();
    EXPECT_EQ("", result);
    // Releasing the head while the nodes are still linked would free them in a chain of a million
    // nested releases.
    OnContext(engine, module, "unlink", list);
    list->Release();
    CollectAll();
}

// The 100-view chain must fork and the 400-view one must raise. fork_object raises before
// fork_views writes its -5, so the deep source is unchanged from one attempt to the next.
TEST_F(ForkDepth, ViewsNestedPastTheGuardRaise)
{
    ASSERT_TRUE(BuildGame(GameClasses() + kLists));
    asIScriptObject* shallow = MakeWith(engine, module, "make_views", 100);
    // Past the fork's nesting guard, yet a chain whose views all resolve.
    asIScriptObject* deep = MakeWith(engine, module, "make_views", 400);
    ASSERT_NE(nullptr, shallow);
    ASSERT_NE(nullptr, deep);
    EXPECT_EQ("", OnContext(engine, module, "fork_views", shallow));
    EXPECT_EQ("exception: Object graph nested too deeply to fork", OnContext(engine, module, "fork_views", deep));
    // A script can catch the exception and carry on to its return.
    EXPECT_EQ("caught", OnContext(engine, module, "try_views", deep));
    std::string result;
    std::thread worker([&] {
        result = OnContext(engine, module, "fork_views", deep);
        asThreadCleanup();
    });
    worker.join();
    EXPECT_EQ("exception: Object graph nested too deeply to fork", result);
    shallow->Release();
    deep->Release();
    CollectAll();
}
