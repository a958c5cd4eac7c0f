// The decoder's callbacks: every stream and clip is read from memory, from
// an lmAudioStream's bytes at its own read position.
#include "audio/lmAudio.h"

#include <cstdio>
#include <cstring>

size_t lmAudio::VorbisRead(void* destination, size_t size, size_t count, void* source)
{
    auto* stream = static_cast<lmAudioStream*>(source);
    const uint64_t wanted = uint64_t(size) * count;
    const uint64_t left = stream->position < stream->size ? stream->size - stream->position : 0;
    const size_t n = size_t(wanted < left ? wanted : left);
    if (n) {
        std::memcpy(destination, stream->Bytes() + stream->position, n);
        stream->position += uint32_t(n);
    }
    // The library reads with an element size of 1.
    return size ? n / size : 0;
}

int lmAudio::VorbisSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* stream = static_cast<lmAudioStream*>(source);
    const int64_t size = stream->size;
    // Any offset beyond the bytes lands on an end; clamping first keeps the
    // sums below from overflowing.
    const int64_t limit = int64_t(1) << 40;
    offset = offset > limit ? limit : (offset < -limit ? -limit : offset);
    int64_t to = 0;
    switch (whence) {
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = int64_t(stream->position) + offset;
        break;
    case SEEK_END:
        to = size + offset;
        break;
    default:
        std::fputs("*** ERROR *** Unknown seek command in VorbisSeek\n", stdout);
        std::fflush(stdout);
        return -1;
    }
    stream->position = uint32_t(to < 0 ? 0 : (to > size ? size : to));
    return 0;
}

int lmAudio::VorbisClose(void*)
{
    // The bytes stay with the stream record.
    return 0;
}

long lmAudio::VorbisTell(void* source)
{
    return long(static_cast<lmAudioStream*>(source)->position);
}

const ov_callbacks& lmAudio::VorbisCallbacks()
{
    static const ov_callbacks calls = {&lmAudio::VorbisRead, &lmAudio::VorbisSeek, &lmAudio::VorbisClose,
                                       &lmAudio::VorbisTell};
    return calls;
}
