#pragma once
// What of a level file or level diff lies past its head (lmSceneLevelHead):
// the level object's record, which must read through, as the table of
// region offsets starts at the bit where it ends; the table inside the
// buffer; every region blob it names inside the buffer; and the blobs'
// stated uncompressed lengths together within what a level may hold. Only
// the buffer is read: no scene, no region, nothing inflated, and a table
// entry per region, which the buffer's size bounds.
#include "streaming/lmSceneLevelHead.h"

#include <cstdint>
#include <vector>

struct lmSceneLevelRegionTable {
    struct Entry {
        uint32_t at;    // byte offset of the region blob
        uint32_t size;  // its length, its first four bytes
    };
    std::vector<Entry> entries;

    // Reads the table of the size bytes whose head is parsed; false with
    // what is wrong in *fault, and nothing said.
    bool Read(const lmSceneLevelHead& head, const uint8_t* data, uint32_t size, const char** fault);
};
