#pragma once
// Copy-on-write holder of a reference-counted T: reads share, the first write
// to a shared value clones it.
#include <utility>

template <typename T>
class lmSharable {
public:
    lmSharable() = default;
    // Takes over the caller's reference.
    explicit lmSharable(T* adopt) : pointer(adopt) {}
    lmSharable(const lmSharable& other) : pointer(other.pointer)
    {
        if (pointer)
            pointer->AddRef();
    }
    lmSharable& operator=(const lmSharable& other)
    {
        if (other.pointer)
            other.pointer->AddRef();
        if (pointer)
            pointer->Release();
        pointer = other.pointer;
        return *this;
    }
    ~lmSharable()
    {
        if (pointer)
            pointer->Release();
    }

    const T* Get() const { return pointer; }
    const T* operator->() const { return pointer; }
    bool IsNull() const { return pointer == nullptr; }

    // Write access: a private T, created when null and cloned when shared.
    T* Edit()
    {
        if (!pointer) {
            pointer = new T();
        } else if (pointer->GetRefCount() >= 2) {
            T* copy = new T(*pointer);
            pointer->Release();
            pointer = copy;
        }
        return pointer;
    }

    // Write access that stores a new value.
    template <typename V>
    void Set(V&& value)
    {
        if (!pointer) {
            pointer = new T(std::forward<V>(value));
            return;
        }
        *Edit() = T(std::forward<V>(value));
    }

private:
    T* pointer = nullptr;
};
