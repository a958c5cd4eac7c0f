/*
 * A growable byte buffer that lives on the heap below kMappedFrom bytes and in anonymous mapped
 * pages from there on. The capacity alone tells which kind it is, so growing, giving back and
 * freeing all branch on it, and it must change together with the pointer.
 */
#include "replay/lmInflatedBytes.h"

#include "core/lmGiveBack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

lmInflatedBytes::~lmInflatedBytes()
{
    Reset();
}

lmInflatedBytes::lmInflatedBytes(lmInflatedBytes&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
      capacity(std::exchange(other.capacity, 0)), givenBack(std::exchange(other.givenBack, 0))
{
}

lmInflatedBytes& lmInflatedBytes::operator=(lmInflatedBytes&& other) noexcept
{
    // Without this test, a self-move would free the buffer it is about to take.
    if (this != &other) {
        Reset();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        capacity = std::exchange(other.capacity, 0);
        givenBack = std::exchange(other.givenBack, 0);
    }
    return *this;
}

bool lmInflatedBytes::Reserve(size_t n)
{
    if (n <= capacity)
        return true;
    if (n < kMappedFrom) {
        void* at = std::realloc(data, n);
        // A failed realloc leaves the old block valid, and the fields still describe it.
        if (!at)
            return false;
        data = static_cast<unsigned char*>(at);
        capacity = n;
        return true;
    }
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: with pages of 4096 bytes, 10000 becomes 12288.
    const size_t pages = (n + page - 1) / page * page;
    void* at = capacity >= kMappedFrom
                   ? mremap(data, capacity, pages, MREMAP_MAYMOVE)
                   : mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return false;
    if (capacity < kMappedFrom) {
        // From the heap into pages of their own: the one copy, of less
        // than kMappedFrom bytes.
        if (size)
            std::memcpy(at, data, size);
        std::free(data);
    }
    data = static_cast<unsigned char*>(at);
    capacity = pages;
    return true;
}

void lmInflatedBytes::GiveBackBefore(size_t offset)
{
    if (capacity < kMappedFrom)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded down, so the page holding the offset stays: with 4096-byte pages, 10000 gives 8192.
    const size_t upTo = std::min(offset, capacity) / page * page;
    // The pages stay mapped: what is given back reads as zeros.
    uint64_t unbounded = UINT64_MAX;
    if (upTo > givenBack)
        LmGiveBackPages(data, upTo, &givenBack, &unbounded);
}

// False leaves the mapping in place, with the progress in givenBack for a later call. A heap
// buffer is freed even when the budget is smaller, which then drops to zero instead of wrapping.
bool lmInflatedBytes::GiveBack(uint64_t* budget)
{
    if (capacity >= kMappedFrom && !LmGiveBackPages(data, capacity, &givenBack, budget))
        return false;
    // A heap buffer is less than a step's worth, given back whole.
    if (capacity < kMappedFrom)
        *budget -= std::min<uint64_t>(*budget, capacity);
    Reset();
    return true;
}

void lmInflatedBytes::Reset()
{
    if (capacity >= kMappedFrom)
        munmap(data, capacity);
    else
        std::free(data);
    data = nullptr;
    size = 0;
    capacity = 0;
    givenBack = 0;
}
