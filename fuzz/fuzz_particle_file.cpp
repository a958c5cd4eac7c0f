// Particle type files ("TW_PRT") from anywhere through the engine's reader:
// it never reads past the bytes, stops where records no longer fit, and
// what it accepted comes back the same through the writer.
#include "core/lmBinaryObject.h"
#include "effects/lmParticleEngine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* engine = new lmParticleEngine(nullptr, nullptr, nullptr, nullptr, nullptr);
    engine->LoadParticleTypesImage(data, size);
    if (!engine->GetTypes().empty() && engine->GetNextTypeId() <= engine->GetTypes().rbegin()->first)
        std::abort();

    lmBinaryObject image;
    image.BeginDryRun();
    engine->SaveParticleTypesBinary(&image, 0);
    const uint32_t bytes = image.GetByteCount();
    image.Initialise(bytes);
    engine->SaveParticleTypesBinary(&image, bytes);
    const uint32_t types = engine->GetTypeCount();
    if (!engine->LoadParticleTypesImage(image.GetData(), bytes) || engine->GetTypeCount() != types)
        std::abort();
    engine->Release();
    return 0;
}
