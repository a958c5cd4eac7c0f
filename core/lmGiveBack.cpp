/*
 * Queues blocks to be freed and gives them back in budgeted steps, oldest first. Take appends a
 * piece, and Step pulls the front one out, works on it unlocked and puts it back if unfinished.
 * The lock guards only the deque, and LmGiveBackPages does the page work for pieces.
 */
#include "core/lmGiveBack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

lmGiveBack::~lmGiveBack() = default;

void lmGiveBack::Take(std::unique_ptr<Piece> piece)
{
    std::lock_guard<std::mutex> hold(lock);
    pieces.push_back(std::move(piece));
}

bool lmGiveBack::Step(uint64_t budget)
{
    while (budget > 0) {
        std::unique_ptr<Piece> piece;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (pieces.empty())
                return true;
            piece = std::move(pieces.front());
            pieces.pop_front();
        }
        // Given back outside the lock: a thread handing a piece over never
        // waits for a step.
        if (!piece->Step(&budget)) {
            // Back at the front, so the next step resumes this piece before starting another.
            std::lock_guard<std::mutex> hold(lock);
            pieces.push_front(std::move(piece));
            return false;
        }
    }
    // The budget can run out just as a piece ends, while others still wait.
    return IsEmpty();
}

uint64_t lmGiveBack::Held() const
{
    std::lock_guard<std::mutex> hold(lock);
    uint64_t held = 0;
    for (const auto& piece : pieces)
        held += piece->Held();
    return held;
}

bool lmGiveBack::IsEmpty() const
{
    std::lock_guard<std::mutex> hold(lock);
    return pieces.empty();
}

void lmGiveBack::Clear()
{
    // Declared outside the locked scope, so the pieces are destroyed after the lock is released.
    std::deque<std::unique_ptr<Piece>> all;
    {
        std::lock_guard<std::mutex> hold(lock);
        all.swap(pieces);
    }
}

lmGiveBack& lmGiveBack::Shared()
{
    static lmGiveBack s_shared;
    return s_shared;
}

bool LmGiveBackPages(const void* at, size_t bytes, size_t* done, uint64_t* budget)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = uintptr_t(at);
    // Rounded inward, so pages shared with neighbouring blocks stay untouched. With 4096-byte
    // pages, start 0x1100 and 0x3000 bytes give first 0x2000 and end 0x4000.
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + bytes) / page * page;
    size_t reached = bytes;
    if (*done < bytes && first < end) {
        const uintptr_t from = std::max(first, (start + *done + page - 1) / page * page);
        if (from < end) {
            // At least one page, so even a tiny budget makes progress. In that example a budget of
            // 4096 stops at 0x3000, leaving *done at 0x1F00; the next call reaches the end.
            const uint64_t paid = std::max<uint64_t>(page, *budget / page * page);
            const uintptr_t to = end - from > paid ? from + uintptr_t(paid) : end;
            // A page that cannot be given back now still goes with the block.
            madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
            if (to < end)
                reached = to - start;
        }
    }
    const size_t passed = reached > *done ? reached - *done : 0;
    *budget -= std::min<uint64_t>(*budget, passed);
    *done = std::max(*done, reached);
    return *done >= bytes;
}
