#pragma once
// One object kind of a save state's directory with its callables, as they are
// registered with lmCheckpoint. Kinds are data too (lmSaveStateTypeTable.cpp).
#include "core/lmCheckpoint.h"

#include <cstdint>
#include <vector>

struct lmSaveStateKind {
    uint32_t kind;
    lmCheckpoint::Allocator allocator;
    lmCheckpoint::Callback inflator;
    lmCheckpoint::Callback finalizerA;
    lmCheckpoint::Callback finalizerB;
    lmCheckpoint::Discarder discarder;
};

// Kind 1: a script value; kind 3: the game root (the script host).
enum : uint32_t { kSaveStateScriptValue = 1, kSaveStateGameRoot = 3 };

const std::vector<lmSaveStateKind>& LmSaveStateKinds();
