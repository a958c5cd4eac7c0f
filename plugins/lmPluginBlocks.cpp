/*
 * Reads and writes block fields on a stream whose position counts bits. Numbers go through the
 * stream's own bit calls, while ReadTag and ReadString take their bytes straight from its data and
 * so refuse a position inside a byte. BytesLeft is the bound for tags, string lengths and counts.
 */
#include "plugins/lmPluginBlocks.h"

#include "core/lmBinaryObject.h"

namespace lmPluginBlocks {

bool WriteU32(lmBinaryObject& stream, uint32_t value)
{
    return stream.WriteBits(&value, 32);
}

bool WriteBytes(lmBinaryObject& stream, const void* bytes, uint32_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (uint32_t i = 0; i < size; ++i)
        if (!stream.WriteBits(&p[i], 8))
            return false;
    return true;
}

bool WriteString(lmBinaryObject& stream, const std::string& text)
{
    return WriteU32(stream, uint32_t(text.size())) && WriteBytes(stream, text.data(), uint32_t(text.size()));
}

uint64_t BytesLeft(const lmBinaryObject& stream)
{
    // A begun byte counts as used: at bit 17 of a 10-byte stream, 3 are used and 7 left.
    const uint64_t used = (uint64_t(stream.GetIndex()) + 7) / 8;
    return used >= stream.GetSize() ? 0 : stream.GetSize() - used;
}

bool ReadTag(lmBinaryObject& stream, const std::string& tag)
{
    const unsigned int at = stream.GetIndex();
    if (at % 8 != 0 || BytesLeft(stream) < tag.size())
        return false;
    if (tag.compare(0, tag.size(), reinterpret_cast<const char*>(stream.GetData()) + at / 8, tag.size()) != 0)
        return false;
    stream.SetIndex(at + unsigned(tag.size()) * 8);
    return true;
}

bool ReadU32(lmBinaryObject& stream, uint32_t* value)
{
    return stream.ReadBits(value, 32);
}

bool ReadString(lmBinaryObject& stream, std::string* text)
{
    const unsigned int at = stream.GetIndex();
    uint32_t length = 0;
    if (at % 8 != 0 || !ReadU32(stream, &length) || length > BytesLeft(stream)) {
        // ReadU32 may already have moved past the length, so the position is put back.
        stream.SetIndex(at);
        return false;
    }
    text->assign(reinterpret_cast<const char*>(stream.GetData()) + stream.GetIndex() / 8, length);
    stream.SetIndex(stream.GetIndex() + length * 8);
    return true;
}

bool CountFits(const lmBinaryObject& stream, uint32_t count, uint32_t minBytes)
{
    // Multiplied in 64 bits: in 32, a count of 536870912 times 8 would wrap to 0 and seem to fit.
    return uint64_t(count) * minBytes <= BytesLeft(stream);
}

} // namespace lmPluginBlocks
