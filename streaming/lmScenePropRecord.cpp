/*
 * Packs a prop into its bit record and back. Write is lossy: positions become whole units and both
 * scales share one logarithmic step taken from scaleX. ReadRest unpacks either layout into Fields,
 * and MakeProp turns those into a prop, working the magnitude out from the step. Field order and
 * widths in Write and in the scaled branch of ReadRest must stay the same.
 */
#include "streaming/lmScenePropRecord.h"

#include "core/lmBinaryObject.h"
#include "streaming/lmSceneProp.h"

#include <cmath>

namespace lmScenePropRecord {

namespace {

// The most that 27 bits hold, 134217727. Magnitude clamps to it, as a larger value would not fit
// its field.
constexpr uint32_t kMaxMagnitude = (1u << 27) - 1;

void Put(lmBinaryObject* out, uint32_t value, unsigned bits)
{
    out->WriteBits(&value, bits);
}

uint32_t Get(lmBinaryObject* in, unsigned bits)
{
    uint32_t value = 0;
    in->ReadBits(&value, bits);
    return value;
}

// |v| to the nearest integer, halves away from zero, within 27 bits.
uint32_t Magnitude(float v)
{
    const double a = std::fabs(double(v));
    // Only a NaN differs from itself. It must leave here, since converting it to an integer below
    // would be undefined.
    if (!(a == a))
        return 0;
    const double r = std::floor(a + 0.5);
    return r >= double(kMaxMagnitude) ? kMaxMagnitude : uint32_t(r);
}

} // namespace

int ScaleStep(float scale)
{
    const double a = std::fabs(double(scale));
    // Written as a negation so that NaN, which fails every comparison, gives step 0 along with
    // zero.
    if (!(a > 0.0))
        return 0;
    if (std::isinf(a))
        return kMaxStep;
    // Scale 2.0 gives ln 2 / ln 50 * 24 = 4.25, rounded to 4, so step 36; StepScale(36) is 50 ^ (4
    // / 24), and the prop comes back at about 1.92.
    const long step = std::lround(std::log(a) / std::log(50.0) * 24.0) + kUnitStep;
    return step > kMaxStep ? kMaxStep : (step <= 0 ? 0 : int(step));
}

float StepScale(int step)
{
    return float(std::pow(50.0, double(step - kUnitStep) / 24.0));
}

bool IsScaled(int scalePropsOverride, int version)
{
    return scalePropsOverride == 1 || (scalePropsOverride == 0 && version > 6);
}

void Write(lmBinaryObject* out, const lmSceneProp& p)
{
    const unsigned step = unsigned(ScaleStep(p.scaleX));
    Put(out, p.uid, 32);
    Put(out, p.layerGroup, 8);
    Put(out, p.layerSub, 8);
    Put(out, p.x < 0 ? 1 : 0, 1);
    Put(out, Magnitude(p.x), 27);
    // Step 36 splits into 36 / 7 = 5 and 36 % 7 = 1, stored as 1 and 5. ReadRest flips the same
    // bit again and gets 5 * 7 + 1 = 36.
    Put(out, (step / 7) ^ 4u, 4);
    Put(out, p.y < 0 ? 1 : 0, 1);
    Put(out, Magnitude(p.y), 27);
    Put(out, (step % 7) ^ 4u, 4);
    out->WriteAngle(p.rotation, 16);
    Put(out, p.scaleX > 0 ? 1 : 0, 1);
    Put(out, p.scaleY > 0 ? 1 : 0, 1);
    Put(out, p.propSet, 8);
    Put(out, p.propGroup, 12);
    Put(out, p.propIndex, 12);
    Put(out, p.palette, 8);
}

void WriteRemoval(lmBinaryObject* out, uint32_t uid)
{
    Put(out, uid | kRemoval, 32);
}

bool ReadRest(lmBinaryObject* in, bool scaled, Fields* f)
{
    // Get does not report a short read, so the whole length is checked before the first field. One
    // test serves both layouts, as each spends 64 bits on the position.
    if (uint64_t(in->GetIndex()) + kBitsAfterUid > uint64_t(in->GetSize()) * 8)
        return false;
    f->layerGroup = Get(in, 8);
    f->layerSub = Get(in, 8);
    if (scaled) {
        const uint32_t xSign = Get(in, 1);
        const uint32_t x = Get(in, 27);
        const uint32_t high = Get(in, 4) ^ 4u;
        const uint32_t ySign = Get(in, 1);
        const uint32_t y = Get(in, 27);
        const uint32_t low = Get(in, 4) ^ 4u;
        f->x = xSign ? -float(x) : float(x);
        f->y = ySign ? -float(y) : float(y);
        f->step = int(high * 7 + low);
    } else {
        in->ReadFloat(&f->x, 28, 4);
        in->ReadFloat(&f->y, 28, 4);
        f->step = kUnitStep;
    }
    in->ReadAngle(&f->rotation, 16);
    f->scaleXPositive = Get(in, 1) != 0;
    f->scaleYPositive = Get(in, 1) != 0;
    f->propSet = Get(in, 8);
    f->propGroup = Get(in, 12);
    f->propIndex = Get(in, 12);
    f->palette = Get(in, 8);
    return true;
}

lmSceneProp* MakeProp(const Fields& f)
{
    // The record names no segment, so segmentX and segmentY keep their default 0 here.
    auto* p = new lmSceneProp();
    const float magnitude = StepScale(f.step);
    p->uid = f.uid;
    p->x = f.x;
    p->y = f.y;
    p->rotation = f.rotation;
    p->scaleX = f.scaleXPositive ? magnitude : -magnitude;
    p->scaleY = f.scaleYPositive ? magnitude : -magnitude;
    p->propSet = f.propSet;
    p->propGroup = f.propGroup;
    p->propIndex = f.propIndex;
    p->palette = f.palette;
    p->layerGroup = f.layerGroup;
    p->layerSub = f.layerSub;
    return p;
}

} // namespace lmScenePropRecord
