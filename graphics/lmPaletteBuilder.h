#pragma once
// Collects bitmaps under names and values in numbered lists for a palette
// build. The build itself produces nothing yet.
#include <cstdint>
#include <string>
#include <vector>

class lmBitmap;

class lmPaletteBuilder {
public:
    struct Entry {
        lmBitmap* bitmap;  // not owned
        std::string name;
        uint32_t value;
    };

    static const unsigned kListCount = 16;

    // Appends to list `index`; an index beyond the lists is refused (false).
    bool AddSprite(lmBitmap* bitmap, std::string name, uint32_t value, uint32_t index);
    void Build() {}

    const std::vector<Entry>& GetList(uint32_t index) const { return lists[index]; }

private:
    std::vector<Entry> lists[kListCount];
};
