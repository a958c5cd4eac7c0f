/*
 * Constructs script values by placement new in memory the caller supplies, and answers the time
 * functions. The broken-down times both pass through TimeOf, which turns 0 into the current time.
 */
#include "scriptapi/lmValueTypeNatives.h"

#include "core/lmRectangle.h"
#include "core/lmTime.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"

#include <new>

// The default vector constructors leave the fields as they are: scripts
// assign them before use, and the types are plain data.
void LmVector2Construct(lmVector2*) {}

void LmVector2CopyConstruct(const lmVector2& other, lmVector2* self)
{
    if (self)
        new (self) lmVector2(other.x, other.y);
}

void LmVector2ValueConstruct(float x, float y, lmVector2* self)
{
    if (self)
        new (self) lmVector2(x, y);
}

void LmVector3Construct(lmVector3*) {}

void LmVector3CopyConstruct(const lmVector3& other, lmVector3* self)
{
    if (self)
        new (self) lmVector3(other.x, other.y, other.z);
}

void LmVector3ValueConstruct(float x, float y, float z, lmVector3* self)
{
    if (self)
        new (self) lmVector3(x, y, z);
}

void LmRectangleConstruct(lmRectangle<float>* self)
{
    if (self)
        new (self) lmRectangle<float>(0.0f, 0.0f, 0.0f, 0.0f);
}

void LmRectangleCopyConstruct(const lmRectangle<float>& other, lmRectangle<float>* self)
{
    if (self)
        new (self) lmRectangle<float>(other.top, other.left, other.bottom, other.right);
}

void LmRectangleValueConstruct(float x, float y, float width, float height, lmRectangle<float>* self)
{
    // The arguments are reordered to top, left, bottom, right, and the size becomes far edges: x
    // 10, y 20, width 30, height 40 gives top 20, left 10, bottom 60, right 40.
    if (self)
        new (self) lmRectangle<float>(y, x, y + height, x + width);
}

void LmTimeValueConstruct(float seconds, lmTime* self)
{
    if (self)
        new (self) lmTime(seconds);
}

int LmTimestampNow()
{
    return static_cast<int>(static_cast<long long>(time(nullptr)));
}

namespace {

time_t TimeOf(int t)
{
    // Because 0 is taken, the first second of 1970 cannot be asked for; negative values pass
    // through as times before it.
    return t == 0 ? time(nullptr) : static_cast<time_t>(t);
}

} // namespace

tm LmLocaltime(int t)
{
    const time_t when = TimeOf(t);
    tm out{};
    // The _r form fills this call's own struct, so script threads do not share the static buffer
    // of localtime.
    localtime_r(&when, &out);
    return out;
}

tm LmGmtime(int t)
{
    const time_t when = TimeOf(t);
    tm out{};
    gmtime_r(&when, &out);
    return out;
}
