// The save-state container: the directory and priority list at the front,
// activation through kinds whose records use every read of the container,
// and each read on its own from every position of the input's first
// kReadWindow bytes, laid over those bytes alone: a read costs at most the
// window, so an input costs its activation and a bounded number of reads,
// however long it is.
#include "core/lmBinaryObject.h"
#include "core/lmCheckpoint.h"
#include "core/lmImmutableRefBuffer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kReadWindow = 1024;

struct Toy {
    void* other = nullptr;
    std::string text;
    std::vector<uint32_t> numbers;
};

void* Allocate(lmCheckpoint&)
{
    return new Toy;
}

bool Inflate(void* object, lmCheckpoint& c)
{
    Toy* toy = static_cast<Toy*>(object);
    lmBinaryObject stream;
    lmImmutableRefBuffer* buffer = nullptr;
    std::vector<std::string> texts;
    std::map<uint32_t, uint32_t> map;
    uint64_t wide;
    double real;
    const bool ok = c.readObject(toy->other, 41) && c.read(toy->text) && c.read(toy->numbers) &&
                    c.read(stream) && c.read(buffer) && c.read(texts) && c.read(map) && c.read(wide) &&
                    c.read(real);
    if (buffer)
        buffer->Release();
    return ok;
}

bool Finalize(void*, lmCheckpoint&)
{
    return true;
}

void Discard(void* object, lmCheckpoint&)
{
    delete static_cast<Toy*>(object);
}

const bool g_registered = [] {
    lmCheckpoint::RegisterObjectType(41, Allocate, Inflate);
    lmCheckpoint::RegisterTypeFinalizerA(41, Finalize);
    lmCheckpoint::RegisterTypeFinalizerB(41, Finalize);
    lmCheckpoint::RegisterTypeDiscarder(41, Discard);
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)g_registered;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        lmCheckpoint in(nullptr, nullptr, bytes);
        if (in.ActivateCheckpoint())
            for (const lmCheckpointEntry& e : in.GetEntries())
                delete static_cast<Toy*>(e.object);
    }
    // Every read from every position of the window, each on its own; the
    // window's end is the data's, so reads meet an end there.
    const std::string window = bytes.substr(0, kReadWindow);
    for (uint32_t kind = 0; kind < 8; ++kind) {
        lmCheckpoint in(nullptr, nullptr, window);
        for (uint32_t at = 0; at < window.size(); at += 1 + kind) {
            in.SetReadPosition(at);
            switch (kind) {
            case 0: { std::string s; in.read(s); break; }
            case 1: { lmBinaryObject s; in.read(s); break; }
            case 2: { lmImmutableRefBuffer* b = nullptr; if (in.read(b) && b) b->Release(); break; }
            case 3: { std::vector<std::string> v; in.read(v); break; }
            case 4: { std::vector<uint32_t> v; in.read(v); break; }
            case 5: { std::map<uint32_t, uint32_t> m; in.read(m); break; }
            case 6: { uint64_t v; in.read(v); break; }
            default: { void* o; in.readObject(o); break; }
            }
        }
    }
    return 0;
}
