// Streams: decoded on the streaming thread from each source's own copy,
// four buffers circulating until the decoder runs dry; what a stop does to
// requests still in the ring; and streams that cannot play giving their
// voice and buffers back.
#include "tests/audio/AudioTestSupport.h"

#include "audio/lmThreadAudio.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

using namespace twaudio;

namespace {

class AudioStreams : public AudioTest {
protected:
    void LoadStream(const std::string& name, const std::vector<int16_t>& pcm, int channels, uint32_t loopSample = 0)
    {
        WriteSound(name + ".ogg", TwEncodeOggVorbis(pcm, channels, 44100));
        audio->LoadStream("", name, loopSample);
        ASSERT_NE(nullptr, audio->FindStream(name, false));
    }

    bool Listed(lmAudioSource* s) const
    {
        const auto& list = scene->GetSources();
        return std::find(list.begin(), list.end(), s) != list.end();
    }

    void Update() { scene->UpdateSounds(1, 1, 1, lmVector3(0, 0, -30), lmVector3()); }

    bool PoolsFull() const
    {
        return audio->FreeBuffers().size() == size_t(lmAudio::kBufferCount) &&
               audio->FreeStreamVoices().size() == size_t(lmAudio::kStreamVoiceCount);
    }
};

TEST_F(AudioStreams, ANonLoopingStreamPlaysUntilItsLastBufferHasBeenPlayedAndTakenBack)
{
    // 10,000 frames: one full piece of 6,144 frames and one part piece, so
    // two of the four first decodes fail at once.
    const int frames = 10000;
    LoadStream("short", TwSineTone(frames, 330.0, 44100, 8000.0, 2), 2);
    const auto start = std::chrono::steady_clock::now();
    lmAudioSource* s = scene->PlayStream("short", 1, 0, 0, false, 1);
    ASSERT_TRUE(s->active);
    ASSERT_TRUE(WaitUntil([&] { return s->pending.load() == 2; }));

    bool sawPlaying = false;
    int lastPending = 2;
    while (Listed(s)) {
        const int pending = s->pending.load();
        EXPECT_LE(pending, lastPending);
        lastPending = pending;
        if (SourceInt(s->voices[0], AL_SOURCE_STATE) == AL_PLAYING) {
            sawPlaying = true;
            EXPECT_TRUE(s->IsPlaying());
        }
        Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(sawPlaying);
    // Dropped only after the fourth failed decode, once every frame played.
    EXPECT_EQ(0, s->pending.load());
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_GE(seconds, 0.9 * frames / 44100.0);
    EXPECT_TRUE(PoolsFull());
    s->Release();
}

TEST_F(AudioStreams, StopWithRequestsStillInTheRingLeavesThemOnlyToRelease)
{
    LoadStream("music", TwSineTone(3 * 44100, 330.0, 44100, 8000.0, 2), 2);
    std::recursive_mutex* ring = audio->GetThreadAudioLock();
    ASSERT_NE(nullptr, ring);
    lmAudioSource* s = nullptr;
    {
        // The thread cannot serve while the test holds the ring.
        std::lock_guard<std::recursive_mutex> hold(*ring);
        s = audio->PlayStreamAt("music", 1, 0, 0, 1, lmVector3(), lmVector3(), true, 1, false);
        ASSERT_TRUE(s->active);
        EXPECT_EQ(4, audio->GetThread()->GetCount());
        // Its creator's, one for each request and the thread's list's.
        EXPECT_EQ(6, s->GetRefCount());
        s->Stop();
        EXPECT_FALSE(s->active);
        EXPECT_TRUE(PoolsFull());
    }
    ASSERT_TRUE(WaitUntil([&] { return s->GetRefCount() == 1; }));
    EXPECT_EQ(0, audio->GetThread()->GetCount());
    // The skipped requests decoded nothing and queued nothing.
    EXPECT_EQ(4, s->pending.load());
    EXPECT_EQ(0, SourceInt(audio->FreeStreamVoices().back(), AL_BUFFERS_QUEUED));
    EXPECT_FALSE(s->IsPlaying());
    s->Stop();
    s->Release();
}

TEST_F(AudioStreams, RequestsLeftInTheRingAreReleasedWhenTheThreadFinishes)
{
    // A thread object that never ran: its ring keeps what is added.
    lmThreadAudio thread(audio);
    thread.running = true;
    lmAudioSource* s = new lmAudioSource(audio);
    uint32_t buffer = 1;
    for (int i = 0; i < 3; ++i)
        thread.AddRequest(&buffer, s, &s->decoder, 44100);
    EXPECT_EQ(4, s->GetRefCount());
    thread.Finish();
    EXPECT_EQ(1, s->GetRefCount());
    EXPECT_EQ(0, thread.GetCount());
    s->Release();
}

TEST_F(AudioStreams, AProducerMeetingAFullRingWaitsForRoomAndOverwritesNothing)
{
    // A thread object that never ran, so nothing drains its ring but Finish.
    lmThreadAudio thread(audio);
    thread.running = true;
    lmAudioSource* s = new lmAudioSource(audio);
    uint32_t buffer = 1;
    for (int i = 0; i < lmThreadAudio::kRingSize; ++i)
        thread.AddRequest(&buffer, s, &s->decoder, 44100);
    std::atomic<bool> added{false};
    std::thread producer([&] {
        uint32_t more = 2;
        thread.AddRequest(&more, s, &s->decoder, 44100);
        added = true;
    });
    // It has taken its reference and keeps yielding while the ring is full.
    ASSERT_TRUE(WaitUntil([&] { return s->GetRefCount() == 2 + lmThreadAudio::kRingSize; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added.load());
    EXPECT_EQ(lmThreadAudio::kRingSize, thread.GetCount());

    // Drained: the 128 requests are released once each, then it gets in.
    thread.Finish();
    producer.join();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(1, thread.GetCount());
    EXPECT_EQ(2, s->GetRefCount());
    thread.Finish();
    EXPECT_EQ(1, s->GetRefCount());
    s->Release();
}

TEST_F(AudioStreams, AVoiceThatRanDryIsRestartedWhenItsNextBufferIsQueued)
{
    LoadStream("music", TwSineTone(10 * 44100, 330.0, 44100, 8000.0, 2), 2);
    lmAudioSource* s = scene->PlayStream("music", 1, 0, 0, false, 1);
    ASSERT_TRUE(WaitUntil([&] { return SourceInt(s->voices[0], AL_SOURCE_STATE) == AL_PLAYING; }));
    {
        // No refills for longer than four buffers last.
        std::lock_guard<std::recursive_mutex> hold(*audio->GetThreadAudioLock());
        ASSERT_TRUE(WaitUntil([&] { return SourceInt(s->voices[0], AL_SOURCE_STATE) == AL_STOPPED; }, 3000));
        Update();  // the played buffers go back into the ring
        EXPECT_EQ(0, SourceInt(s->voices[0], AL_BUFFERS_QUEUED));
    }
    EXPECT_TRUE(WaitUntil([&] { return SourceInt(s->voices[0], AL_SOURCE_STATE) == AL_PLAYING; }));
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_EQ(4, s->pending.load());
    s->Release();
}

// Four buffers last about half a second: a main thread that stalls for a
// whole second (no scene update) must not run a stream dry, because the
// streaming thread takes back played buffers and refills them itself.
TEST_F(AudioStreams, AStreamPlaysOnThroughAMainThreadThatStallsForASecond)
{
    LoadStream("music", TwSineTone(3 * 44100, 330.0, 44100, 8000.0, 2), 2);
    lmAudioSource* s = scene->PlayStream("music", 1, 0, 0, true, 1);
    ASSERT_TRUE(WaitUntil([&] { return SourceInt(s->voices[0], AL_SOURCE_STATE) == AL_PLAYING; }));
    Update();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    int stopped = 0;
    while (std::chrono::steady_clock::now() < end) {
        stopped += SourceInt(s->voices[0], AL_SOURCE_STATE) != AL_PLAYING;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0, stopped);
    EXPECT_EQ(4, s->pending.load());
    EXPECT_EQ(1u, audio->GetThread()->GetStreamCount());
    // Once stopped it leaves the thread's list, and its reference with it.
    s->Stop();
    EXPECT_TRUE(WaitUntil([&] { return audio->GetThread()->GetStreamCount() == 0; }));
    s->Release();
}

// A decode in progress holds its source's decode lock, never the ring lock:
// stopping that source, updating the scene and starting another stream all
// go on meanwhile (a test holding the decode lock stands for a slow decode).
TEST_F(AudioStreams, StopsAndUpdatesNeverWaitForADecodeInProgress)
{
    LoadStream("music", TwSineTone(3 * 44100, 330.0, 44100, 8000.0, 2), 2);
    lmAudioSource* s = scene->PlayStream("music", 1, 0, 0, true, 1);
    ASSERT_TRUE(WaitUntil([&] { return SourceInt(s->voices[0], AL_BUFFERS_QUEUED) == 4; }));
    s->decodeLock.lock();
    auto work = std::async(std::launch::async, [&] {
        // The thread soon takes a played buffer back and waits to decode it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Update();
        lmAudioSource* other = scene->PlayStream("music", 1, 0, 0, true, 1);
        const bool started = other->active;
        other->Release();
        s->Stop();
        Update();
        return started;
    });
    const bool finished = work.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    s->decodeLock.unlock();
    ASSERT_TRUE(finished) << "waited for the decode";
    EXPECT_TRUE(work.get());
    EXPECT_FALSE(s->active);
    // The thread, once it had the decoder, found the stream stopped: it
    // queued nothing and closed the decoder that the stop had to leave open.
    EXPECT_TRUE(WaitUntil([&] { return audio->GetThread()->GetStreamCount() == 1; }));
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(s->decodeLock);
        return !s->decoder.IsOpen();
    }));
    s->Release();
}

TEST_F(AudioStreams, StreamsThatCannotPlayGiveTheirVoiceAndBuffersBackEvenWhenLooping)
{
    struct BadStream {
        const char* name;
        std::string bytes;
        uint32_t loopSample;
        const char* line;  // the one debug line, when the bytes are refused
    };
    const std::vector<BadStream> cases = {
        {"garbage", "these bytes are not a sound", 0, "Audio: stream \"garbage\" is not Ogg Vorbis data\n"},
        {"loop_past_end", TwEncodeOggVorbis(TwSineTone(2000, 330.0, 44100, 8000.0, 2), 2, 44100), 1000000, ""},
        {"empty", TwEncodeOggVorbis({}, 2, 44100), 0, ""},
        {"three_channels", TwEncodeOggVorbis(TwSineTone(2000, 330.0, 44100, 8000.0, 3), 3, 44100), 0,
         "Audio: stream \"three_channels\" has 3 channels; streams play one or two\n"},
    };
    for (const BadStream& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        Output out;
        audio->LoadScriptStream(c.bytes, c.name, c.loopSample);
        lmAudioSource* s = scene->PlayScriptStream(c.name, 2, 0, 0, true, 1);
        EXPECT_TRUE(WaitUntil([&] {
            Update();
            return !Listed(s);
        }));
        out.Stop();
        EXPECT_EQ(c.line, out.Log());
        EXPECT_FALSE(s->IsPlaying());
        EXPECT_TRUE(PoolsFull());
        s->Release();
    }
}

// A stream's length is kept in 32 bits: a file past 4 GiB (sparse here, so
// it costs no disk) is refused with one line before any of it is read.
TEST_F(AudioStreams, AFileLongerThan32BitsCanCountIsRefusedUnread)
{
    WriteSound("huge.ogg", "OggS");
    std::error_code ec;
    std::filesystem::resize_file("content/audio/huge.ogg", (uint64_t(5) << 30), ec);
    if (ec)
        GTEST_SKIP() << "no sparse file here: " << ec.message();
    Output out;
    audio->LoadStream("", "huge", 0);
    out.Stop();
    EXPECT_EQ(nullptr, audio->FindStream("huge", false));
    EXPECT_EQ("Audio: content/audio/huge.ogg is too large\n", out.Log());
    std::filesystem::remove("content/audio/huge.ogg");
}

TEST_F(AudioStreams, MonoStreamsUploadAsMonoAndEachPlayDecodesItsOwnCopy)
{
    LoadStream("voice", TwSineTone(5 * 44100, 330.0, 44100, 8000.0, 1), 1);
    lmAudioSource* first = scene->PlayStream("voice", 2, 0, 0, false, 1);
    ASSERT_TRUE(WaitUntil([&] { return SourceInt(first->voices[0], AL_BUFFERS_QUEUED) == 4; }));
    for (uint32_t buffer : first->buffers) {
        EXPECT_EQ(1, BufferInt(buffer, AL_CHANNELS));
        EXPECT_EQ(int(lmAudio::kDecodeBufferSize), BufferInt(buffer, AL_SIZE));
    }
    lmAudioSource* second = scene->PlayStream("voice", 2, 0, 0, false, 1);
    ASSERT_TRUE(WaitUntil([&] { return SourceInt(second->voices[0], AL_BUFFERS_QUEUED) == 4; }));
    // One shared file, a read position each; the filed record stays at 0.
    const lmAudioStream* record = audio->FindStream("voice", false);
    {
        // The streaming thread reads each copy under its source's decode lock.
        std::lock_guard<std::mutex> holdFirst(first->decodeLock);
        std::lock_guard<std::mutex> holdSecond(second->decodeLock);
        EXPECT_EQ(record->data, first->streamCopy.data);
        EXPECT_EQ(record->data, second->streamCopy.data);
        EXPECT_EQ(0u, record->position);
        EXPECT_GT(first->streamCopy.position, 0u);
        EXPECT_GT(second->streamCopy.position, 0u);
        EXPECT_EQ(3, record->data->GetRefCount());
    }

    // Cleared while playing: the sources keep the bytes and play on.
    audio->ClearScriptSounds();
    audio->LoadStream("", "voice", 0);
    EXPECT_TRUE(first->IsPlaying());
    first->Release();
    second->Release();
}

} // namespace
