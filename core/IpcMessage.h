#pragma once
// One message on the single-instance pipe: exactly 256 bytes on the wire, a
// little-endian int32 type followed by 252 bytes of NUL-padded text. The
// receiver treats byte 255 as a terminator, so at most 251 characters arrive.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace IPC {

// Asks the running copy to open the text as a level-sharing link or a file.
constexpr int32_t kOpenLinkMessage = 3553;
constexpr size_t kMessageSize = 256;
constexpr size_t kMessageTextSize = kMessageSize - 4;

struct Message {
    int32_t type = -1;
    std::string text;
};

// Writes the wire form of message into out. A text of 252 characters or more
// fills the field without a terminator.
inline void EncodeMessage(const Message& message, unsigned char (&out)[kMessageSize])
{
    std::memset(out, 0, sizeof out);
    const uint32_t type = static_cast<uint32_t>(message.type);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(type >> (8 * i));
    const size_t n = ::strnlen(message.text.c_str(), kMessageTextSize);
    std::memcpy(out + 4, message.text.data(), n);
}

// Reads the type field of a wire message.
inline int32_t DecodeMessageType(const unsigned char (&in)[kMessageSize])
{
    uint32_t type = 0;
    for (int i = 0; i < 4; ++i)
        type |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(type);
}

// Reads the text field, stopping at the first NUL or before byte 255.
inline std::string DecodeMessageText(const unsigned char (&in)[kMessageSize])
{
    const char* text = reinterpret_cast<const char*>(in + 4);
    return std::string(text, ::strnlen(text, kMessageTextSize - 1));
}

} // namespace IPC
