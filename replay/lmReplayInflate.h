#pragma once
// Inflates one zlib stream into exactly the size its record claims, growing
// the output in steps as the data comes: a claim is never allocated ahead of
// the data, so a record that claims gigabytes costs only what it inflates to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct lmFreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using lmMallocBytes = std::unique_ptr<unsigned char, lmFreeDeleter>;

// True when the stream ends having given exactly claim bytes (bytes after
// the stream's end are ignored); *out then holds them. False when it is
// corrupt, cut short, or gives fewer or more bytes than claimed.
bool LmInflateExactly(const unsigned char* source, size_t sourceSize, uint32_t claim, lmMallocBytes* out);
