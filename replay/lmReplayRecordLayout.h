#pragma once
// The sizes of a "TW_RPL" record that its writer and its reader share.
#include <cstdint>

namespace lmReplayRecordLayout {

constexpr char kMagic[] = "TW_RPL";
constexpr unsigned kMagicSize = 6;
constexpr uint32_t kFrameBytes = 20;  // frame, x, y, x speed, y speed
constexpr uint32_t kEntryBytes = 12;  // uid, index, frame count

} // namespace lmReplayRecordLayout
