// The wind grid's nine constants and their file "content/data/wind_data"
// ("TW_WND", version 2, 48 bytes). The file is read once per process and the
// result kept: every grid, fork and save-state load makes a grid, and each
// would otherwise read it again (and report a missing file again).
#include "core/HackCout.h"
#include "core/lmBinaryObject.h"
#include "effects/lmFluid.h"
#include "core/LmFiles.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kConstantCount = 9;
constexpr size_t kMaxWindFile = 1 << 20;

struct WindFileCache {
    std::mutex lock;
    bool read = false;
    bool valid = false;
    float values[kConstantCount] = {};
};

WindFileCache& Cache()
{
    static WindFileCache cache;
    return cache;
}

// The nine constants of a file image; false, after one debug line, when the
// image is refused.
bool ParseConstants(const unsigned char* bytes, size_t size, float out[kConstantCount])
{
    if (size < 6 || std::memcmp(bytes, "TW_WND", 6) != 0) {
        lmDbg << "Wind data invalid!\n";
        return false;
    }
    if (size < lmFluid::s_windHeaderSize) {
        lmDbg << "Wind data cut short!\n";
        return false;
    }
    lmBinaryObject header(bytes, lmFluid::s_windHeaderSize);
    header.SetIndex(48);
    uint16_t version = 0;
    uint32_t total = 0;
    header.ReadBits(&version, 16);
    if (version != lmFluid::kWindVersion) {
        lmDbg << "Wind data out of date!.\n";
        return false;
    }
    header.ReadBits(&total, 32);
    // Only what both the header and the file hold is read; the nine
    // constants must all be there.
    size_t rest = total > lmFluid::s_windHeaderSize ? total - lmFluid::s_windHeaderSize : 0;
    rest = std::min(rest, size - lmFluid::s_windHeaderSize);
    if (rest < size_t(kConstantCount) * 4) {
        lmDbg << "Wind data cut short!\n";
        return false;
    }
    lmBinaryObject body(bytes + lmFluid::s_windHeaderSize, unsigned(rest));
    for (int i = 0; i < kConstantCount; ++i)
        body.ReadFloat(&out[i], 16, 16);
    return true;
}

// Reads the file; false after one debug line.
bool ReadWindFile(float out[kConstantCount])
{
    std::string bytes;
    if (!LmReadRegularFile(lmFluid::kWindFile, kMaxWindFile, &bytes)) {
        lmDbg << "Could not open wind data!\n";
        return false;
    }
    return ParseConstants(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

} // namespace

void lmFluid::SetDefaultConstants()
{
    velocityDiffusion = 0.0f;
    iterations = 1;
    pressureDiffusion = 0.0f;
    frictionA = 0.001f;
    frictionB = 0.01f;
    frictionC = 0.01f;
    vorticity = 0.4f;
    pressureAcceleration = 2.0f;
    velocityAdvection = 50.0f;
    pressureAdvection = 50.0f;
}

void lmFluid::ApplyConstantsFrom(const float v[kConstantCount])
{
    velocityDiffusion = v[0];
    pressureDiffusion = v[1];
    frictionA = v[2];
    frictionB = v[3];
    frictionC = v[4];
    vorticity = v[5];
    pressureAcceleration = v[6];
    velocityAdvection = v[7];
    pressureAdvection = v[8];
}

void lmFluid::CopyConstantsTo(float v[kConstantCount]) const
{
    const float values[kConstantCount] = {velocityDiffusion, pressureDiffusion,    frictionA,
                                          frictionB,         frictionC,            vorticity,
                                          pressureAcceleration, velocityAdvection, pressureAdvection};
    std::memcpy(v, values, sizeof values);
}

void lmFluid::LoadCachedConstants()
{
    WindFileCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (!cache.read) {
        cache.valid = ReadWindFile(cache.values);
        cache.read = true;
    }
    if (cache.valid)
        ApplyConstantsFrom(cache.values);
}

void lmFluid::ForgetCachedConstants()
{
    WindFileCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.read = false;
    cache.valid = false;
}

void lmFluid::LoadConstants()
{
    WindFileCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    float values[kConstantCount];
    cache.valid = ReadWindFile(values);
    cache.read = true;
    if (!cache.valid)
        return;
    std::memcpy(cache.values, values, sizeof values);
    ApplyConstantsFrom(values);
}

bool lmFluid::ReadConstantsImage(const unsigned char* bytes, size_t size)
{
    float values[kConstantCount];
    if (!ParseConstants(bytes, size, values))
        return false;
    ApplyConstantsFrom(values);
    return true;
}

void lmFluid::SaveConstantsBinary(lmBinaryObject* stream, uint32_t total)
{
    stream->WriteBits("TW_WND", 48);
    const uint16_t version = kWindVersion;
    stream->WriteBits(&version, 16);
    stream->WriteBits(&total, 32);
    float values[kConstantCount];
    CopyConstantsTo(values);
    for (float v : values)
        stream->WriteFloat(v, 16, 16);
}

void lmFluid::SaveConstants()
{
    lmBinaryObject stream;
    stream.BeginDryRun();
    SaveConstantsBinary(&stream, 0);
    const uint32_t size = stream.GetByteCount();
    stream.Initialise(size);
    SaveConstantsBinary(&stream, size);
    if (!LmWriteFileReplacing(kWindFile, stream.GetData(), size)) {
        lmDbg << "Error writing wind data!\n";
        return;
    }
    // Later grids take the constants as the file carries them.
    WindFileCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.valid = ParseConstants(stream.GetData(), size, cache.values);
    cache.read = true;
}
