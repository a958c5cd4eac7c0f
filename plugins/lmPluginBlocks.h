#pragma once
// The field forms of the blocks that follow a plug-in's byte code: whole
// bytes at byte boundaries, u32 little-endian, strings as a u32 length and
// that many bytes. Readers never ask for more than the bytes left; writers
// stop at the first write the stream refuses and return false.
#include <cstdint>
#include <string>

class lmBinaryObject;

namespace lmPluginBlocks {

bool WriteU32(lmBinaryObject& stream, uint32_t value);
bool WriteString(lmBinaryObject& stream, const std::string& text);
bool WriteBytes(lmBinaryObject& stream, const void* bytes, uint32_t size);

// The whole bytes between the position and the end.
uint64_t BytesLeft(const lmBinaryObject& stream);
// True and the position past the tag when the next bytes are the tag;
// otherwise the position is left where it was.
bool ReadTag(lmBinaryObject& stream, const std::string& tag);
bool ReadU32(lmBinaryObject& stream, uint32_t* value);
// False, and nothing read, when the length does not fit the bytes left.
bool ReadString(lmBinaryObject& stream, std::string* text);
// True when count entries of at least minBytes each can fit the bytes left.
bool CountFits(const lmBinaryObject& stream, uint32_t count, uint32_t minBytes);

} // namespace lmPluginBlocks
