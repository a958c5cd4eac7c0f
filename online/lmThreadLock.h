#pragma once
// A recursive lock that knows its holder: an unlock by a thread that does not
// hold it does nothing, so a script's stray unlock cannot free another
// thread's hold. Works with std::lock_guard.
#include <atomic>
#include <mutex>
#include <thread>

class lmThreadLock {
public:
    void lock()
    {
        mutex.lock();
        holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        ++depth;
    }

    void unlock()
    {
        if (holder.load(std::memory_order_relaxed) != std::this_thread::get_id())
            return;
        if (--depth == 0)
            holder.store(std::thread::id(), std::memory_order_relaxed);
        mutex.unlock();
    }

    bool HeldByThisThread() const { return holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> holder{};
    int depth = 0;
};
