#pragma once
// Where levels, save games and the scrambled level live. A level file is
// named by the level name and a location kind:
//   0 "content/levels2/" + name (shipped), 1 user directory + "user/levels/"
//   (downloaded), 2 user directory + "user/level_src/" (the user's own),
//   3 "content/levels3/" (additional), 5 the name itself as a path;
// any other kind reads as 0. A save game is user directory + "user/save/" +
// its key: the save name, "_", and the level name for kind 0 or else the
// level's original hash, so a changed level keeps none of the save games of
// its older versions.
//
// Names of kinds 0 to 3 and save names come from scripts, which mostly take
// them from the lists of the folders: they must be plain file names (not
// empty, ".", "..", and without "/" or a control character) and never leave
// their folder, but are the files' own names otherwise, UTF-8 or not (a
// name in Latin-1 is a level all the same). Kind 5 is a path by design. The
// log shows any of them masked.
#include <cstdint>
#include <string>

namespace lmSceneLevelLocations {

// Loading this level reads the scrambled file, whatever the kind; saving
// the other one also writes its scrambled copy there.
constexpr const char* kScrambledLevel = "haze moss pale reed";
constexpr const char* kScrambledSource = "quarrelsomebank";
constexpr const char* kScrambledPath = "content/sprites/tile6";

std::string Folder(int kind);
std::string LevelPath(int kind, const std::string& name);
bool IsNameAllowed(int kind, const std::string& name);
std::string SaveGameKey(const std::string& saveName, int kind, const std::string& levelName,
                        const std::string& originalHash);
std::string SaveGamePath(const std::string& key);

// Scrambling of the one level kept scrambled: each byte XOR one fixed value,
// so either undoes the other (and itself).
void SimpleEncrypt(uint8_t* data, uint32_t length);
void SimpleDecrypt(uint8_t* data, uint32_t length);

// The whole of a regular file (a FIFO or device is refused without
// blocking) of at most the largest level size; false when it cannot be
// opened, with one debug line when it is too large.
bool ReadLevelBytes(const std::string& path, std::string* bytes);

} // namespace lmSceneLevelLocations
