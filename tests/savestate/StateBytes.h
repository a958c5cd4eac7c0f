#pragma once
// Save-state bytes written out by hand: big-endian fields as the layouts
// give them. Plain data, for tests with or without a script host.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace twsave {

// Bytes written out by hand: big-endian fields as the layouts give them.
class Bytes {
public:
    Bytes& u8(uint8_t v) { bytes.push_back(char(v)); return *this; }
    Bytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Bytes& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Bytes& i32(int32_t v) { return u32(uint32_t(v)); }
    Bytes& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& str(const std::string& s) { u32(uint32_t(s.size())); bytes += s; return *this; }
    Bytes& raw(std::initializer_list<int> list)
    {
        for (int v : list)
            u8(uint8_t(v));
        return *this;
    }
    Bytes& add(const Bytes& other) { bytes += other.bytes; return *this; }
    // A main-engine type by its position in the type index.
    Bytes& indexed(int position) { return u8(1).u8(0).u32(uint32_t(position)); }
    Bytes& declared(const std::string& declaration) { return u8(1).u8(1).str(declaration); }
    size_t size() const { return bytes.size(); }

    std::string bytes;
};

} // namespace twsave
