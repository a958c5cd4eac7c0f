#pragma once
// Shared by the replay tests: little-endian byte laying for hand-built
// records, zlib on both sides, and the debug output of a call.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace twreplay {

inline std::string U8(uint8_t v) { return std::string(1, char(v)); }
inline std::string U16(uint16_t v) { return U8(uint8_t(v)) + U8(uint8_t(v >> 8)); }
inline std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
inline std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string Deflate(const std::string& raw, int level = 9)
{
    uLongf n = compressBound(uLong(raw.size()));
    std::string out(n, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(raw.data()),
                              uLong(raw.size()), level));
    out.resize(n);
    return out;
}

inline std::string Inflate(const std::string& packed, size_t size)
{
    std::string out(size, '\0');
    uLongf n = uLongf(size);
    EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(packed.data()),
                               uLong(packed.size())));
    out.resize(n);
    return out;
}

// The server's wrapper: magic, status '2', the user name.
inline std::string Wrapped(const std::string& record, const std::string& user = "")
{
    return "TW_RPL2" + U16(uint16_t(user.size())) + user + record;
}

inline std::string DebugOf(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

} // namespace twreplay
