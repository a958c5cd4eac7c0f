/*
 * Checks intrusive reference counting: an object starts with one reference owned by its creator
 * and is deleted by the release that brings the count to zero. Tracked makes deletions visible
 * through a shared instance count, and Holder supplies stored references for the walks that add,
 * release or report them. The later tests apply the same counting through copy-on-write holders, a
 * buffer over malloc memory and a scope guard. The tests balance their references by hand, so
 * removing a closing Release leaks and adding one touches a deleted object.
 */
#include "core/lmImmutableRefBuffer.h"
#include "core/lmRefCounted.h"
#include "core/lmRefString.h"
#include "core/lmScopedRelease.h"
#include "core/lmSharable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Counts how many instances are alive, so deletions can be observed.
struct Tracked : lmRefCounted {
    // Shared by all the tests, so they compare it with an earlier reading instead of with zero. It
    // is a plain int, so instances must not be created or destroyed on several threads at once.
    static int alive;
    int value = 0;
    Tracked() { ++alive; }
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& o) : lmRefCounted(o), value(o.value) { ++alive; }
    // Copies the value alone: the reference count belongs to the object's own address and must not
    // be overwritten by an assignment.
    Tracked& operator=(const Tracked& o)
    {
        value = o.value;
        return *this;
    }
    ~Tracked() override { --alive; }
};
int Tracked::alive = 0;

// Holds two references and reports them from its walk.
struct Holder : lmRefCounted {
    lmRefCounted* a;
    lmRefCounted* b;
    // Takes over one reference to each object without adding any, so the caller gives up its own
    // or calls AddRef first. Either pointer may be null.
    Holder(lmRefCounted* x, lmRefCounted* y) : a(x), b(y) {}
    // The release walk has to start here, because once this destructor has finished a virtual call
    // no longer reaches this EnumRefs.
    ~Holder() override { ReleaseAllReferences(); }
    void EnumRefs(lmEnumContext* ctx) override
    {
        EnumObject(ctx, a);
        EnumObject(ctx, b);
    }
};

TEST(RefCounted, CountsAndDeletesAtZero)
{
    const int before = Tracked::alive;
    Tracked* t = new Tracked();
    EXPECT_EQ(t->GetRefCount(), 1);
    EXPECT_EQ(t->AddRef(), 2);
    t->Release();
    EXPECT_EQ(t->GetRefCount(), 1);
    EXPECT_EQ(Tracked::alive, before + 1);
    t->Release();
    EXPECT_EQ(Tracked::alive, before);
}

TEST(RefCounted, AddRefAndReleaseClearTheCollectorFlag)
{
    Tracked* t = new Tracked();
    t->SetGCFlag();
    EXPECT_TRUE(t->GetGCFlag());
    t->AddRef();
    EXPECT_FALSE(t->GetGCFlag());
    // The AddRef above cleared the flag, so it is set again to test Release separately. The second
    // reference keeps the object alive for the check.
    t->SetGCFlag();
    t->Release();
    EXPECT_FALSE(t->GetGCFlag());
    t->Release();
}

TEST(RefCounted, ReleaseAllReferencesRunsOnceAndSilencesLaterWalks)
{
    Tracked* a = new Tracked();
    Tracked* b = new Tracked();
    a->AddRef();
    b->AddRef();
    Holder* h = new Holder(a, b);
    h->ReleaseAllReferences();
    // A second walk that still released would bring both counts to zero and delete the objects.
    h->ReleaseAllReferences();
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);

    int seen = 0;
    h->EnumRefsApp([&](void*, bool) { ++seen; });
    EXPECT_EQ(seen, 0);

    // Adding still reaches every pointer the object stores.
    h->AddAllReferences();
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(b->GetRefCount(), 2);
    // These undo AddAllReferences by hand, since the holder will not release again.
    a->Release();
    b->Release();
    h->Release(); // its destructor's release walk does nothing now
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Release();
    b->Release();
}

TEST(RefCounted, WalkContexts)
{
    Tracked* a = new Tracked();
    a->AddRef();
    Holder* h = new Holder(a, nullptr);

    std::vector<std::pair<void*, bool>> visited;
    h->EnumRefsApp([&](void* p, bool engineObject) { visited.emplace_back(p, engineObject); });
    ASSERT_EQ(visited.size(), 1u); // the null reference is skipped
    EXPECT_EQ(visited[0].first, static_cast<void*>(static_cast<lmRefCounted*>(a)));
    EXPECT_TRUE(visited[0].second);

    lmEnumContext both;
    both.add = true;
    both.release = true;
    // The add and the release cancel out, leaving 2. Calling EnumRefs directly does not mark the
    // references as released, so the destructor still drops one below.
    h->EnumRefs(&both);
    EXPECT_EQ(a->GetRefCount(), 2);

    EXPECT_TRUE(lmRefCounted::IsAddContext(&both));
    EXPECT_TRUE(lmRefCounted::IsReleaseContext(&both));
    EXPECT_FALSE(lmRefCounted::IsCallbackContext(&both));

    h->Release(); // drops its reference to a
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Release();
}

TEST(RefCounted, ReleaseWalkWithCallbackNeverPassesAFreedPointer)
{
    Tracked* a = new Tracked(7);
    Holder* h = new Holder(a, nullptr);
    int value = 0;
    std::function<void(void*, bool)> cb = [&](void* p, bool) {
        // The walk reports an lmRefCounted pointer as void, so it must be cast back to that type
        // before going down to Tracked.
        value = static_cast<Tracked*>(static_cast<lmRefCounted*>(p))->value;
    };
    lmEnumContext ctx;
    ctx.release = true;
    ctx.app = &cb;
    const int before = Tracked::alive;
    // The callback reads the object, so it must run before the release that deletes it.
    h->EnumRefs(&ctx); // the last reference to a goes here
    EXPECT_EQ(value, 7);
    EXPECT_EQ(Tracked::alive, before - 1);
    // The pointer now dangles, and the holder's destructor would release it again; null is
    // skipped.
    h->a = nullptr;
    h->Release();
}

TEST(RefCounted, CountIsAtomicAcrossThreads)
{
    Tracked* t = new Tracked();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([t] {
            for (int j = 0; j < 20000; ++j) {
                t->AddRef();
                t->Release();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(t->GetRefCount(), 1);
    t->Release();
}

TEST(Sharable, CopyOnWrite)
{
    const int before = Tracked::alive;
    {
        lmSharable<Tracked> first;
        first.Set(Tracked(1));
        lmSharable<Tracked> second = first;
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(first->GetRefCount(), 2);

        // Writing through a shared holder clones; the other keeps its value.
        second.Edit()->value = 2;
        EXPECT_NE(first.Get(), second.Get());
        EXPECT_EQ(first->value, 1);
        EXPECT_EQ(second->value, 2);
        EXPECT_EQ(first->GetRefCount(), 1);
        EXPECT_EQ(second->GetRefCount(), 1);

        // A sole owner changes in place.
        const Tracked* before = second.Get();
        second.Edit()->value = 3;
        EXPECT_EQ(second.Get(), before);

        // Drops the last reference to the clone holding 3, which the final instance count relies
        // on.
        second = first;
        EXPECT_EQ(second->value, 1);
        EXPECT_EQ(first->GetRefCount(), 2);
    }
    EXPECT_EQ(Tracked::alive, before);
}

TEST(Sharable, RefStringValues)
{
    lmSharable<lmRefString> a;
    EXPECT_TRUE(a.IsNull());
    a.Set(std::string("one"));
    lmSharable<lmRefString> b = a;
    // Set gives b a new object instead of writing into the shared one, so a keeps its text.
    b.Set(std::string("two"));
    EXPECT_EQ(a->value, "one");
    EXPECT_EQ(b->value, "two");
}

TEST(ImmutableRefBuffer, OwnsMallocBytes)
{
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(4));
    std::memcpy(bytes, "abcd", 4);
    // The buffer takes ownership, so the bytes must come from malloc and must not be freed here.
    lmImmutableRefBuffer* buffer = lmImmutableRefBuffer::WrapBuffer(bytes, 4);
    EXPECT_EQ(buffer->GetRefCount(), 1);
    EXPECT_EQ(buffer->GetSize(), 4u);
    EXPECT_EQ(std::memcmp(buffer->GetData(), "abcd", 4), 0);
    buffer->Release(); // frees the bytes; the sanitizer build would catch a leak or mismatch
}

TEST(ScopedRelease, DropsOneReference)
{
    Tracked* t = new Tracked();
    t->AddRef();
    {
        // The guard takes over a reference that already exists and adds none, so the count goes
        // from 2 to 1 at the end of the block.
        lmScopedRelease guard(t);
    }
    EXPECT_EQ(t->GetRefCount(), 1);
    t->Release();
}

} // namespace
