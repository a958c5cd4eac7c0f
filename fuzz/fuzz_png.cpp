// PNG bytes from anywhere (downloaded levels, plug-ins) through the decoder.
#include "graphics/lmBitmap.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A larger size would be cut when it is cast to unsigned for LoadPngMemory.
    if (size > 0xFFFFFFFFu)
        return 0;
    lmBitmap bitmap;
    // Widened to 64 bits so the product cannot wrap; only images under 4096 pixels are encoded
    // again.
    if (bitmap.LoadPngMemory(data, unsigned(size)) == 1 && bitmap.GetWidth() * uint64_t(bitmap.GetHeight()) < 4096) {
        unsigned char* out = nullptr;
        unsigned outSize = 0;
        if (bitmap.SavePngMemory(&out, &outSize) == 1)
            std::free(out);
    }
    return 0;
}
