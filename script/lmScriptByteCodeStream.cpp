#include "script/lmScriptByteCodeStream.h"

#include "core/lmBinaryObject.h"

#include <cstring>

int lmScriptByteCodeStream::Read(void* ptr, asUINT size)
{
    auto* out = static_cast<unsigned char*>(ptr);
    for (asUINT i = 0; i < size; ++i) {
        if (!stream->ReadBits(&out[i], 8)) {
            // Past the end: the rest reads as zero.
            std::memset(out + i, 0, size - i);
            shortfall += size - i;
            // The loader stops at an error result rather than reading on.
            return -1;
        }
    }
    return 0;
}

int lmScriptByteCodeStream::Write(const void* ptr, asUINT size)
{
    const auto* in = static_cast<const unsigned char*>(ptr);
    for (asUINT i = 0; i < size && !refused; ++i)
        refused = !stream->WriteBits(&in[i], 8);
    return refused ? -1 : 0;
}
