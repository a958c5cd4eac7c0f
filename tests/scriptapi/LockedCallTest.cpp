// The locked-call wrapper: the script mutex is held for the whole engine
// call, released afterwards, and released when the call throws.
#include "tests/scriptapi/ApiTestSupport.h"

#include "scriptapi/lmLockedCall.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace twapi;

namespace {

// Whether another thread could take the script mutex during the call.
bool OtherThreadCanLock()
{
    // The attempt needs a thread of its own: the mutex is recursive, so the thread that holds it
    // could lock it again and would learn nothing. get() waits for the answer.
    return std::async(std::launch::async, [] {
               std::recursive_mutex& m = lmScript::_instance->scriptLock;
               if (!m.try_lock())
                   return false;
               m.unlock();
               return true;
           }).get();
}

// Returns -1 in place of the sum when the mutex was free during the call, so the result alone
// tells whether the lock was held.
int LockedAdd(int a, int b)
{
    return OtherThreadCanLock() ? -1 : a + b;
}

std::string LockedName(const std::string& prefix, float value)
{
    return OtherThreadCanLock() ? "unlocked" : prefix + std::to_string(int(value));
}

// Leaves by an exception, so the wrapper has to release the mutex during unwinding.
void LockedThrow(uint32_t)
{
    throw std::runtime_error("engine failure");
}

} // namespace

// Registered below as plain data whose members are all integers, so a member of another kind would
// make those flags untrue.
struct LockedCounter {
    int value = 0;
    int Add(int by)
    {
        value += by;
        return OtherThreadCanLock() ? -1 : value;
    }
};

LM_SCRIPT_VALUE_NAME(LockedCounter, "test_counter")

class LockedCalls : public ApiHost {};

TEST_F(LockedCalls, HoldTheScriptMutexForTheCallOnly)
{
    LM_REG_LOCKED_GLOBAL(engine, "int locked_add(int, int)", LockedAdd);
    LM_REG_LOCKED_GLOBAL(engine, "string locked_name(const string &in, float)", LockedName);
    LM_REG_LOCKED_GLOBAL(engine, "void locked_throw(uint)", LockedThrow);
    // Plain data without a registered constructor starts with undefined contents, which is why the
    // script sets c.value to 0 before adding.
    engine->RegisterObjectType("test_counter", sizeof(LockedCounter), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLINTS);
    LM_REG_PROPERTY(engine, "test_counter", "int value", LockedCounter, value);
    LM_REG_LOCKED_METHOD(engine, "test_counter", "int add(int)", LockedCounter, &LockedCounter::Add);
    ASSERT_TRUE(Build(R"(
string run() {
  string res = locked_add(2, 3) + ',' + locked_name('n', 7.0f);
  test_counter c;
  c.value = 0;
  c.add(4);
  res += ',' + c.add(5);
  return res;
}
string thrower() { locked_throw(1); return 'not reached'; }
)"));
    // 2 + 3 gives 5, 'n' with 7.0f gives n7, and the counter goes from 0 to 4 and then 9. A -1 or
    // "unlocked" would mean a free mutex.
    EXPECT_EQ("5,n7,9", RunString("run"));
    EXPECT_TRUE(OtherThreadCanLock());

    // AngelScript catches the C++ exception and turns it into a script exception, whose text is
    // looked for here.
    const std::string thrown = RunString("thrower");
    EXPECT_NE(std::string::npos, thrown.find("Caught an exception from the application")) << thrown;
    EXPECT_TRUE(OtherThreadCanLock());
}

TEST_F(LockedCalls, WaitWhileAnotherThreadHoldsTheMutex)
{
    LM_REG_LOCKED_GLOBAL(engine, "int locked_add(int, int)", LockedAdd);
    ASSERT_TRUE(Build("int run() { return locked_add(20, 22); }"));
    std::atomic<bool> finished{false};
    // Held by the test's thread, so the call has to come from another one to be blocked.
    lmScript::_instance->scriptLock.lock();
    std::thread worker([&] {
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(module->GetFunctionByName("run"));
        ctx->Execute();
        EXPECT_EQ(42u, ctx->GetReturnDWord());
        ctx->Release();
        // Frees AngelScript's data for this thread, after its context is released and before the
        // thread ends.
        asThreadCleanup();
        finished = true;
    });
    // Gives the worker time to reach the wrapper. On a slow machine it may not have got there,
    // which weakens the next check but cannot make it fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(finished.load());
    // Must come before join, or both threads would wait for each other.
    lmScript::_instance->scriptLock.unlock();
    worker.join();
    EXPECT_TRUE(finished.load());
}
