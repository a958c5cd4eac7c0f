#pragma once
// Memory let go of that would stop a frame if it were freed at once (a
// replay that a downloaded one replaced, what a refused read had made): held
// here and given back a budget of bytes at a time. A large block first gives
// its whole pages back to the system, a budget at a time, so that the free
// that ends it has almost nothing left to do; a vector whose elements own
// blocks gives its elements back one at a time from the back, then its own
// storage.
//
// The engine gives back a frame's worth of the process's own (Shared) each
// frame and what is left when it goes; what is left when the process ends
// goes with it. Pieces may be handed over from any thread; each is given
// back by one thread at a time, outside the lock, and owns what it holds
// alone, so nothing else reads it meanwhile.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class lmGiveBack {
public:
    // What a frame gives back, as much as a step of a replay read does.
    static constexpr uint64_t kFrameBytes = uint64_t(1) << 20;

    class Piece {
    public:
        virtual ~Piece() = default;
        // Gives back about *budget bytes and charges them (at least the one
        // page or element it begins, so a step may go over by that); true
        // once it holds nothing.
        virtual bool Step(uint64_t* budget) = 0;
        // The bytes it holds still, counted from what is left of it.
        virtual uint64_t Held() const = 0;
    };

    lmGiveBack() = default;
    // What is left goes at once.
    ~lmGiveBack();
    lmGiveBack(const lmGiveBack&) = delete;
    lmGiveBack& operator=(const lmGiveBack&) = delete;

    void Take(std::unique_ptr<Piece> piece);
    // Gives back about budget bytes, the oldest piece first; true when
    // nothing is left.
    bool Step(uint64_t budget);
    // What the waiting pieces hold (not one another thread is giving back
    // meanwhile).
    uint64_t Held() const;
    bool IsEmpty() const;
    // Everything, at once.
    void Clear();

    // The process's own, which the engine gives back a frame at a time.
    static lmGiveBack& Shared();

private:
    mutable std::mutex lock;
    std::deque<std::unique_ptr<Piece>> pieces;
};

// Gives the whole pages of a block of the process's private memory (the
// heap's, or a private mapping) back to the system, from *done bytes into
// the block on: about *budget bytes of it, one page at least. They read as
// zeros afterwards, so only for a block that nothing reads again and that is
// then freed as it would have been. Charges *budget with the bytes *done
// passed (the bytes before the first whole page and after the last count as
// passed with them); true once *done reaches bytes.
bool LmGiveBackPages(const void* at, size_t bytes, size_t* done, uint64_t* budget);

// Of a vector's element, the block it owns (data and byte length): none.
struct lmOwnsNoBlock {
    template <typename T>
    static std::pair<const void*, size_t> Of(const T&)
    {
        return {nullptr, 0};
    }
};

// A vector given back: its elements' blocks and the elements one at a time
// from the back (elements that need destroying only), then its storage.
// Block::Of(element) names the block an element owns.
template <typename T, typename Block = lmOwnsNoBlock>
class lmGiveBackVector final : public lmGiveBack::Piece {
public:
    explicit lmGiveBackVector(std::vector<T>&& v) : items(std::move(v)) {}

    bool Step(uint64_t* budget) override
    {
        while (!items.empty()) {
            if (*budget == 0)
                return false;
            if (std::is_trivially_destructible<T>::value) {
                items.clear();
                break;
            }
            const std::pair<const void*, size_t> block = Block::Of(items.back());
            if (block.second > 0 && !LmGiveBackPages(block.first, block.second, &inItem, budget))
                return false;
            items.pop_back();
            inItem = 0;
            *budget -= std::min<uint64_t>(*budget, sizeof(T));
        }
        if (*budget == 0)
            return false;
        if (!LmGiveBackPages(items.data(), items.capacity() * sizeof(T), &inStorage, budget))
            return false;
        std::vector<T>().swap(items);
        return true;
    }

    uint64_t Held() const override
    {
        uint64_t held = uint64_t(items.capacity()) * sizeof(T) - inStorage;
        // Elements that own no block hold nothing beyond the storage: no
        // walk over them (a vector of bytes would be walked a byte at a time).
        if constexpr (!std::is_same<Block, lmOwnsNoBlock>::value)
            for (const T& item : items)
                held += Block::Of(item).second;
        return held - inItem;
    }

private:
    std::vector<T> items;
    size_t inItem = 0;     // how far the last element's block has gone
    size_t inStorage = 0;  // how far the storage has gone, once the elements have
};

// Lets go of *v, leaving it empty: into giveBack, or freed at once without
// one. Elements that own a block must name it.
template <typename T, typename Block = lmOwnsNoBlock>
void LmLetGoVector(lmGiveBack* giveBack, std::vector<T>* v)
{
    static_assert(!std::is_same<Block, lmOwnsNoBlock>::value || std::is_trivially_destructible<T>::value,
                  "name the block an element owns");
    if (giveBack && v->capacity() > 0)
        giveBack->Take(std::make_unique<lmGiveBackVector<T, Block>>(std::move(*v)));
    std::vector<T>().swap(*v);
}
