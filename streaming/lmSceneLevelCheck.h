#pragma once
// Bytes from outside held to a level file before they are kept as one (a
// level download): every check the level reader makes before it takes
// anything in, without a scene, and one it does not make: the file-size
// field must be the bytes' length (the reader keeps taking the player's own
// files whatever that field says). Reads only; what it reads is bounded by
// the bytes' length, and it says nothing on the debug stream.
#include <cstdint>
#include <string>

namespace lmSceneLevelCheck {

// True when size bytes read as a level file ("TW_LVL", not a diff): its
// head, metadata block and screenshot (lmSceneLevelHead), its level object's
// record and its region table (lmSceneLevelRegionTable), and then its size
// field. Otherwise false, and *fault says what is wrong ("it is empty",
// "its head is cut short").
bool IsLevelFile(const uint8_t* data, uint32_t size, std::string* fault);

} // namespace lmSceneLevelCheck
