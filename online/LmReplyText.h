#pragma once
// Text from outside (a server's reply, a level name from a link) as one
// debug line: up to its first NUL, at most 512 bytes, every byte outside
// printable ASCII shown as '?' (LmPrintable), so a hostile reply can neither
// flood the log nor drive the terminal.
#include <cstddef>
#include <string>

std::string LmReplyText(const void* bytes, size_t size);

inline std::string LmReplyText(const std::string& text)
{
    return LmReplyText(text.data(), text.size());
}
