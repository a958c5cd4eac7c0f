#pragma once
// A process-wide record of which objects of one class exist, for holders that
// keep a plain pointer to such an object and may outlive it without being
// told (values in script memory, for example). The object adds itself when
// it is made and removes itself first thing when it is destroyed; asking is
// lock-free, so it is cheap enough for every call of the holder.
//
// A holder that asks while another thread destroys the object still races:
// owners destroy such objects only where no holder can run at the same time.
// An address that a new object of the class takes over counts as alive again.
#include <atomic>

template <class T>
class lmLiveSet {
public:
    static constexpr unsigned kSlots = 64;

    // False when every slot is taken: the object then counts as gone.
    static bool Add(const T* object)
    {
        for (auto& slot : slots) {
            const T* empty = nullptr;
            if (slot.compare_exchange_strong(empty, object))
                return true;
        }
        return false;
    }

    static void Remove(const T* object)
    {
        for (auto& slot : slots) {
            const T* expected = object;
            if (slot.compare_exchange_strong(expected, nullptr))
                return;
        }
    }

    static bool Contains(const T* object)
    {
        if (!object)
            return false;
        for (const auto& slot : slots)
            if (slot.load(std::memory_order_acquire) == object)
                return true;
        return false;
    }

private:
    static inline std::atomic<const T*> slots[kSlots] = {};
};
