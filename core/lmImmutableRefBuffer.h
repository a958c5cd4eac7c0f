#pragma once
// A shared byte block that nobody modifies once wrapped; the bytes come from
// malloc and are freed with free when the last reference goes.
#include "core/lmRefCounted.h"

#include <cstdlib>

class lmImmutableRefBuffer : public lmRefCounted {
public:
    lmImmutableRefBuffer(unsigned char* bytes, unsigned int n) : data(bytes), size(n) {}
    ~lmImmutableRefBuffer() override { std::free(data); }
    lmImmutableRefBuffer(const lmImmutableRefBuffer&) = delete;
    lmImmutableRefBuffer& operator=(const lmImmutableRefBuffer&) = delete;

    static lmImmutableRefBuffer* WrapBuffer(void* bytes, unsigned int n)
    {
        return new lmImmutableRefBuffer(static_cast<unsigned char*>(bytes), n);
    }

    const unsigned char* GetData() const { return data; }
    unsigned int GetSize() const { return size; }

    unsigned char* const data;
    const unsigned int size;
};
