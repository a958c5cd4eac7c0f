// A read in steps into a replay that holds a large one, and reads that let
// go of much on their way: no step frees more than its budget's worth of
// what the replay, the read and the give-back held, counted from their parts
// before and after each step (and, outside the sanitizers, as the kernel
// counts the process's resident memory); what is let go of is all given back
// in the frames after. A save state or a fork taken meanwhile holds the new
// replay alone. Pieces handed over on one thread are given back on another.
#include "core/lmCheckpoint.h"
#include "core/lmForkState.h"
#include "core/lmGiveBack.h"
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayReader.h"
#include "tests/replay/HostileRecords.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/StepWork.h"
#include "tests/support/PeakResident.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace twreplay;

namespace {

constexpr uint64_t kStep = lmSceneReplayReader::kStepBytes;

// A run of 30 frames of two players on "cave", one sample of uid 11.
std::string SmallRecord()
{
    lmSceneReplay replay;
    replay.StartRecording(2, "cave", 2);
    lmSceneReplayIntentState s;
    s.x_intent = 1;
    s.mouse_x = 300;
    lmSceneReplayEntityFrame sample;
    sample.x = 42;
    replay.AddEntityFrame(replay.GetEntityUid(11), sample);
    for (int f = 0; f < 30; ++f) {
        replay.SetState(f % 2, s);
        replay.NextFrame();
    }
    replay.FinishRecording();
    uint32_t size = 0;
    auto bytes = replay.SaveToBinary(&size);
    return Wrapped(std::string(reinterpret_cast<const char*>(bytes.get()), size), "them");
}

std::string Saved(const lmSceneReplay& replay)
{
    uint32_t size = 0;
    auto bytes = replay.SaveToBinary(&size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : std::string("none");
}

bool Load(lmSceneReplay& replay, const std::string& bytes)
{
    return replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
}

// A fork without script values: the replay's own copy is all it makes.
class ReplayFork : public lmForkState {
public:
    ReplayFork() : lmForkState(nullptr, nullptr) {}
    void* ForkObject(void*, asITypeInfo*) override { return nullptr; }
    void Complete(const void*) override {}
    void* MakeCopy(const char*) override { return nullptr; }
};

// The largest drop of what is held from one step to the next, over the
// steps a body takes (each returns whether more is to come), and how many.
struct Drops {
    uint64_t most = 0;
    uint64_t steps = 0;
};

// Tracks of zero samples as long as a track keeps, filling a quarter of the
// largest block (entry i: uid i + 1 at index i + 1), then tail entries
// (uid, index, samples) of no samples; count is the entry count stated.
std::string LongTracksThen(uint32_t count, const std::vector<uint32_t>& tail)
{
    const uint32_t tracks = LongTracksIn(lmSceneReplay::kMaxRawSize / 4);
    const uint32_t samples = lmSceneReplay::kMaxTrackFrames;
    const uint64_t raw = 8 + (12 + uint64_t(20) * samples) * tracks + 4 * tail.size();
    return HostileRecord(uint32_t(raw), 9, [&](auto put) {
        const uint32_t head[2] = {0, count};
        put(head, sizeof head);
        const std::vector<char> zeros(size_t(20) * samples, 0);
        for (uint32_t i = 0; i < tracks; ++i) {
            const uint32_t fields[3] = {i + 1, i + 1, samples};
            put(fields, sizeof fields);
            put(zeros.data(), zeros.size());
        }
        put(tail.data(), tail.size() * 4);
    });
}

// The replay of a scene holds a large one; a small record is read into it
// a step at a time and taken in the last, as a download is, then the frames
// give back what the take let go of.
TEST(ReplayGiveBack, ATakeGivesTheReplayItReplacesBackAFrameAtATime)
{
    const uint64_t over = GiveBackOvershoot();
    const bool resident = twtest::PeakResident::Applies();
    const struct Row {
        const char* what;
        std::function<void(lmSceneReplay&)> fill;
    } rows[] = {
        {"long tracks",
         [](lmSceneReplay& r) { ASSERT_TRUE(Load(r, LongTracksRecord(lmSceneReplay::kMaxRawSize / 4))); }},
        {"many tracks",
         [](lmSceneReplay& r) { ASSERT_TRUE(Load(r, TrackEntriesRecord(lmSceneReplay::kMaxTracks / 4))); }},
        {"the most players, recorded",
         [](lmSceneReplay& r) {
             r.StartRecording(lmSceneReplay::kMaxPlayers, "demo", 2);
             r.FinishRecording();
         }},
    };
    const std::string record = SmallRecord();
    lmSceneReplay alone;
    DebugOf([&] { ASSERT_TRUE(Load(alone, record)); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uint64_t start = 0;
        if (resident) {
            ASSERT_TRUE(twtest::PeakResident::Read("RssAnon:", &start));
        }
        lmSceneReplay replay;
        DebugOf([&] { row.fill(replay); });
        const uint64_t before = HeldBy(replay);
        ASSERT_GT(before, 16 * kStep);

        lmGiveBack giveBack;
        lmSceneReplayReader reader(reinterpret_cast<const unsigned char*>(record.data()), uint32_t(record.size()),
                                   &giveBack);
        // What the replay, the read and the give-back hold, as their parts
        // count it and as the kernel does.
        auto held = [&] { return HeldBy(replay) + reader.Held() + giveBack.Held(); };
        auto rss = [&] {
            uint64_t now = 0;
            if (resident) {
                EXPECT_TRUE(twtest::PeakResident::Read("RssAnon:", &now));
            }
            return now;
        };
        Drops counted, kernel;
        auto measure = [&](const std::function<bool()>& step) {
            bool more = true;
            while (more && counted.steps < 100000) {
                const uint64_t was = held(), wasRss = rss();
                more = step();
                const uint64_t now = held(), nowRss = rss();
                counted.most = std::max(counted.most, was > now ? was - now : 0);
                kernel.most = std::max(kernel.most, wasRss > nowRss ? wasRss - nowRss : 0);
                ++counted.steps;
            }
        };
        bool taken = false;
        const std::string debug = DebugOf([&] {
            measure([&] {
                if (reader.Step(kStep) == lmSceneReplayReader::kReading)
                    return true;
                taken = replay.TakeRead(reader, &giveBack);
                return false;
            });
        });
        ASSERT_TRUE(taken) << debug;
        EXPECT_EQ("Loaded replay successfully\n", debug);
        EXPECT_LE(counted.most, kStep + over) << "freed in one of " << counted.steps << " steps";
        // The replay it held went to the give-back whole.
        const uint64_t left = giveBack.Held();
        EXPECT_GE(left, before);

        // Meanwhile the replay is the new one alone: as saved, in a save
        // state read back and in a fork.
        EXPECT_EQ(Saved(alone), Saved(replay));
        lmCheckpoint out(nullptr, nullptr);
        replay.Tidemod_SaveState(out);
        lmCheckpoint in(nullptr, nullptr, std::string(out.GetData().begin(), out.GetData().end()));
        in.SetReadPosition(4);  // past its kind
        lmSceneReplay restored(in);
        ASSERT_TRUE(restored.Tidemod_LoadState(in));
        EXPECT_EQ(Saved(alone), Saved(restored));
        ReplayFork fork;
        lmSceneReplay forked(fork);
        ASSERT_EQ(&forked, replay.Tidemod_Fork(fork, &forked));
        EXPECT_EQ(Saved(alone), Saved(forked));

        // The frames after give it all back, a step's worth each.
        const uint64_t readSteps = counted.steps;
        counted.most = 0;
        measure([&] { return !giveBack.Step(lmGiveBack::kFrameBytes); });
        EXPECT_TRUE(giveBack.IsEmpty());
        EXPECT_EQ(0u, giveBack.Held());
        EXPECT_LE(counted.most, lmGiveBack::kFrameBytes + over);
        EXPECT_GE(counted.steps - readSteps, left / (lmGiveBack::kFrameBytes + over));
        if (resident) {
            EXPECT_LE(kernel.most, 4 * kStep) << "given back in one step, as the kernel counts it";
            // What the large replay held is back with the system, once the
            // heap lets go of the small blocks it keeps for reuse.
            malloc_trim(0);
            EXPECT_LE(rss(), start + (uint64_t(8) << 20));
        }
    }
}

// A replay's own resets (a new recording, its entities cleared, a record
// read over it in one go, each handed a give-back as the scene hands its
// own) let go of a large replay into the give-back: the call frees no more
// than a step's worth of what the replay and the give-back held, and the
// frames after give it all back, a step's worth each. A small replay is
// freed at once, and no piece waits.
TEST(ReplayGiveBack, AResetLetsGoOfALargeReplayAFrameAtATimeAndOfASmallOneAtOnce)
{
    const uint64_t over = GiveBackOvershoot();
    const bool resident = twtest::PeakResident::Applies();
    lmSceneReplay most;
    most.StartRecording(lmSceneReplay::kMaxPlayers, "demo", 2);
    most.FinishRecording();
    const std::string mostPlayers = Wrapped(Saved(most));
    const std::string small = SmallRecord();
    const struct Fill {
        const char* what;
        std::string record;  // read in one go; none for the recording
        bool largeTracks;
    } fills[] = {
        {"long tracks", LongTracksRecord(lmSceneReplay::kMaxRawSize / 4), true},
        {"many tracks", TrackEntriesRecord(lmSceneReplay::kMaxTracks / 4), true},
        {"the most players, recorded", "", false},
        {"the most players, read", mostPlayers, false},
        {"a small replay", small, false},
    };
    enum Reset { kRecording, kCleared, kRead };
    const struct {
        Reset reset;
        const char* what;
    } resets[] = {{kRecording, "a new recording"}, {kCleared, "its entities cleared"}, {kRead, "a read over it"}};
    for (const Fill& fill : fills) {
        for (const auto& reset : resets) {
            SCOPED_TRACE(std::string(fill.what) + ", " + reset.what);
            uint64_t start = 0;
            if (resident) {
                malloc_trim(0);
                ASSERT_TRUE(twtest::PeakResident::Read("RssAnon:", &start));
            }
            lmSceneReplay replay;
            DebugOf([&] {
                if (fill.record.empty()) {
                    replay.StartRecording(lmSceneReplay::kMaxPlayers, "demo", 2);
                    replay.FinishRecording();
                } else {
                    ASSERT_TRUE(Load(replay, fill.record));
                }
            });
            // What the reset lets go of: the tracks alone when its entities
            // are cleared.
            const bool large = reset.reset == kCleared ? fill.largeTracks : fill.record != small;
            const uint64_t before = HeldBy(replay);
            EXPECT_EQ(fill.record != small, before > 16 * kStep);

            lmGiveBack giveBack;
            auto held = [&] { return HeldBy(replay) + giveBack.Held(); };
            auto rss = [&] {
                uint64_t now = 0;
                if (resident) {
                    EXPECT_TRUE(twtest::PeakResident::Read("RssAnon:", &now));
                }
                return now;
            };
            const uint64_t was = held(), wasRss = rss();
            DebugOf([&] {
                switch (reset.reset) {
                case kRecording:
                    replay.StartRecording(1, "cave", 2, &giveBack);
                    break;
                case kCleared:
                    replay.ClearEntities(&giveBack);
                    break;
                case kRead:
                    EXPECT_TRUE(replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(small.data()),
                                                      uint32_t(small.size()), &giveBack));
                    break;
                }
            });
            const uint64_t now = held(), nowRss = rss();
            EXPECT_LE(was > now ? was - now : 0, kStep + over) << "freed by the reset";
            if (resident) {
                EXPECT_LE(wasRss > nowRss ? wasRss - nowRss : 0, 4 * kStep) << "as the kernel counts it";
            }
            if (!large) {
                EXPECT_TRUE(giveBack.IsEmpty()) << "a small replay goes at once";
                continue;
            }
            // What it held waits in the give-back, and the frames after give
            // it all back, a step's worth each.
            const uint64_t left = giveBack.Held();
            EXPECT_GE(left, before / 2);
            uint64_t most = 0, mostRss = 0, frames = 0;
            uint64_t a = now, aRss = nowRss;  // what a frame begins with is what the last one left
            for (bool more = true; more && frames < 100000; ++frames) {
                more = !giveBack.Step(lmGiveBack::kFrameBytes);
                const uint64_t b = held(), bRss = rss();
                most = std::max(most, a > b ? a - b : 0);
                mostRss = std::max(mostRss, aRss > bRss ? aRss - bRss : 0);
                a = b;
                aRss = bRss;
            }
            EXPECT_TRUE(giveBack.IsEmpty());
            EXPECT_EQ(0u, giveBack.Held());
            EXPECT_LE(most, lmGiveBack::kFrameBytes + over);
            EXPECT_GE(frames, left / (lmGiveBack::kFrameBytes + over));
            if (resident) {
                EXPECT_LE(mostRss, 4 * kStep) << "given back in one frame, as the kernel counts it";
                malloc_trim(0);
                EXPECT_LE(rss(), start + (uint64_t(8) << 20)) << "what the large replay held is back";
            }
        }
    }
}

// Reads that let go of much on their way: tracks that later entries
// replace, the second map of a sort, and records refused late, when all
// they made (the whole block inflated, long tracks read) goes at once.
TEST(ReplayGiveBack, WhatAReadLetsGoOfIsGivenBackAFrameAtATime)
{
    const uint64_t over = GiveBackOvershoot();
    std::string badCheck = LongTracksRecord(lmSceneReplay::kMaxRawSize / 4);
    badCheck.back() = char(badCheck.back() ^ 0xFF);  // the block's check value
    const uint32_t tracks = LongTracksIn(lmSceneReplay::kMaxRawSize / 4);
    // Each long track again, at its own index, with no samples.
    std::vector<uint32_t> again;
    for (uint32_t i = 0; i < tracks; ++i)
        again.insert(again.end(), {tracks + 1 + i, i + 1, 0});
    const struct Row {
        const char* what;
        std::string record;
        std::string line;
        bool loads;
    } rows[] = {
        {"its last entry names a track beyond its count", LongTracksThen(tracks + 1, {tracks + 1, tracks + 5, 0}),
         "Replay data refused: a track index is beyond its track count\n", false},
        {"its block's check value is wrong", badCheck, "Error uncompressing replay data\n", false},
        {"later entries replace its long tracks", LongTracksThen(2 * tracks, again), "Loaded replay successfully\n",
         true},
        {"its uids come in descending order", TrackEntriesRecord(lmSceneReplay::kMaxTracks / 4, true),
         "Loaded replay successfully\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmGiveBack giveBack;
        lmSceneReplay replay;
        lmSceneReplayReader reader(reinterpret_cast<const unsigned char*>(row.record.data()),
                                   uint32_t(row.record.size()), &giveBack);
        auto held = [&] { return HeldBy(replay) + reader.Held() + giveBack.Held(); };
        Drops counted;
        auto measure = [&](const std::function<bool()>& step) {
            bool more = true;
            while (more && counted.steps < 100000) {
                const uint64_t was = held();
                more = step();
                const uint64_t now = held();
                counted.most = std::max(counted.most, was > now ? was - now : 0);
                ++counted.steps;
            }
        };
        bool loaded = false;
        const std::string debug = DebugOf([&] {
            measure([&] {
                if (reader.Step(kStep) == lmSceneReplayReader::kReading)
                    return true;
                loaded = replay.TakeRead(reader, &giveBack);
                return false;
            });
        });
        EXPECT_EQ(row.loads, loaded);
        EXPECT_EQ(row.line, debug);
        EXPECT_LE(counted.most, kStep + over) << "freed in one of " << counted.steps << " steps";
        EXPECT_GT(giveBack.Held(), 4 * kStep);
        // A refused read holds nothing: what it made waits in the give-back.
        if (!row.loads) {
            EXPECT_EQ(0u, reader.Held());
        }
        const uint64_t readSteps = counted.steps;
        const uint64_t left = giveBack.Held();
        counted.most = 0;
        measure([&] { return !giveBack.Step(lmGiveBack::kFrameBytes); });
        EXPECT_TRUE(giveBack.IsEmpty());
        EXPECT_EQ(0u, giveBack.Held());
        EXPECT_LE(counted.most, lmGiveBack::kFrameBytes + over);
        EXPECT_GE(counted.steps - readSteps, left / (lmGiveBack::kFrameBytes + over));
    }
}

// A record whose entries replace one track again and again, each with one
// sample, as many as a level holds tracks: read a step at a time into a
// give-back, as a download is, it holds no more at its peak than read in one
// go, which frees each replaced track as it comes.
TEST(ReplayGiveBack, ATrackReplacedAgainAndAgainCostsNoMoreReadInStepsThanInOneGo)
{
    if (!twtest::PeakResident::Applies())
        GTEST_SKIP() << "resident memory means nothing under the sanitizers' allocators";
    const uint32_t count = lmSceneReplay::kMaxTracks;
    const std::string record = HostileRecord(uint32_t(8 + uint64_t(32) * count), 1, [&](auto put) {
        const uint32_t head[2] = {0, count};  // no intent section; the entry count
        put(head, sizeof head);
        // Entry i: uid i at index 1, one sample of zeros; 32768 at a time.
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < count;) {
            words.clear();
            for (; i < count && words.size() < 8 * 32768; ++i)
                words.insert(words.end(), {i, 1, 1, 0, 0, 0, 0, 0});
            put(words.data(), words.size() * 4);
        }
    });
    auto peak = [&](bool inSteps) {
        uint64_t rise = 0;
        EXPECT_TRUE(twtest::PeakResident::RunWithin(
            UINT64_MAX,
            [&] {
                lmSceneReplay replay;
                bool loaded = false;
                DebugOf([&] {
                    if (!inSteps) {
                        loaded = Load(replay, record);
                        return;
                    }
                    lmGiveBack giveBack;
                    lmSceneReplayReader reader(reinterpret_cast<const unsigned char*>(record.data()),
                                               uint32_t(record.size()), &giveBack);
                    while (reader.Step(kStep) == lmSceneReplayReader::kReading) {
                    }
                    loaded = replay.TakeRead(reader, &giveBack);
                });
                return loaded && replay.GetUidMap().size() == count && replay.GetTrack(1) &&
                       replay.GetTrack(1)->frames.size() == 1;
            },
            &rise))
            << (inSteps ? "in steps" : "in one go");
        return rise;
    };
    const uint64_t oneGo = peak(false);
    const uint64_t inSteps = peak(true);
    EXPECT_LE(inSteps, oneGo + (uint64_t(16) << 20)) << "in one go " << oneGo;
}

// A read taken on a script worker, and a reset there of a replay larger
// than a frame gives back, hand what they let go of to the process's
// give-back, which the engine gives back on the main thread.
TEST(ReplayGiveBack, PiecesHandedOverOnOneThreadAreGivenBackOnAnother)
{
    const std::string record = SmallRecord();
    const std::string larger = TracksRecord(8, lmSceneReplay::kMaxTrackFrames);  // 1.9 MB of samples
    lmGiveBack giveBack;
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread worker([&] {
        lmSceneReplay replay;
        for (int round = 0; round < 40; ++round) {
            if (replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(larger.data()),
                                      uint32_t(larger.size()), &giveBack))
                ++taken;
            replay.StartRecording(64, "demo", 2, &giveBack);
            for (uint32_t f = 0; f < 200; ++f) {
                lmSceneReplayEntityFrame sample;
                sample.x = int32_t(f);
                replay.AddEntityFrame(replay.GetEntityUid(1 + f % 5), sample);
                replay.NextFrame();
            }
            replay.FinishRecording();
            lmSceneReplayReader reader(reinterpret_cast<const unsigned char*>(record.data()),
                                       uint32_t(record.size()), &giveBack);
            while (reader.Step(512) == lmSceneReplayReader::kReading) {
            }
            if (replay.TakeRead(reader, &giveBack))
                ++taken;
        }
        done = true;
    });
    testing::internal::CaptureStdout();
    uint64_t frames = 0;
    while (!done || !giveBack.IsEmpty()) {
        giveBack.Step(4096);
        giveBack.Held();
        ++frames;
    }
    worker.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(80, taken.load());
    EXPECT_TRUE(giveBack.Step(4096));
    EXPECT_EQ(0u, giveBack.Held());
    EXPECT_GT(frames, 0u);
}

} // namespace
