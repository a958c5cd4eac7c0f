#pragma once
// Inflates one zlib stream into exactly the size its record claims, growing
// the output in steps as the data comes: a claim is never allocated ahead of
// the data, so a record that claims gigabytes costs only what it inflates to.
//
// lmReplayInflater does it a budget at a time, into one buffer after another
// (a record's block is read into two parts), so that a caller on the frame
// can spread a large record over many frames.
#include "replay/lmInflatedBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class lmReplayInflater {
public:
    enum Result { kFilled, kMore, kFailed };

    // The stream's bytes stay the caller's until the inflater goes.
    lmReplayInflater(const unsigned char* source, size_t sourceSize);
    ~lmReplayInflater();
    lmReplayInflater(const lmReplayInflater&) = delete;
    lmReplayInflater& operator=(const lmReplayInflater&) = delete;

    // Inflates into out until it holds want bytes (its capacity grows with
    // the data, never past want rounded up to whole pages). Takes at most *budget bytes in and gives at
    // most *budget out, and charges what it took and gave to *budget. kMore
    // when the budget ran out first; kFailed when the stream is corrupt or
    // ends before want.
    Result Fill(lmInflatedBytes* out, size_t want, uint64_t* budget);
    // After the last Fill: kFilled when the stream ends there, giving
    // nothing more (bytes after its end are ignored); kFailed when it gives
    // more or is corrupt or cut short. Charges *budget as Fill does.
    Result Finish(uint64_t* budget);

private:
    struct Stream;
    std::unique_ptr<Stream> zs;
    bool ok = false;
};

// True when the stream ends having given exactly claim bytes (bytes after
// the stream's end are ignored); *out then holds them. False when it is
// corrupt, cut short, or gives fewer or more bytes than claimed.
bool LmInflateExactly(const unsigned char* source, size_t sourceSize, uint32_t claim, lmInflatedBytes* out);
