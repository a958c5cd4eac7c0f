#pragma once
// Natives of the script value types: the constructors (asCALL_CDECL_OBJLAST,
// memory last; a null address is ignored) and the time-of-day functions.
#include <ctime>

class lmVector2;
class lmVector3;
class lmTime;
template <typename T>
class lmRectangle;

void LmVector2Construct(lmVector2* self);
void LmVector2CopyConstruct(const lmVector2& other, lmVector2* self);
void LmVector2ValueConstruct(float x, float y, lmVector2* self);
void LmVector3Construct(lmVector3* self);
void LmVector3CopyConstruct(const lmVector3& other, lmVector3* self);
void LmVector3ValueConstruct(float x, float y, float z, lmVector3* self);
void LmRectangleConstruct(lmRectangle<float>* self);
void LmRectangleCopyConstruct(const lmRectangle<float>& other, lmRectangle<float>* self);
// left = x, top = y, right = x + width, bottom = y + height.
void LmRectangleValueConstruct(float x, float y, float width, float height, lmRectangle<float>* self);
void LmTimeValueConstruct(float seconds, lmTime* self);

// Seconds since 1970-01-01 UTC, truncated to 32 bits.
int LmTimestampNow();
// Broken-down local time and UTC of t; 0 stands for the current time.
tm LmLocaltime(int t);
tm LmGmtime(int t);
