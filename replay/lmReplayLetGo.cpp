/*
 * Hands replay storage to lmGiveBack, inflated bytes as a piece of their own and vectors through
 * LmLetGoVector, where a block type names the memory an element holds outside the vector.
 */
#include "replay/lmReplayLetGo.h"

#include "core/lmGiveBack.h"

#include <memory>

namespace {

class InflatedPiece final : public lmGiveBack::Piece {
public:
    explicit InflatedPiece(lmInflatedBytes&& from) : bytes(std::move(from)) {}
    bool Step(uint64_t* budget) override { return bytes.GiveBack(budget); }
    uint64_t Held() const override { return bytes.Held(); }

private:
    lmInflatedBytes bytes;
};

struct StreamBlock {
    static std::pair<const void*, size_t> Of(const lmSceneReplayIntent& in)
    {
        // A stream lying over the loaded record's block reports nothing, because those bytes
        // belong to that block's lmInflatedBytes and go back with it.
        if (!in.stream.OwnsData())
            return {nullptr, 0};
        return {in.stream.GetData(), in.stream.GetSize()};
    }
};

struct SamplesBlock {
    static std::pair<const void*, size_t> Of(const lmSceneReplayEntity& track)
    {
        // Capacity, not size, so room reserved beyond the last sample counts too.
        return {track.frames.data(), track.frames.capacity() * sizeof(lmSceneReplayEntityFrame)};
    }
};

} // namespace

void LmLetGo(lmGiveBack* giveBack, lmInflatedBytes* bytes)
{
    if (giveBack && bytes->Capacity() > 0)
        giveBack->Take(std::make_unique<InflatedPiece>(std::move(*bytes)));
    // Without a give-back this frees the pages at once; after a hand-over it leaves the caller's
    // buffer empty.
    bytes->Reset();
}

void LmLetGo(lmGiveBack* giveBack, std::vector<lmSceneReplayIntent>* channel)
{
    LmLetGoVector<lmSceneReplayIntent, StreamBlock>(giveBack, channel);
}

void LmLetGo(lmGiveBack* giveBack, std::vector<lmSceneReplayEntity>* entities)
{
    LmLetGoVector<lmSceneReplayEntity, SamplesBlock>(giveBack, entities);
}

void LmLetGo(lmGiveBack* giveBack, std::vector<lmSceneReplayEntityFrame>* frames)
{
    LmLetGoVector(giveBack, frames);
}
