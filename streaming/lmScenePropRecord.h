#pragma once
// One prop in a segment blob: a 32-bit uid, and unless bit 31 of it marks a
// removal record (the low 31 bits name the prop to remove), 138 more bits:
//   layer group 8, layer sub 8,
//   x: sign 1, |x| rounded 27, scale step high nibble 4,
//   y: sign 1, |y| rounded 27, scale step low nibble 4,
//   rotation 16 (angle), scale_x > 0 1, scale_y > 0 1,
//   prop set 8, group 12, index 12, palette 8.
// That is the scaled layout. The plain layout of older blobs keeps x and y as
// fixed point (28 integer bits with the sign, 4 fraction bits) in the same 64
// bits and no scale magnitude (it reads as 1).
//
// One magnitude, taken from scale_x, serves both axes as a step from 0 to 55
// on a logarithmic scale: 24 steps per power of 50, 1.0 at step 32. The step
// is stored as (step / 7) XOR 4 and (step % 7) XOR 4, so 1.0 is two zero
// nibbles.
#include <cstdint>

class lmBinaryObject;
class lmSceneProp;

namespace lmScenePropRecord {

constexpr uint32_t kRemoval = 0x80000000u;
constexpr unsigned kBits = 170;
constexpr unsigned kBitsAfterUid = kBits - 32;
constexpr int kMaxStep = 55;
constexpr int kUnitStep = 32;

// The step stored for a scale: 0 for 0 (and anything not above 0 in
// magnitude), 55 at most.
int ScaleStep(float scale);
// The magnitude of a step, 50 ^ ((step - 32) / 24).
float StepScale(int step);
// Whether records of a blob of this version are in the scaled layout under
// the scene's scale-props override (1 always, 2 never, 0 from version 7).
bool IsScaled(int scalePropsOverride, int version);

struct Fields {
    uint32_t uid = 0;
    uint32_t layerGroup = 0;
    uint32_t layerSub = 0;
    float x = 0.0f;
    float y = 0.0f;
    int step = kUnitStep;
    float rotation = 0.0f;
    bool scaleXPositive = true;
    bool scaleYPositive = true;
    uint32_t propSet = 0;
    uint32_t propGroup = 0;
    uint32_t propIndex = 0;
    uint32_t palette = 0;
};

// A full record of the prop, scaled layout.
void Write(lmBinaryObject* out, const lmSceneProp& prop);
void WriteRemoval(lmBinaryObject* out, uint32_t uid);
// The 138 bits after the uid, which the caller has read into fields->uid.
// False (the stream left where it was) when fewer bits remain.
bool ReadRest(lmBinaryObject* in, bool scaled, Fields* fields);
// A new prop (one reference for the caller) with the record's values.
lmSceneProp* MakeProp(const Fields& fields);

} // namespace lmScenePropRecord
