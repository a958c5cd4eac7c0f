// The keyed scrambler and percent-encoding. The reference below is the
// quadratic bit list of the format's description, written apart from the
// engine's order-statistic version; the loopback server has a third one
// (tools/online_test_server.py), which the login and score tests exercise.
#include "online/lmHttp.h"
#include "online/lmOnlineSettings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string ReferenceScramble(const std::string& data, const std::string& key)
{
    if (data.empty() || key.empty())
        return "";
    const std::array<uint8_t, 16> table = LmOnlineSettings().scrambleTable;
    std::vector<int> bits;
    for (size_t i = 0; i < data.size() * 8; ++i)
        bits.push_back((static_cast<unsigned char>(data[i / 8]) >> (i % 8)) & 1);
    std::string out(data.size(), '\0');
    uint32_t s = 0;
    for (size_t k = 0; !bits.empty(); ++k) {
        const unsigned c = static_cast<unsigned char>(key[s % key.size()]);
        const size_t j = c % bits.size();
        if (bits[j])
            out[k / 8] = char(out[k / 8] | (1 << (k % 8)));
        bits.erase(bits.begin() + long(j));
        s += c & 0xFE;
    }
    uint32_t d = 1;
    for (char& b : out) {
        const unsigned c = static_cast<unsigned char>(key[d % key.size()]);
        b = char(static_cast<unsigned char>(b) ^ table[c & 0x0F]);
        d += c & 0xFE;
    }
    return out;
}

std::string RandomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng() & 0xFF);
    return s;
}

TEST(Scrambler, MatchesTheReferenceAndRoundTripsForKeyLengthsOneToTwenty)
{
    std::mt19937 rng(1234);
    for (size_t keyLength = 1; keyLength <= 20; ++keyLength) {
        for (size_t dataLength : {1u, 2u, 16u, 33u, 200u}) {
            SCOPED_TRACE("key " + std::to_string(keyLength) + ", data " + std::to_string(dataLength));
            const std::string key = RandomBytes(rng, keyLength);
            const std::string data = RandomBytes(rng, dataLength);
            const std::string scrambled = lmHttp::EncryptString(data, key);
            EXPECT_EQ(ReferenceScramble(data, key), scrambled);
            EXPECT_EQ(data.size(), scrambled.size());
            EXPECT_EQ(data, lmHttp::DecryptString(scrambled, key));
        }
    }
}

TEST(Scrambler, EmptyInputsAndSingleBytes)
{
    EXPECT_EQ("", lmHttp::EncryptString("", "key"));
    EXPECT_EQ("", lmHttp::EncryptString("data", ""));
    EXPECT_EQ("", lmHttp::DecryptString("", "key"));
    EXPECT_EQ("", lmHttp::DecryptString("data", ""));
    // A zero byte keeps its bits: it comes out as the table entry picked by
    // the key byte at position 1 mod n (the XOR pass starts at 1).
    const std::array<uint8_t, 16> table = LmOnlineSettings().scrambleTable;
    EXPECT_EQ(std::string(1, char(table['b' & 0x0F])), lmHttp::EncryptString(std::string(1, '\0'), "ab"));
    EXPECT_EQ(std::string(1, char(table['a' & 0x0F])), lmHttp::EncryptString(std::string(1, '\0'), "a"));
    // Long texts, wrapping counters and 0xFF key bytes included.
    const std::string key(7, char(0xFF));
    const std::string data(5000, 'q');
    EXPECT_EQ(data, lmHttp::DecryptString(lmHttp::EncryptString(data, key), key));
}

TEST(UrlEncode, KeepsUnreservedBytesAndEncodesTheRest)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._", "AZaz09-._"},
        {" ", "%20"},
        {"~", "%7E"},
        {"/", "%2F"},
        {"\xE9", "%E9"},
        {std::string("a\0b", 3), "a%00b"},
        {"x+y=z&", "x%2By%3Dz%26"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, lmHttp::UrlEncode(c.in)) << c.in;
}

} // namespace
