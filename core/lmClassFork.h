#pragma once
// The steps every class fork (X::Tidemod_Fork(state, destination)) takes
// before it copies its members: with a destination, that is the copy to
// fill; without one, the copy the object map already holds is returned as it
// is (with one more reference for a counted class) and nothing is filled, or
// an empty one is made, entered in the map and filled. A counted copy that is
// filled gets a kept reference; an uncounted one is noted as unowned until
// its owner takes it (lmForkState::Owned). Once the fork has failed nothing
// new is made (Copy() is then null). The filling runs inside the state's
// nesting guard; Fill() is false when there is nothing to fill or the fork
// failed.
//
//   lmClassFork<X> fork(state, this, destination, [&] { return new X(state); });
//   if (fork.Fill()) { ... copy members into fork.Copy() ... }
//   return fork.Copy();
#include "core/lmForkState.h"
#include "core/lmRefCounted.h"

#include <type_traits>

template <class T>
class lmClassFork {
public:
    template <class Make>
    lmClassFork(lmForkState& forkState, const T* source, T* destination, Make&& make)
        : state(forkState), copy(destination)
    {
        if (!copy) {
            if (void* found = state.Find(source)) {
                copy = static_cast<T*>(found);
                if constexpr (kCounted)
                    copy->AddRef();
                return;
            }
            if (state.HasFailed())
                return;
            copy = make();
            if (!copy) {
                state.Fail("Cannot make a copy");
                return;
            }
            state.Enter(source, copy);
            if constexpr (!kCounted)
                state.MadeUnowned(copy);
        }
        if constexpr (kCounted)
            state.Keep(copy);
        fill = state.EnterNesting();
    }
    ~lmClassFork()
    {
        if (fill)
            state.LeaveNesting();
    }
    lmClassFork(const lmClassFork&) = delete;
    lmClassFork& operator=(const lmClassFork&) = delete;

    bool Fill() const { return fill; }
    T* Copy() const { return copy; }

private:
    static constexpr bool kCounted = std::is_base_of<lmRefCounted, T>::value;
    lmForkState& state;
    T* copy;
    bool fill = false;
};
