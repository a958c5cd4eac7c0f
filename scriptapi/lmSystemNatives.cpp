/*
 * Does the small work behind script calls: console output, plane geometry, float bytes, and thin
 * forwards to lmInput and lmScriptUtility. The geometry functions share one angle convention, so a
 * result of LmPointAngle can be passed straight to the LmLengthDir pair.
 */
#include "scriptapi/lmSystemNatives.h"

#include "core/input/lmInput.h"
#include "scriptapi/lmScriptUtility.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void LmPuts(const std::string& text)
{
    std::puts(text.c_str());
}

void LmClearConsole()
{
    const int ignored = std::system("cls");
    (void)ignored;
}

float LmPointDistance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

float LmPointAngle(float x1, float y1, float x2, float y2)
{
    // The arguments are dx and minus dy, which puts zero at straight up: from (0, 0) to (10, 0)
    // gives atan2(10, 0), or 90 degrees.
    return std::atan2(x2 - x1, y1 - y2) * 57.295784f;
}

float LmLengthDirX(float length, float direction)
{
    return length * std::sin(direction * 0.017453292f);
}

float LmLengthDirY(float length, float direction)
{
    // Negated because up is negative y: direction 0 gives -length.
    return -length * std::cos(direction * 0.017453292f);
}

std::string LmWriteFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    std::string out(4, '\0');
    // Shifting fixes the byte order whatever the machine's own: 1.0f is 0x3F800000 and gives 00 00
    // 80 3F.
    for (int i = 0; i < 4; ++i)
        out[i] = char(bits >> (8 * i));
    return out;
}

float LmReadFloat(const std::string& bytes)
{
    if (bytes.size() != 4)
        return 0.0f;
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

void LmSleepMs(int ms)
{
    if (ms > 0)
        lmScriptUtility::Sleep(static_cast<uint32_t>(ms));
}

void LmRemoveKeyPress(uint32_t key)
{
    lmInput::RemoveKeyPress(key);
}

bool LmMouseCheck(uint8_t button)
{
    return lmInput::IsMouseDown(button);
}

bool LmMouseCheckPressed(uint8_t button)
{
    return lmInput::WasMousePressed(button);
}

bool LmMouseCheckReleased(uint8_t button)
{
    return lmInput::WasMouseReleased(button);
}
