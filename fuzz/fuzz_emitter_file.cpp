// Global emitter files ("TW_EMT") from anywhere through the engine's reader,
// into an engine with a few particle types: it never reads past the bytes,
// stops where records no longer fit, and the writer's image of what it
// accepted reads back whole, onto the same ids.
#include "core/lmBinaryObject.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"

#include <cstdint>
#include <cstdlib>

namespace {

lmParticleEngine* NewEngine()
{
    auto* engine = new lmParticleEngine(nullptr, nullptr, nullptr, nullptr, nullptr);
    for (uint32_t id : {1u, 2u, 7u})
        engine->AddParticleTypeById(id)->Release();
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmParticleEngine* engine = NewEngine();
    const bool read = engine->LoadEmittersImage(data, size);
    if (read && engine->GetGlobalCount() < 3)  // the three sparks at least
        std::abort();

    lmBinaryObject image;
    image.BeginDryRun();
    engine->SaveEmittersBinary(&image, 0);
    const uint32_t bytes = image.GetByteCount();
    image.Initialise(bytes);
    engine->SaveEmittersBinary(&image, bytes);
    const uint32_t globals = engine->GetGlobalCount();
    if (!engine->LoadEmittersImage(image.GetData(), bytes) || engine->GetGlobalCount() != (globals == 0 ? 3u : globals))
        std::abort();
    engine->Release();
    return 0;
}
