#pragma once
// One reference to a reference-counted engine object, held by a scene test
// and dropped with the engine's own scope guard when the holder goes.
#include "core/lmScopedRelease.h"
#include "scene/lmScene.h"

#include <memory>

namespace twscene {

struct Releaser {
    void operator()(lmRefCounted* object) const { lmScopedRelease drop(object); }
};

template <class T>
using Released = std::unique_ptr<T, Releaser>;

using ScenePtr = Released<lmScene>;

} // namespace twscene
