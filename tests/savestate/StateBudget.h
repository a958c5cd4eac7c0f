#pragma once
// What a load may spend on making objects beyond their records' bytes, for a
// state of a given size, and the line a load over it writes.
#include "core/lmCheckpoint.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace twsave {

inline uint64_t LoadBudget(size_t stateBytes)
{
    return lmCheckpoint::kLoadAllowanceBytes + lmCheckpoint::kLoadBytesPerStateByte * stateBytes;
}

inline std::string LoadBudgetLine(size_t stateBytes, const char* what)
{
    return "Save state refused: making its objects would take more than " +
           std::to_string(LoadBudget(stateBytes) >> 20) + " MiB (" + what + ")\n";
}

} // namespace twsave
