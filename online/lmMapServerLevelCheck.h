#pragma once
// Whether a finished level download's reply is a level file, as the level
// reader would take one and as long as its own size field says, before it
// is written over the player's file of that name: true, or false with what
// is wrong in *fault. It reads the reply and
// nothing else (no scene), says nothing itself, and what it reads is bounded
// by the reply's length. The scene's script interface hands the level
// reader's check down (lmMapServerInterface::s_levelCheck).
#include <cstdint>
#include <string>

using lmMapServerLevelCheck = bool (*)(const uint8_t* data, uint32_t size, std::string* fault);
