// The single-instance pipe with a real FIFO in the test's HOME, the real pipe
// reader thread and the real SDL event queue.
#include "core/IpcClient.h"
#include "core/IpcServer.h"
#include "core/LmUserDirectory.h"
#include "core/lmThreadIPC.h"
#include "tests/support/TestEnvironment.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool IsFifo(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Waits until the bytes written into fd have been read by the other end, so
// that the next writer's bytes cannot run into them.
void WaitUntilDrained(int fd)
{
    const auto start = Clock::now();
    int pending = 0;
    while (ioctl(fd, FIONREAD, &pending) == 0 && pending > 0 && MsSince(start) < 3000)
        usleep(1000);
}

class IpcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        signal(SIGPIPE, SIG_IGN); // as the game does before any pipe work
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        s_eventType = SDL_RegisterEvents(1);
        ASSERT_NE(s_eventType, static_cast<Uint32>(-1));
    }

    void SetUp() override
    {
        _path = LmGetUserDirectory() + "IPC.sock";
        ASSERT_NE(_path, "IPC.sock");
        unlink(_path.c_str());
        DrainEvents();
    }

    void TearDown() override
    {
        if (_thread)
            _thread->Stop();
        _thread.reset();
        DrainEvents();
        unlink(_path.c_str());
    }

    void StartReader()
    {
        _thread = std::make_unique<lmThreadIPC>(_path, s_eventType);
        _thread->Run(nullptr);
    }

    // A writer as a second copy would be, retrying until the reader has made
    // the FIFO and sits in it. Returns the open client, or null.
    std::unique_ptr<IPC::Client> ConnectWriter()
    {
        const auto start = Clock::now();
        while (MsSince(start) < 3000) {
            if (IsFifo(_path)) {
                auto client = std::make_unique<IPC::Client>(_path);
                if (client->open() && client->fd() != -1)
                    return client;
            }
            usleep(2000);
        }
        return nullptr;
    }

    bool Send(const IPC::Message& message)
    {
        auto client = ConnectWriter();
        if (!client)
            return false;
        const bool sent = client->send(message);
        WaitUntilDrained(client->fd());
        return sent;
    }

    bool SendRaw(const std::string& bytes)
    {
        // EPIPE: the reader closed between our open and write; it reopens.
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto client = ConnectWriter();
            if (!client)
                return false;
            const ssize_t n = write(client->fd(), bytes.data(), bytes.size());
            if (n < 0 && errno == EPIPE)
                continue;
            WaitUntilDrained(client->fd());
            return n == static_cast<ssize_t>(bytes.size());
        }
        return false;
    }

    // The texts of our events that arrive within timeoutMs, at most max of them.
    static std::vector<std::string> CollectTexts(size_t max, int timeoutMs)
    {
        std::vector<std::string> texts;
        const auto start = Clock::now();
        SDL_Event event;
        while (texts.size() < max && MsSince(start) < timeoutMs) {
            if (!SDL_WaitEventTimeout(&event, 20) || event.type != s_eventType)
                continue;
            EXPECT_EQ(event.user.code, 0);
            EXPECT_EQ(event.user.data2, nullptr);
            if (event.user.data1) {
                texts.emplace_back(static_cast<char*>(event.user.data1));
                SDL_free(event.user.data1);
            } else {
                texts.emplace_back("<null>");
            }
        }
        return texts;
    }

    // Exactly these texts arrive, and nothing after them.
    static void ExpectTexts(const std::vector<std::string>& expected)
    {
        EXPECT_EQ(CollectTexts(expected.size(), 3000), expected);
        EXPECT_TRUE(CollectTexts(1, 100).empty());
    }

    static void DrainEvents()
    {
        for (const std::string& stale : CollectTexts(1000, 30))
            (void)stale;
    }

    static Uint32 s_eventType;
    std::string _path;
    std::unique_ptr<lmThreadIPC> _thread;
};

Uint32 IpcTest::s_eventType = 0;

TEST(IpcMessageTest, WireFormatIsTypeThenNulPaddedText)
{
    unsigned char bytes[IPC::kMessageSize];
    IPC::EncodeMessage({IPC::kOpenLinkMessage, "ab"}, bytes);
    const unsigned char head[] = {0xE1, 0x0D, 0x00, 0x00, 'a', 'b'};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    for (size_t i = sizeof head; i < IPC::kMessageSize; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(IPC::DecodeMessageType(bytes), 3553);
    EXPECT_EQ(IPC::DecodeMessageText(bytes), "ab");

    // A long text fills the field without a terminator; the reader stops
    // before byte 255.
    IPC::EncodeMessage({7, std::string(300, 'x')}, bytes);
    EXPECT_EQ(bytes[255], 'x');
    EXPECT_EQ(IPC::DecodeMessageText(bytes), std::string(251, 'x'));
}

TEST_F(IpcTest, EachWriterBecomesOneEventInOrder)
{
    StartReader();
    ASSERT_TRUE(Send({IPC::kOpenLinkMessage, "tidewisp://install/12/first level"}));
    ExpectTexts({"tidewisp://install/12/first level"});

    // Two writers straight after one another, each with its own open and close.
    ASSERT_TRUE(Send({IPC::kOpenLinkMessage, "/home/u/a.lvl"}));
    ASSERT_TRUE(Send({IPC::kOpenLinkMessage, "/home/u/b.lvl"}));
    ExpectTexts({"/home/u/a.lvl", "/home/u/b.lvl"});

    EXPECT_TRUE(IsFifo(_path));
    struct stat st;
    ASSERT_EQ(lstat(_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IpcTest, LongTextArrivesCutTo251Characters)
{
    StartReader();
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(Send({IPC::kOpenLinkMessage, text}));
    ExpectTexts({text.substr(0, 251)});
}

TEST_F(IpcTest, BadMessagesAreReportedAndDroppedAndReadingGoesOn)
{
    StartReader();
    testing::internal::CaptureStdout();
    const bool sent = Send({0, "zero"}) && Send({-5, "negative"}) && SendRaw("short") &&
                      Send({42, "other type"}) && Send({IPC::kOpenLinkMessage, "good"});
    const std::vector<std::string> texts = CollectTexts(1, 3000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(sent);
    EXPECT_EQ(texts, std::vector<std::string>{"good"});
    EXPECT_TRUE(CollectTexts(1, 100).empty());
    EXPECT_NE(out.find("Error BAD Message: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error BAD Message: -5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error Wrong Packet Size: 5\n"), std::string::npos) << out;
    EXPECT_TRUE(_thread->Server().ok());
}

TEST_F(IpcTest, StaleFifoIsReused)
{
    ASSERT_EQ(mkfifo(_path.c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(lstat(_path.c_str(), &before), 0);
    StartReader();
    ASSERT_TRUE(Send({IPC::kOpenLinkMessage, "again"}));
    ExpectTexts({"again"});
    struct stat after;
    ASSERT_EQ(lstat(_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(IpcTest, RegularFileOrSymlinkInThePipesPlaceIsReplacedNotRead)
{
    // A well-formed message sits in the file: it must never be delivered.
    unsigned char bytes[IPC::kMessageSize];
    IPC::EncodeMessage({IPC::kOpenLinkMessage, "from a file"}, bytes);
    const std::string message(reinterpret_cast<char*>(bytes), sizeof bytes);
    const std::string target = twtest::Root() + "/target";

    for (const bool symlinked : {false, true}) {
        SCOPED_TRACE(symlinked ? "symlink" : "regular file");
        ASSERT_TRUE(twtest::WriteFile(target, message));
        if (symlinked)
            ASSERT_EQ(symlink(target.c_str(), _path.c_str()), 0);
        else
            ASSERT_TRUE(twtest::WriteFile(_path, message));

        StartReader();
        ASSERT_TRUE(Send({IPC::kOpenLinkMessage, "real"}));
        ExpectTexts({"real"});
        EXPECT_TRUE(IsFifo(_path));
        EXPECT_EQ(twtest::ReadFile(target), message); // the link's target is untouched
        _thread->Stop();
        EXPECT_TRUE(_thread->Finished());
        _thread.reset();
        unlink(_path.c_str());
    }
}

TEST_F(IpcTest, DirectoryInThePipesPlaceEndsTheThreadAndStopReturns)
{
    ASSERT_EQ(mkdir(_path.c_str(), 0700), 0);
    testing::internal::CaptureStdout();
    StartReader();
    const auto start = Clock::now();
    while (!_thread->Finished() && MsSince(start) < 3000)
        usleep(1000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(_thread->Finished());
    EXPECT_FALSE(_thread->Server().ok());
    EXPECT_NE(out.find("Error creating FIFO: "), std::string::npos) << out;
    rmdir(_path.c_str());
}

TEST_F(IpcTest, StopReturnsPromptlyWhateverTheReaderIsDoing)
{
    // Stopped right away: the reader may not even have made the FIFO yet.
    StartReader();
    auto start = Clock::now();
    _thread->Stop();
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_TRUE(_thread->Finished());

    // Blocked in its first open because nobody ever wrote; stopped the way
    // the shutdown does it, step by step.
    StartReader();
    start = Clock::now();
    while (!IsFifo(_path) && MsSince(start) < 2000)
        usleep(1000);
    usleep(20000);
    start = Clock::now();
    _thread->running = false;
    EXPECT_TRUE(_thread->Server().unplug());
    _thread->Wait();
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_TRUE(_thread->Finished());

    // Back waiting after having served one message.
    StartReader();
    ASSERT_TRUE(Send({IPC::kOpenLinkMessage, "one"}));
    EXPECT_EQ(CollectTexts(1, 2000).size(), 1u);
    start = Clock::now();
    _thread->Stop();
    EXPECT_LT(MsSince(start), 2000);
}

// Another process keeping the pipe open for writing (a second copy that
// hangs, or anyone with access to the user directory) must not hold the
// running copy's shutdown: nothing it does to the pipe ends the reader's wait.
TEST_F(IpcTest, StopIsBoundedWhileAWriterHoldsThePipeOpen)
{
    for (const bool sentFirst : {false, true}) {
        SCOPED_TRACE(sentFirst ? "after a message" : "before any message");
        StartReader();
        auto writer = ConnectWriter();
        ASSERT_TRUE(writer);
        if (sentFirst) {
            ASSERT_TRUE(writer->send({IPC::kOpenLinkMessage, "held"}));
            EXPECT_EQ(CollectTexts(1, 3000), std::vector<std::string>{"held"});
        }
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            _thread->Stop();
            stopped = true;
        });
        const auto start = Clock::now();
        while (!stopped && MsSince(start) < 3000)
            usleep(1000);
        const bool bounded = stopped;
        writer.reset();  // lets an unbounded Stop finish, so the test can fail cleanly
        stopper.join();
        EXPECT_TRUE(bounded) << "Stop waited for the writer";
        EXPECT_TRUE(_thread->Finished());
        _thread.reset();
    }
}

TEST_F(IpcTest, StopAfterTheThreadEndedOnAnErrorDoesNotWait)
{
    // The pipe's directory does not exist, so creating the FIFO fails.
    const std::string missing = twtest::Root() + "/no such dir/IPC.sock";
    testing::internal::CaptureStdout();
    lmThreadIPC reader(missing, s_eventType);
    reader.Run(nullptr);
    auto start = Clock::now();
    while (!reader.Finished() && MsSince(start) < 3000)
        usleep(1000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reader.Finished());
    EXPECT_NE(out.find("Error creating FIFO: 2\n"), std::string::npos) << out;

    start = Clock::now();
    reader.Stop();
    EXPECT_LT(MsSince(start), 100);

    // Unplugging a pipe that nobody reads gives up after its bounded wait.
    ASSERT_EQ(mkfifo(_path.c_str(), 0600), 0);
    IPC::Server orphan(_path);
    start = Clock::now();
    EXPECT_FALSE(orphan.unplug(50));
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(IpcTest, ClientRefusesAnythingButAFifo)
{
    // Nobody reads: open says no, quietly, and nothing is reported.
    ASSERT_EQ(mkfifo(_path.c_str(), 0600), 0);
    {
        IPC::Client client(_path);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(client.open());
        EXPECT_FALSE(client.send({IPC::kOpenLinkMessage, "lost"}));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(client.ok());
        EXPECT_EQ(client.close(), 0);
    }
    unlink(_path.c_str());

    // A regular file, and a symlink to a real FIFO: never written to.
    const std::string fifo = twtest::Root() + "/elsewhere.sock";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const bool symlinked : {false, true}) {
        SCOPED_TRACE(symlinked ? "symlink" : "regular file");
        if (symlinked)
            ASSERT_EQ(symlink(fifo.c_str(), _path.c_str()), 0);
        else
            ASSERT_TRUE(twtest::WriteFile(_path, "keep"));
        IPC::Client client(_path);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(client.open()); // reported, so that the caller goes on to send
        EXPECT_FALSE(client.ok());
        EXPECT_EQ(client.fd(), -1);
        EXPECT_FALSE(client.send({IPC::kOpenLinkMessage, "x"}));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error opening FIFO: "), std::string::npos) << out;
        if (!symlinked) {
            EXPECT_EQ(twtest::ReadFile(_path), "keep");
        }
        unlink(_path.c_str());
    }
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0); // nothing reached the FIFO behind the link
    close(reader);
    unlink(fifo.c_str());
}

TEST_F(IpcTest, ReaderVanishingBeforeTheWriteNeitherKillsNorHangsTheWriter)
{
    ASSERT_EQ(mkfifo(_path.c_str(), 0600), 0);
    std::cout.flush();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL); // a writer that has not ignored it
        const int reader = ::open(_path.c_str(), O_RDONLY | O_NONBLOCK);
        IPC::Client client(_path);
        const bool opened = reader >= 0 && client.open() && client.fd() != -1;
        ::close(reader);
        const bool sent = client.send({IPC::kOpenLinkMessage, "nobody"});
        _exit(opened && !sent ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IpcTest, SecondProcessHandsOverItsArgument)
{
    StartReader();
    // Let the reader make the FIFO, then hand over as a second copy would:
    // open, send if it opened, exit.
    const auto start = Clock::now();
    while (!IsFifo(_path) && MsSince(start) < 2000)
        usleep(1000);
    std::cout.flush();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IPC::Client client(_path);
        const bool sent = client.open() && client.send({IPC::kOpenLinkMessage, "tidewisp://play/7"});
        _exit(sent ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectTexts({"tidewisp://play/7"});
}

} // namespace
