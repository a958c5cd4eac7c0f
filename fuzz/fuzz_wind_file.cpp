// Wind constant files ("TW_WND") from anywhere through the grid's reader: a
// refusal leaves the constants as they were, and accepted constants whose
// integer parts the field holds come back the same through the writer.
#include "core/lmBinaryObject.h"
#include "effects/lmFluid.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::array<float, 9> Constants(const lmFluid& f)
{
    return {f.GetVelocityDiffusion(), f.GetPressureDiffusion(), f.GetVelocityFrictionA(),
            f.GetVelocityFrictionB(),  f.GetVelocityFrictionC(),  f.GetVorticity(),
            f.GetPressureAccelleration(), f.GetVelocityAdvection(), f.GetPressureAdvection()};
}

bool Same(const std::array<float, 9>& a, const std::array<float, 9>& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(float) * 9) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lmFluid* grid = new lmFluid(4, 4);
    static lmFluid* copy = new lmFluid(4, 4);
    const std::array<float, 9> before = Constants(*grid);
    if (!grid->ReadConstantsImage(data, size)) {
        if (!Same(before, Constants(*grid)))
            std::abort();
        return 0;
    }
    const std::array<float, 9> read = Constants(*grid);
    for (float v : read)
        if (!(std::fabs(v) < 32766.0f))
            return 0;  // beyond what the field holds
    lmBinaryObject image;
    image.BeginDryRun();
    grid->SaveConstantsBinary(&image, 0);
    const uint32_t bytes = image.GetByteCount();
    image.Initialise(bytes);
    grid->SaveConstantsBinary(&image, bytes);
    if (bytes != lmFluid::kWindFileSize || !copy->ReadConstantsImage(image.GetData(), bytes) ||
        !Same(read, Constants(*copy)))
        std::abort();
    return 0;
}
