// lm_lock's engine object is a recursive mutex; lm_data_cache's values are
// shared copy-on-write with copies of the cache.
#include "script/lmDataCache.h"
#include "script/lmScript.h"
#include "script/lmScriptLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PersistScriptLock, RecursiveOnOneThreadExclusiveAcrossThreads)
{
    lmScriptLock* lock = lmScript::lmScriptLock_Factory();
    EXPECT_EQ(1, lock->GetRefCount());
    auto otherCanTake = [lock] {
        bool took = false;
        std::thread t([&] {
            took = lock->TryLock();
            if (took)
                lock->Unlock();
        });
        t.join();
        return took;
    };
    lock->Lock();
    lock->Lock();  // does not block
    EXPECT_FALSE(otherCanTake());
    lock->Unlock();
    EXPECT_FALSE(otherCanTake());
    // Another thread's unlock must not free it for a third; it never
    // reaches the mutex, and says so.
    testing::internal::CaptureStdout();
    std::thread([lock] { lock->Unlock(); }).join();
    EXPECT_EQ("lm_lock: unlock by a thread that does not hold the lock, ignored\n",
              testing::internal::GetCapturedStdout());
    EXPECT_FALSE(otherCanTake());
    lock->Unlock();
    EXPECT_TRUE(otherCanTake());

    // A waiting thread gets it once the holder lets go.
    lock->Lock();
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        lock->Lock();
        got = true;
        lock->Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    lock->Unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    lock->Release();
}

TEST(PersistDataCache, InsertReplacesAndCopiesKeepTheirText)
{
    lmDataCache* cache = lmScript::lmDataCache_Factory();
    EXPECT_FALSE(cache->HasKey(""));
    EXPECT_EQ("", cache->Get("missing"));
    const std::string zeros("a\0b\0", 4);
    cache->Set("", zeros);
    cache->Set("k", "one");
    cache->Set("k", "two");
    EXPECT_EQ(2u, cache->GetCount());
    EXPECT_TRUE(cache->HasKey(""));
    EXPECT_EQ(zeros, cache->Get(""));
    EXPECT_EQ("two", cache->Lookup("k"));

    // An unshared value is changed in place.
    const lmRefString* before = cache->Find("k");
    cache->Set("k", "three");
    EXPECT_EQ(before, cache->Find("k"));

    // A copy (as a save state or fork makes) shares the value objects...
    lmDataCache* copy = new lmDataCache(*cache);
    EXPECT_EQ(cache->Find("k"), copy->Find("k"));
    EXPECT_EQ(2, cache->Find("k")->GetRefCount());
    // ...until one side writes: the other keeps its text.
    cache->Set("k", "four");
    EXPECT_EQ("three", copy->Get("k"));
    EXPECT_EQ("four", cache->Get("k"));
    EXPECT_NE(cache->Find("k"), copy->Find("k"));
    EXPECT_EQ(1, copy->Find("k")->GetRefCount());

    // Another holder of one value object.
    lmRefString* held = const_cast<lmRefString*>(copy->Find(""));
    held->AddRef();
    copy->Release();
    EXPECT_EQ(2, held->GetRefCount());  // the original cache and this holder
    cache->Set("", "new");
    EXPECT_EQ(zeros, held->value);
    EXPECT_EQ(1, held->GetRefCount());
    held->Release();
    cache->Release();
}
