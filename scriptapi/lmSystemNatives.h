#pragma once
// The small natives of the system script functions, and the adapters for
// declarations whose engine operation has another shape.
#include <cstdint>
#include <string>

// The text up to its first NUL and a line end, on standard output only.
void LmPuts(const std::string& text);
void LmClearConsole();
float LmPointDistance(float x1, float y1, float x2, float y2);
// Degrees clockwise from straight up (y grows downward).
float LmPointAngle(float x1, float y1, float x2, float y2);
float LmLengthDirX(float length, float direction);
float LmLengthDirY(float length, float direction);
// The 4 little-endian bytes of the float; reading anything but 4 bytes gives 0.
std::string LmWriteFloat(float value);
float LmReadFloat(const std::string& bytes);

// "void sleep(int)": a negative count sleeps not at all rather than reading
// as about 49 days.
void LmSleepMs(int ms);
// "void remove_key_press(uint)": the engine's result stays with the engine.
void LmRemoveKeyPress(uint32_t key);
// The mouse queries take a uint8 button in scripts.
bool LmMouseCheck(uint8_t button);
bool LmMouseCheckPressed(uint8_t button);
bool LmMouseCheckReleased(uint8_t button);
