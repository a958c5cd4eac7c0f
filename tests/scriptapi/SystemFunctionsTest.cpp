// The system script functions and the utility natives behind them, called
// from scripts where the calling convention matters and from C++ for the
// file-level faults.
#include "tests/scriptapi/ApiTestSupport.h"

#include "app/lmEngine.h"
#include "scriptapi/lmScriptUtility.h"
#include "scriptapi/lmSystemNatives.h"

#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace twapi;

// Calls the system functions mostly from scripts, whose run function returns its failures as text,
// and calls the native helpers directly where a script would be in the way. Cases that could
// exhaust memory or block run in a forked child, and the parent judges them by how that child
// ends. Tests that depend on the engine frame swap the shared pointer lmScript::s_engine and put
// the saved value back after the run, as later tests use the same pointer.
class SystemFunctions : public ApiHost {};

TEST_F(SystemFunctions, MathAndConversionNatives)
{
    // Angles start at up and grow clockwise with y pointing down, so lengthdir_y(10, 0) is -10.
    // write_float gives the four bytes in little-endian order: 1.0 is 0x3F800000 and becomes 00 00
    // 80 3F. The time difference is taken in uint32, which stays right even if the microsecond
    // counter wraps between the two readings.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
string run() {
  check(point_angle(0, 0, 0, -10) == 0, 'up is 0');
  check(near(point_angle(0, 0, 10, 0), 90), 'right is 90');
  check(near(point_angle(0, 0, 0, 10), 180), 'down is 180');
  check(near(point_angle(0, 0, -10, 0), -90), 'left is -90');
  check(point_distance(0, 0, 3, 4) == 5, 'distance');
  check(near(lengthdir_x(10, 90), 10), 'lengthdir_x');
  check(near(lengthdir_y(10, 0), -10), 'lengthdir_y');
  string one = write_float(1.0f);
  check(one.length() == 4 && one[0] == 0 && one[1] == 0 && one[2] == 0x80 && one[3] == 0x3F, 'bytes of 1.0');
  check(read_float(one) == 1.0f, 'read back');
  check(read_float('abc') == 0 && read_float('abcde') == 0, 'wrong lengths read 0');
  check(read_float(write_float(-2.5f)) == -2.5f, 'round trip');
  check(round(2.5f) == 3 && round(-2.5f) == -3, 'round halves away from zero');
  check(min(2, 3) == 2 && max(2, 3) == 3, 'min max');
  check(lerp(0.0f, 10.0f, 0.25f) == 2.5f, 'float lerp');
  check(blend_colours(0xFF000000, 0xFF0000FF, 1.0f) == 0xFF0000FF, 'blend');
  check(int_to_hex(255) == '000000ff' && hex_to_int('ff') == 255, 'hex');
  check(string_to_int(' 42x') == 42 && string_to_float('2.5') == 2.5f, 'string to number');
  check(platform() == 'linux64_drmfree' && argv0() == '?', 'platform and argv0');
  check(get_memory_stats_size() == '' && get_memory_stats_new_returned() == '', 'empty statistics');
  uint32 a = get_time_us();
  sleep(2);
  uint32 b = get_time_us();
  check(b - a >= 2000, 'sleep and get_time_us');
  return failures;
}
)"));
    EXPECT_EQ("", RunString("run"));
}

TEST_F(SystemFunctions, CompressionAndHashFromScripts)
{
    // Compressed data begins with the original length in four big-endian bytes. The text has 70
    // characters, so the header is 0, 0, 0, 70, and the altered headers announce 71 and 69. The
    // stored length must match the data exactly, and each failure gives an empty string, the same
    // result as for a compressed empty text. The last hash input has 56 bytes; with the padding
    // byte and the eight length bytes it needs 65, one more than a block holds.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
string run() {
  string text = 'the quick brown fox jumps over the lazy dog, again and again and again';
  check(uncompress(compress(text)) == text, 'default level');
  for (int level = 0; level <= 9; level++)
    check(uncompress(compress(text, level)) == text, 'level ' + level);
  string empty = compress('');
  check(empty.length() > 4 && empty[0] == 0 && empty[1] == 0 && empty[2] == 0 && empty[3] == 0, 'empty header');
  check(uncompress(empty) == '', 'empty back');
  string c = compress(text);
  check(c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == text.length(), 'big-endian length');
  check(uncompress('abc') == '', 'short input');
  string longer = c; longer[3] = longer[3] + 1;
  check(uncompress(longer) == '', 'stored length larger than the data');
  string shorter = c; shorter[3] = shorter[3] - 1;
  check(uncompress(shorter) == '', 'stored length smaller than the data');
  check(uncompress(c.substr(0, c.length() - 3)) == '', 'cut stream');
  check(sha2('abc') == 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad', 'sha2 abc');
  check(sha2('') == 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', 'sha2 empty');
  check(sha2('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq') ==
        '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1', 'sha2 two blocks');
  return failures;
}
)"));
    EXPECT_EQ("", RunString("run"));
}

TEST(Sha2, MillionLettersAndEveryPaddingLength)
{
    // A million bytes fill exactly 15625 blocks of 64, so the padding takes a block of its own.
    EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
              lmScriptUtility::Sha2(std::string(1000000, 'a')));
    // 112 bytes leave 48 in the second block, where the padding still fits.
    EXPECT_EQ("cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
              lmScriptUtility::Sha2("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"));
}

TEST(Uncompress, CraftedLengthDoesNotAllocateIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Their shadow memory alone is more than the limit the child sets.
    GTEST_SKIP() << "address limits do not apply under the address and thread sanitizers";
#else
    // 1 MiB of zeros announced as almost 4 GiB, in a process that may not
    // map more than 1 GiB: the reader must fail without trying.
    std::string zeros(1 << 20, '\0');
    std::string packed = lmScriptUtility::Compress(zeros);
    ASSERT_FALSE(packed.empty());
    // The header now reads 0xFFFFFFF0, or 4294967280 bytes, while the stream behind it still holds
    // 1 MiB.
    packed[0] = char(0xFF);
    packed[1] = char(0xFF);
    packed[2] = char(0xFF);
    packed[3] = char(0xF0);
    // Empties the buffers before the fork, so the child holds no copy of pending output that could
    // be written a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The limit lasts for the rest of a process, which is why it is set in the child and not
        // in the test program.
        rlimit limit{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
        const std::string out = lmScriptUtility::Uncompress(packed);
        // Exit code 3 means that the false length was accepted. _exit skips the exit handlers and
        // buffers inherited from the parent.
        _exit(out.empty() ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, for instance after an uncaught allocation failure, did not exit
    // normally and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
#endif
}

TEST(Sleep, NegativeCountReturnsAtOnce)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Read as an unsigned 32-bit count, -1 would be a sleep of about 49 days, so the calls are
        // made in a child that can be killed.
        LmSleepMs(-1);
        LmSleepMs(-2000000000);
        _exit(0);
    }
    int status = 0;
    pid_t done = 0;
    // Polls without blocking, 100 times with 50 ms between, so the child has about five seconds.
    // waitpid returns 0 while it is still running.
    for (int i = 0; i < 100 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
        // The second waitpid collects the killed child, so it does not stay behind as a zombie.
        // done keeps its 0 and makes the check below fail.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_NE(0, done) << "sleep(-1) blocked";
}

TEST_F(SystemFunctions, EngineValuesAndBackendAddress)
{
    lmEngineFrame* saved = lmScript::s_engine;
    ASSERT_TRUE(Build(CheckHelpers() + R"(
class ent : entity_base {}
class game : serializable {}
string run() {
  check(get_time_delta() == 0 && get_fullscreen() == false, 'no engine: neutral values');
  set_backend_index(3);
  check(get_entity_type_name(ent()) == 'ent', 'entity type name');
  check(get_entity_type_name(null) == '', 'null entity');
  game g;
  set_thread_game(g);
  serializable@ back = get_thread_game();
  check(back is g, 'thread game');
  set_thread_game(null);
  string stats = get_memory_stats_string();
  int lines = 0;
  for (uint i = 0; i < stats.length(); i++) if (stats[i] == 10) lines++;
  check(lines == 6, 'six line ends');
  check(stats.substr(0, 16) == 'Script objects: ', 'first label');
  return failures;
}
)"));
    // The pointer is cleared only after the build has succeeded, since a failed ASSERT above
    // returns at once and would skip the restore.
    lmScript::s_engine = nullptr;
    EXPECT_EQ("", RunString("run"));
    lmScript::s_engine = saved;
    const std::string url = lmScript::s_baseUrl;
    // A shorter address would make size() - 10 wrap around and substr throw. Ten is the length of
    // "/backend3/", the ending that the script's set_backend_index(3) must produce.
    ASSERT_GE(url.size(), 10u);
    EXPECT_EQ("/backend3/", url.substr(url.size() - 10));
    EXPECT_EQ(0u, url.find("http"));
}

TEST_F(SystemFunctions, SerializeRefusesObjectsThatAreNotSerializable)
{
    std::string messages;
    // The class has no relation to serializable, so the call is refused by the compiler and f is
    // never run.
    EXPECT_FALSE(Build("class plain {} void f() { plain p; set_thread_game(p); }", &messages));
    EXPECT_NE(std::string::npos, messages.find("ERR")) << messages;
}

TEST_F(SystemFunctions, ConsoleOutput)
{
    ASSERT_TRUE(Build("void run() { print('a'); print('b\\n'); _puts(''); _puts('line'); set_protocol(); }"));
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName("run"));
    testing::internal::CaptureStdout();
    const int r = ctx->Execute();
    // Pushes text still in the C buffer into the capture before the capture ends.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ctx->Release();
    ASSERT_EQ(asEXECUTION_FINISHED, r);
    // print adds no line end; _puts adds one, also to an empty text.
    EXPECT_EQ("ab\n\nline\nSetProtocol only supported on windows\n", out);
    // The log receives the text of print as well, and the two calls join into one line there too.
    const std::string log = twtest::ReadFile("output.log");
    EXPECT_NE(std::string::npos, log.find("ab\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("line")) << "_puts goes to standard output only";
}

TEST_F(SystemFunctions, FrameValuesFullscreenAndQuitReachTheEngine)
{
    lmEngine eng;
    // The values are exact in binary, so the script can compare them with == and no tolerance.
    eng.timeDelta = 0.25f;
    eng.timeDeltaOffset = 0.5f;
    lmEngineFrame* saved = lmScript::s_engine;
    lmScript::s_engine = &eng;
    ASSERT_TRUE(Build(CheckHelpers() + R"(
string run() {
  check(get_time_delta() == 0.25f && get_time_delta_offset() == 0.5f, 'frame values');
  set_step_rate(2.0f);
  bool was = get_fullscreen();
  set_fullscreen(!was);
  check(get_fullscreen() == !was, 'fullscreen flag');
  exit_game();
  return failures;
}
)"));
    testing::internal::CaptureStdout();
    const std::string result = RunString("run");
    const std::string out = testing::internal::GetCapturedStdout();
    // Restored before the checks, because eng is a local object and the shared pointer must not
    // outlive it.
    lmScript::s_engine = saved;
    EXPECT_EQ("", result);
    EXPECT_EQ(2.0f, eng.stepRate);
    // exit_game only raises the flag: the script continued after the call and returned its result
    // normally.
    EXPECT_TRUE(eng.quit);
    EXPECT_NE(std::string::npos, out.find("you called SetQuit()\n")) << out;
}
