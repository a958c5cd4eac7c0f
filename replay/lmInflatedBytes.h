#pragma once
// Bytes an inflate fills: Size() is what has come, Capacity() what is held.
// Small buffers are the heap's; from kMappedFrom bytes on a buffer is mapped
// pages of its own, which a larger capacity moves by remapping, so growing
// never copies more than kMappedFrom bytes however large the buffer: a step
// of a read that grows a large buffer costs what a small one's does. Pages
// that nothing was written to take no memory, and the pages of bytes a read
// has done with can go back as it passes them, so that no step frees the
// whole of a large buffer; a buffer let go of whole goes back a budget at a
// time (GiveBack, core/lmGiveBack.h).
#include <cstddef>
#include <cstdint>

class lmInflatedBytes {
public:
    static constexpr size_t kMappedFrom = size_t(1) << 20;

    lmInflatedBytes() = default;
    ~lmInflatedBytes();
    lmInflatedBytes(lmInflatedBytes&& other) noexcept;
    lmInflatedBytes& operator=(lmInflatedBytes&& other) noexcept;
    lmInflatedBytes(const lmInflatedBytes&) = delete;
    lmInflatedBytes& operator=(const lmInflatedBytes&) = delete;

    unsigned char* Data() const { return data; }
    size_t Size() const { return size; }
    size_t Capacity() const { return capacity; }
    // Room for at least n bytes, keeping those held; false, with nothing
    // changed, when the memory cannot be had.
    bool Reserve(size_t n);
    // n more bytes have come, within the capacity.
    void Grow(size_t n) { size += n; }
    // The bytes before offset are no longer read: the whole pages among
    // them go back to the system (mapped buffers only; a heap buffer keeps
    // its bytes), and read as zeros from then on. Size and capacity stay.
    void GiveBackBefore(size_t offset);
    // What it holds still: its capacity but for the pages given back.
    size_t Held() const { return capacity - givenBack; }
    // Gives back about *budget bytes of its pages (one page at least) and
    // charges them, then, once they have all gone, the rest; true once it
    // holds nothing (as after Reset).
    bool GiveBack(uint64_t* budget);
    // Gives the pages back: no bytes, no capacity.
    void Reset();

private:
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;  // whole pages
    size_t givenBack = 0;  // the pages before it went back (a page multiple)
};
