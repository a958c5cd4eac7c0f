// Records of millions of track entries, or of millions of samples in tracks
// as long as a track keeps, as a hostile server sends them. One that names
// more tracks than a level holds is refused in one line; what loads takes at
// most the reader's stated bytes of memory per inflated byte at its peak:
// the read runs again in a child, which measures the resident memory it
// makes. Read a step at a time, each step does about its budget of work and
// gives back no more.
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayReader.h"
#include "tests/replay/HostileRecords.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/StepWork.h"
#include "tests/support/PeakResident.h"

#include <algorithm>

using namespace twreplay;

namespace {

bool Load(lmSceneReplay& replay, const std::string& bytes)
{
    return replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
}

TEST(HostileRecords, TrackEntriesCostTheirStatedMultipleAndMoreThanALevelHoldsAreRefused)
{
    // Room for the allocator's and zlib's own pages beside the multiple.
    constexpr uint64_t kSlack = uint64_t(8) << 20;
    constexpr uint32_t kMost = lmSceneReplay::kMaxTracks;
    ASSERT_EQ(3463683u, kMost);
    const struct Row {
        const char* what;
        uint32_t count;
        bool descending;
        bool loads;
    } rows[] = {
        // Its block inflates to 20 bytes under the 256 MiB a record holds.
        {"the hostile server's record", 22369619, false, false},
        {"as many tracks as a level holds", kMost, false, true},
        {"as many in descending uid order", kMost, true, true},
        {"one more than a level holds", kMost + 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string record = TrackEntriesRecord(row.count, row.descending);
        const uint64_t inflated = 8 + uint64_t(12) * row.count;
        ASSERT_LE(inflated, lmSceneReplay::kMaxRawSize);

        const std::string line = row.loads ? std::string("Loaded replay successfully\n")
                                           : "Replay data refused: it names " + std::to_string(row.count) +
                                                 " tracks, more than a level holds (3463683)\n";
        lmSceneReplay replay;
        bool loaded = false;
        const std::string out = DebugOf([&] { loaded = Load(replay, record); });
        EXPECT_EQ(row.loads, loaded);
        EXPECT_EQ(line, out);
        if (row.loads) {
            // Entry i: uid i (count - 1 - i descending), index i + 1; the
            // map runs in uid order.
            const auto& uids = replay.GetUidMap();
            ASSERT_EQ(row.count, uids.size());
            EXPECT_EQ(0u, uids.begin()->first);
            EXPECT_EQ(row.descending ? row.count : 1u, uids.begin()->second);
            EXPECT_EQ(row.count - 1, uids.rbegin()->first);
            EXPECT_EQ(row.descending ? 1u : row.count, uids.rbegin()->second);
            EXPECT_EQ(nullptr, replay.GetTrack(0));
            ASSERT_NE(nullptr, replay.GetTrack(row.count));
            EXPECT_TRUE(replay.GetTrack(row.count)->frames.empty());
        }

        if (twtest::PeakResident::Applies()) {
            const uint64_t room = lmSceneReplayReader::kMemoryPerByte * inflated + kSlack;
            uint64_t rise = 0;
            EXPECT_TRUE(twtest::PeakResident::RunWithin(
                room,
                [&] {
                    lmSceneReplay again;
                    bool read = false;
                    return DebugOf([&] { read = Load(again, record); }) == line && read == row.loads;
                },
                &rise))
                << rise << " bytes at the peak for " << inflated << " inflated, room for " << room;
        }
    }
}

// Tracks of zero samples, each as long as a track keeps, filling a quarter
// of the largest block (67 KB sent): a read keeps each sample's bytes and
// their frame.
TEST(HostileRecords, TracksAsLongAsATrackKeepsCostTheirStatedMultiple)
{
    const uint32_t tracks = LongTracksIn(lmSceneReplay::kMaxRawSize / 4);
    const uint64_t inflated = 8 + (12 + uint64_t(20) * lmSceneReplay::kMaxTrackFrames) * tracks;
    const std::string record = LongTracksRecord(lmSceneReplay::kMaxRawSize / 4);
    lmSceneReplay replay;
    bool loaded = false;
    EXPECT_EQ("Loaded replay successfully\n", DebugOf([&] { loaded = Load(replay, record); }));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(tracks, replay.GetUidMap().size());
    EXPECT_EQ(1u, replay.GetUidMap().begin()->first);
    for (uint32_t index : {1u, tracks}) {
        ASSERT_NE(nullptr, replay.GetTrack(index));
        EXPECT_EQ(lmSceneReplay::kMaxTrackFrames, replay.GetTrack(index)->frames.size());
    }

    if (twtest::PeakResident::Applies()) {
        const uint64_t room = lmSceneReplayReader::kMemoryPerByte * inflated + (uint64_t(8) << 20);
        uint64_t rise = 0;
        EXPECT_TRUE(twtest::PeakResident::RunWithin(
            room,
            [&] {
                lmSceneReplay again;
                return Load(again, record) && again.GetTrack(tracks) &&
                       again.GetTrack(tracks)->frames.size() == lmSceneReplay::kMaxTrackFrames;
            },
            &rise))
            << rise << " bytes at the peak for " << inflated << " inflated, room for " << room;
    }
}

// The largest records read a step at a time, as a download is: each step
// does about its budget of work, counted from what the read made and read
// (bytes inflated, entity slots, track bytes, uid entries sorted).
TEST(HostileRecords, EachStepOfAReadDoesAboutItsBudget)
{
    constexpr uint64_t kStep = lmSceneReplayReader::kStepBytes;
    const uint32_t tracks = LongTracksIn(lmSceneReplay::kMaxRawSize / 4);
    const struct Row {
        const char* what;
        std::string record;
        uint64_t inflated;
    } rows[] = {
        {"as many tracks as a level holds", TrackEntriesRecord(lmSceneReplay::kMaxTracks),
         8 + uint64_t(12) * lmSceneReplay::kMaxTracks},
        {"as many in descending uid order", TrackEntriesRecord(lmSceneReplay::kMaxTracks, true),
         8 + uint64_t(12) * lmSceneReplay::kMaxTracks},
        {"tracks as long as a track keeps", LongTracksRecord(lmSceneReplay::kMaxRawSize / 4),
         8 + (12 + uint64_t(20) * lmSceneReplay::kMaxTrackFrames) * tracks},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmSceneReplayReader reader(reinterpret_cast<const unsigned char*>(row.record.data()),
                                   uint32_t(row.record.size()));
        uint64_t work = 0, most = 0, steps = 0;
        lmSceneReplayReader::State state = lmSceneReplayReader::kReading;
        while (state == lmSceneReplayReader::kReading && steps < row.inflated) {
            state = reader.Step(kStep);
            ++steps;
            const uint64_t counted = CountedWork(reader.GetProgress());
            most = std::max(most, counted - work);
            work = counted;
        }
        EXPECT_EQ(lmSceneReplayReader::kRead, state);
        EXPECT_LE(most, kStep + kStepOvershoot) << steps << " steps";
        EXPECT_GE(work, row.inflated);
    }
}

// A read in steps gives the block's track bytes back as it reads them, a
// step's worth at a time, and never the whole block in one step, as the
// kernel counts the process's resident memory.
TEST(HostileRecords, AReadInStepsGivesItsTrackBytesBackAsItReadsThem)
{
    if (!twtest::PeakResident::Applies())
        GTEST_SKIP() << "the sanitizers' shadow and allocators make the resident memory theirs";
    constexpr uint64_t kStep = lmSceneReplayReader::kStepBytes;
    const struct Row {
        const char* what;
        std::string record;
    } rows[] = {
        {"as many tracks as a level holds", TrackEntriesRecord(lmSceneReplay::kMaxTracks)},
        {"tracks as long as a track keeps", LongTracksRecord(lmSceneReplay::kMaxRawSize / 4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmSceneReplayReader reader(reinterpret_cast<const unsigned char*>(row.record.data()),
                                   uint32_t(row.record.size()));
        uint64_t resident = 0, most = 0, steps = 0;
        ASSERT_TRUE(twtest::PeakResident::Read("RssAnon:", &resident));
        lmSceneReplayReader::State state = lmSceneReplayReader::kReading;
        while (state == lmSceneReplayReader::kReading) {
            state = reader.Step(kStep);
            ++steps;
            uint64_t now = 0;
            ASSERT_TRUE(twtest::PeakResident::Read("RssAnon:", &now));
            most = std::max(most, resident > now ? resident - now : 0);
            resident = now;
        }
        EXPECT_EQ(lmSceneReplayReader::kRead, state);
        EXPECT_LE(most, 4 * kStep) << "given back in one step of " << steps;
    }
}

} // namespace
