// The keyed scrambler shared with the community backend, and percent-encoding.
// The scrambler is obfuscation, not encryption: the keys ship with the game.
//
// Scrambling permutes the bits of the data by draws from the key (key
// position 0 on, stepping by each key byte with its lowest bit cleared), then
// XORs every byte with a table entry chosen by the key (position 1 on). The
// draws pick the j-th of the bits still unused; an order-statistic tree finds
// it in O(log n), so long texts cost O(n log n) rather than the quadratic
// list of a direct implementation.
#include "online/lmHttp.h"

#include "online/lmOnlineSettings.h"

#include <vector>

namespace {

// Counts of unused positions over a Fenwick tree; Take(j) removes and
// returns the j-th unused position (0-based).
class UnusedPositions {
public:
    explicit UnusedPositions(uint32_t n) : tree(n + 1, 0), size(n)
    {
        for (uint32_t i = 1; i <= n; ++i) {
            tree[i] += 1;
            const uint32_t parent = i + (i & (0u - i));
            if (parent <= n)
                tree[parent] += tree[i];
        }
        top = 1;
        while (top * 2 <= n)
            top *= 2;
    }

    uint32_t Take(uint32_t j)
    {
        uint32_t pos = 0;
        uint32_t rest = j + 1;
        for (uint32_t step = top; step; step >>= 1) {
            const uint32_t next = pos + step;
            if (next <= size && tree[next] < rest) {
                pos = next;
                rest -= tree[next];
            }
        }
        // pos + 1 is the 1-based position found.
        for (uint32_t i = pos + 1; i <= size; i += i & (0u - i))
            tree[i] -= 1;
        return pos;
    }

private:
    std::vector<uint32_t> tree;
    uint32_t size;
    uint32_t top = 1;
};

// The bit that output bit k takes, for every k.
std::vector<uint32_t> DrawPositions(uint32_t bits, const std::string& key)
{
    std::vector<uint32_t> positions(bits);
    UnusedPositions unused(bits);
    const uint32_t n = uint32_t(key.size());
    uint32_t s = 0;
    for (uint32_t k = 0; k < bits; ++k) {
        const uint32_t c = static_cast<unsigned char>(key[s % n]);
        positions[k] = unused.Take(c % (bits - k));
        s += c & 0xFEu;
    }
    return positions;
}

void XorPass(std::string& data, const std::string& key)
{
    const std::array<uint8_t, 16> table = LmOnlineSettings().scrambleTable;
    const uint32_t n = uint32_t(key.size());
    uint32_t d = 1;
    for (char& byte : data) {
        const uint32_t c = static_cast<unsigned char>(key[d % n]);
        byte = char(static_cast<unsigned char>(byte) ^ table[c & 0x0Fu]);
        d += c & 0xFEu;
    }
}

bool Bit(const std::string& data, uint32_t i)
{
    return (static_cast<unsigned char>(data[i >> 3]) >> (i & 7)) & 1u;
}

void SetBit(std::string& data, uint32_t i)
{
    data[i >> 3] = char(static_cast<unsigned char>(data[i >> 3]) | (1u << (i & 7)));
}

} // namespace

std::string lmHttp::EncryptString(const std::string& data, const std::string& key)
{
    if (data.empty() || key.empty())
        return std::string();
    const uint32_t bits = uint32_t(data.size()) * 8;
    const std::vector<uint32_t> from = DrawPositions(bits, key);
    std::string out(data.size(), '\0');
    for (uint32_t k = 0; k < bits; ++k)
        if (Bit(data, from[k]))
            SetBit(out, k);
    XorPass(out, key);
    return out;
}

std::string lmHttp::DecryptString(const std::string& data, const std::string& key)
{
    if (data.empty() || key.empty())
        return std::string();
    std::string mixed = data;
    XorPass(mixed, key);
    const uint32_t bits = uint32_t(data.size()) * 8;
    const std::vector<uint32_t> from = DrawPositions(bits, key);
    std::string out(data.size(), '\0');
    for (uint32_t k = 0; k < bits; ++k)
        if (Bit(mixed, k))
            SetBit(out, from[k]);
    return out;
}

std::string lmHttp::UrlEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
