#pragma once
// SHA-256 (FIPS 180-4) over a byte string.
#include <cstddef>
#include <cstdint>
#include <string>

class lmSha256 {
public:
    lmSha256();
    void Update(const void* data, std::size_t size);
    // The 32-byte digest; the object must not be updated afterwards.
    void Final(uint8_t digest[32]);

    // 64 lower-case hexadecimal digits of the digest of data.
    static std::string HexDigest(const std::string& data);

private:
    void Block(const uint8_t* block);

    uint32_t state[8];
    uint64_t length = 0;  // bytes hashed so far
    uint8_t buffer[64];
    std::size_t used = 0;
};
