/*
 * Keeps a shared block of compressed sound alive by counting references, and reads such blocks
 * from disk. Copying a record adds a reference and destroying one drops it, so the bytes stay as
 * long as a record over them does. ReadFile hands out a reference that the constructor does not
 * take over, so its caller still has to release it.
 */
#include "audio/lmAudioStream.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

lmAudioStream::lmAudioStream(lmImmutableRefBuffer* bytes, uint32_t loop, std::string streamName,
                             std::string streamPath)
    : data(bytes), size(bytes ? bytes->GetSize() : 0), loopSample(loop), name(std::move(streamName)),
      path(std::move(streamPath))
{
    if (data)
        data->AddRef();
}

lmAudioStream::lmAudioStream(const lmAudioStream& other)
    : data(other.data), size(other.size), position(other.position), loopSample(other.loopSample),
      name(other.name), path(other.path)
{
    if (data)
        data->AddRef();
}

lmAudioStream& lmAudioStream::operator=(const lmAudioStream& other)
{
    if (this == &other)
        return *this;
    // Reference the new bytes before dropping the old: they may be the same.
    if (other.data)
        other.data->AddRef();
    if (data)
        data->Release();
    data = other.data;
    size = other.size;
    // A copy starts at the other's read position; lmAudioStreamDecoder::Open sets it back to 0.
    position = other.position;
    loopSample = other.loopSample;
    name = other.name;
    path = other.path;
    return *this;
}

lmAudioStream::~lmAudioStream()
{
    if (data)
        data->Release();
}

lmImmutableRefBuffer* lmAudioStream::ReadFile(const std::string& path)
{
    // A FIFO or device in a sound's place would block the loading thread,
    // which holds the script lock, for ever.
    bool notRegular = false;
    FILE* f = LmOpenRegularFile(path, &notRegular);
    if (!f) {
        if (notRegular)
            lmDbg << "Audio: " << path << " is not a regular file\n";
        return nullptr;
    }
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    // A failed seek or ftell leaves the length at -1 and ends here too.
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    // Sizes and positions are 32-bit: 4294967295 bytes still pass, while 4294967296 would be cut
    // to 0.
    if (uint64_t(length) > 0xFFFFFFFFu) {
        std::fclose(f);
        lmDbg << "Audio: " << path << " is too large\n";
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failure, so an empty file asks for one
    // byte.
    void* block = std::malloc(length > 0 ? size_t(length) : 1);
    if (!block || std::fread(block, 1, size_t(length), f) != size_t(length)) {
        std::free(block);
        std::fclose(f);
        return nullptr;
    }
    std::fclose(f);
    return lmImmutableRefBuffer::WrapBuffer(block, unsigned(length));
}
