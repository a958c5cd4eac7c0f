// The "TW_RPL" record: a record laid byte by byte from the layout and read
// back field by field, our writer's header and block against hand-laid
// bytes, and the records the reader refuses (each with its one debug line,
// leaving the replay as it was).
#include "replay/lmReplayInflate.h"
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayReader.h"
#include "tests/replay/ReplayTestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

using namespace twreplay;

namespace {

// The parts of a wrapped record, each laid by hand; a test changes one.
struct Parts {
    // Build adds no length or check for the parts it takes as they are. A test that changes one
    // part must change those tied to it, such as one character byte per player.
    std::string user = "alice";
    std::string magic = "TW_RPL";
    char format = '4';
    uint16_t players = 2;
    uint32_t frames = 130;
    std::string characters = Bytes({3, 7});
    std::string level = "cave";
    std::string raw;             // the block before compression
    // Signed and 64 bits wide so that a test can claim 0xFFFFFFFF, the largest size the 32-bit
    // field holds, while a negative value still means "use the real size".
    int64_t rawSize = -1;        // the claimed size; -1 for the block's own
    std::string block;           // compressed; empty to deflate raw
    std::string wrapperMagic = "TW_RPL";
    int userLength = -1;         // the stored length; -1 for the name's own

    // With the default parts, the wrapper takes 9 bytes plus 5 for the name, so the inner magic
    // starts at offset 14, the format character sits at 20, the claimed size at 23, the frame
    // count at 27, the characters at 31, the level name's length at 33 and the block at 38. The
    // cuts in the refusal table rely on these offsets, so a longer default name would move them
    // all.
    std::string Build() const
    {
        std::string out = wrapperMagic + "2";
        out += U16(uint16_t(userLength < 0 ? user.size() : size_t(userLength))) + user;
        out += magic + std::string(1, format) + U16(players);
        out += U32(uint32_t(rawSize < 0 ? raw.size() : size_t(rawSize))) + U32(frames);
        out += characters + U8(uint8_t(level.size())) + level;
        out += block.empty() ? Deflate(raw) : block;
        return out;
    }
};

const std::string kStreamX = Bytes({0x00, 0x0A, 0xF4, 0x0F});             // x 1 on frames 0 to 2
const std::string kStreamMouse = Bytes({0x00, 0xFB, 0xFF, 0x02, 0x00, 0x00, 0xFF});  // mouse_x -5 likewise
// The whole stream of a channel that stays at 0. Even an idle channel has this one byte, so its
// stream is never empty.
const std::string kEnd = Bytes({0xFF});

// Each stream is preceded by its 32-bit byte length, which the reader needs in order to find the
// next one.
std::string Stream(const std::string& bytes) { return U32(uint32_t(bytes.size())) + bytes; }

// One stored sample is five 32-bit fields, 20 bytes. Negative values go through the unsigned cast
// and keep their two's complement bits. No validity flag is stored.
std::string Frame(uint32_t frame, int32_t x, int32_t y, int32_t xs, int32_t ys)
{
    return U32(frame) + U32(uint32_t(x)) + U32(uint32_t(y)) + U32(uint32_t(xs)) + U32(uint32_t(ys));
}

// Two players of format 2: player 0 moves right for three frames, player 1's
// mouse sits at x -5; uid 11 is track 1 with two samples, uid 40 track 2
// with none.
std::string IntentSection()
{
    // Streams go player by player, all 11 channels of one before the next. That makes 22 streams:
    // 88 bytes of lengths plus 4 + 7 + 20 bytes of content, 119 in all.
    std::string s = Stream(kStreamX);
    for (int c = 1; c < 11; ++c)
        s += Stream(kEnd);
    for (int c = 0; c < 11; ++c)
        s += Stream(c == 8 ? kStreamMouse : kEnd);
    return s;
}

// The section is a track count, then for each track its uid, index and sample count followed by
// the samples. Here that is 4 + (12 + 2 * 20) + 12 = 68 bytes. Indexes start at 1.
std::string Tracks()
{
    return U32(2) + U32(11) + U32(1) + U32(2) + Frame(8, 100, -20, 3, -1) + Frame(16, 124, -20, 3, 0) + U32(40) +
           U32(2) + U32(0);
}

// The block opens with the byte length of the intent section, which tells the reader where the
// tracks begin.
std::string GoodRaw()
{
    const std::string section = IntentSection();
    return U32(uint32_t(section.size())) + section + Tracks();
}

// The valid record that tests start from. Each call returns a fresh copy, so an edit in one table
// row can't leak into the next.
Parts Good()
{
    Parts p;
    p.raw = GoodRaw();
    return p;
}

bool Load(lmSceneReplay& replay, const std::string& bytes)
{
    return replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
}

// Returns the encoded bytes of channel c for player p, not the decoded states, so a test can
// compare them with what was laid in the record.
std::string StreamOf(const lmSceneReplay& replay, unsigned c, uint32_t p)
{
    const lmSceneReplayIntent& in = replay.GetIntent(c, p);
    return std::string(reinterpret_cast<const char*>(in.stream.GetData()), in.ByteLength());
}

// A failed save gives an empty string, which can't be mistaken for a record since a real one has
// at least its header. The result has no wrapper: it starts at the inner magic.
std::string Saved(const lmSceneReplay& replay)
{
    uint32_t size = 0;
    auto bytes = replay.SaveToBinary(&size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : std::string();
}

TEST(ReplayRecord, AHandLaidRecordIsReadFieldByField)
{
    const Parts parts = Good();
    // 4 bytes of section size, 119 of streams and 68 of tracks. A mismatch here means the helpers
    // are wrong, so the test stops before it blames the reader.
    ASSERT_EQ(191u, parts.raw.size());
    lmSceneReplay replay;
    std::string out = DebugOf([&] { EXPECT_TRUE(Load(replay, parts.Build())); });
    EXPECT_EQ("Loaded replay successfully\n", out);
    EXPECT_EQ("alice", replay.GetUserName());
    EXPECT_EQ(2, replay.GetFormat());
    EXPECT_EQ(2u, replay.GetNumPlayers());
    EXPECT_EQ(3u, replay.GetCharacter(0));
    EXPECT_EQ(7u, replay.GetCharacter(1));
    EXPECT_EQ("cave", replay.GetLevelName());
    EXPECT_EQ(130u, replay.GetFrameCount());
    EXPECT_EQ(kStreamX, StreamOf(replay, 0, 0));
    EXPECT_EQ(kStreamMouse, StreamOf(replay, 8, 1));
    EXPECT_EQ(kEnd, StreamOf(replay, 10, 1));
    EXPECT_EQ((lmSceneReplayUidMap{{11, 1}, {40, 2}}), replay.GetUidMap());
    // Index 0 belongs to no track, so looking it up gives null even when tracks exist.
    EXPECT_EQ(nullptr, replay.GetTrack(0));
    ASSERT_NE(nullptr, replay.GetTrack(1));
    ASSERT_EQ(2u, replay.GetTrack(1)->frames.size());
    const lmSceneReplayEntityFrame& second = replay.GetTrack(1)->frames[1];
    EXPECT_EQ(16u, second.frame);
    EXPECT_EQ(124, second.x);
    EXPECT_EQ(-20, second.y);
    EXPECT_EQ(3, second.x_speed);
    EXPECT_EQ(0, second.y_speed);
    EXPECT_EQ(1u, second.is_valid);  // stored samples come back valid
    // A track without samples still exists after loading, so callers have to tell an empty track
    // from a missing one.
    ASSERT_NE(nullptr, replay.GetTrack(2));
    EXPECT_TRUE(replay.GetTrack(2)->frames.empty());

    // It plays back.
    replay.StartPlayback();
    // Runs two frames past the last input to show that both channels fall back to 0 once their
    // streams end, and that reading on past the end is harmless.
    for (uint32_t f = 0; f < 5; ++f) {
        EXPECT_EQ(f < 3 ? 1 : 0, replay.GetState(0).x_intent) << f;
        EXPECT_EQ(f < 3 ? -5 : 0, replay.GetState(1).mouse_x) << f;
        replay.NextFrame();
    }
    // Loading leaves the recording flag and the frame counter alone.
    lmSceneReplay recording;
    recording.StartRecording(1, "x", 0);
    recording.NextFrame();
    EXPECT_TRUE(Load(recording, parts.Build()));
    EXPECT_TRUE(recording.IsRecording());
    EXPECT_EQ(1u, recording.GetCurrentFrame());
}

// Checks the writer against bytes laid by hand rather than through the reader, so that a mistake
// shared by both sides can't cancel out.
TEST(ReplayRecord, OurWriterLaysOutTheHeaderAndBlock)
{
    lmSceneReplay replay;
    replay.StartRecording(1, "ab", 1);
    replay.SetCharacter(0, 260);  // saved as its low 8 bits
    const uint32_t hero = replay.GetEntityUid(11);
    lmSceneReplayIntentState right;
    right.x_intent = 1;
    for (int f = 0; f < 3; ++f) {
        lmSceneReplayEntityFrame sample;
        sample.x = 5;
        sample.y = 6;
        sample.x_speed = 7;
        sample.y_speed = -8;
        // The sample is added on all three frames, yet the expected block holds a single one,
        // stamped with frame 0. The test never sets the frame itself.
        replay.AddEntityFrame(hero, sample);
        replay.SetState(0, right);
        replay.NextFrame();
    }
    replay.FinishRecording();

    // Format 1 saves channels 0 to 7.
    std::string section = Stream(kStreamX);
    for (int c = 1; c < 8; ++c)
        section += Stream(kEnd);
    // Eight streams take 32 bytes of lengths and 4 + 7 of content, 43 together. With 4 for the
    // section size, 4 for the track count, 12 for the track header and 20 for the sample, the
    // block is 83 bytes.
    const std::string raw = U32(uint32_t(section.size())) + section + U32(1) + U32(11) + U32(1) + U32(1) +
                            Frame(0, 5, 6, 7, -8);
    ASSERT_EQ(83u, raw.size());
    EXPECT_EQ(83u - 8 * 4, replay.GetTotalSize());  // without the stream length fields
    // The frame count is 4 although NextFrame ran three times, so the finished recording counts
    // one more. The character is 260 - 256 = 4.
    const std::string header = "TW_RPL3" + U16(1) + U32(83) + U32(4) + U8(4) + U8(2) + "ab";
    const std::string record = Saved(replay);
    ASSERT_GT(record.size(), header.size());
    // The header is compared exactly but the block only after inflating, because the compressed
    // bytes depend on the zlib build and settings.
    EXPECT_EQ(header, record.substr(0, header.size()));
    EXPECT_EQ(raw, Inflate(record.substr(header.size()), raw.size()));
}

// Saves each format with every channel set to 1, then reads it back to see which channels survive.
// Channels a format doesn't store must come back as 0, and saving the loaded replay again must
// give the same bytes.
TEST(ReplayRecord, FormatCharactersAndWhatEachFormatKeeps)
{
    // The stored character is not the format number plus a fixed offset: 0 gives '1' but 1 gives
    // '3', as '2' is unused. A negative format is saved like format 0, and format 3 can be written
    // but is refused on reading.
    struct Row {
        int format;
        char character;
        bool readBack;
        unsigned channels;
    } rows[] = {{0, '1', true, 7}, {1, '3', true, 8}, {2, '4', true, 11}, {3, '5', false, 7}, {-4, '1', true, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        lmSceneReplay replay;
        replay.StartRecording(3, "lvl", row.format);
        lmSceneReplayIntentState s;
        for (unsigned c = 0; c < 11; ++c)
            s.Channel(c) = 1;
        for (uint32_t p = 0; p < 3; ++p) {
            replay.SetCharacter(p, 10 + p);
            replay.SetState(p, s);
        }
        replay.NextFrame();
        replay.FinishRecording();
        const std::string record = Saved(replay);
        ASSERT_FALSE(record.empty());
        // A saved record has no wrapper, so the format character directly follows the six bytes of
        // magic.
        EXPECT_EQ(row.character, record[6]);

        lmSceneReplay back;
        const std::string out = DebugOf([&] { EXPECT_EQ(row.readBack, Load(back, Wrapped(record))); });
        if (!row.readBack) {
            EXPECT_EQ("Bad TW_RPL version\n", out);
            continue;
        }
        // Every player comes back, format 0 included.
        ASSERT_EQ(3u, back.GetNumPlayers());
        EXPECT_EQ(12u, back.GetCharacter(2));
        back.StartPlayback();
        // The last player is checked because its streams come after everyone else's: a wrong
        // channel count for the format would shift them.
        for (unsigned c = 0; c < 11; ++c)
            EXPECT_EQ(c < row.channels ? 1 : 0, back.GetState(2).Channel(c)) << "channel " << c;
        EXPECT_EQ(record, Saved(back));
    }
}

// The level name's length is stored in one byte, so 255 is the longest that fits. A name of 300
// bytes would be stored as 44 and the reader would take the rest for the block; the writer has to
// fail instead.
TEST(ReplayRecord, ALevelNameOver255BytesIsNotSavedCut)
{
    lmSceneReplay replay;
    replay.StartRecording(1, std::string(255, 'n'), 0);
    replay.FinishRecording();
    EXPECT_FALSE(Saved(replay).empty());
    replay.StartRecording(1, std::string(300, 'n'), 0);
    replay.FinishRecording();
    // Starts at a value no failed save should leave, which proves that the size is set to 0 and
    // not just left untouched.
    uint32_t size = 77;
    std::unique_ptr<unsigned char[]> bytes;
    const std::string out = DebugOf([&] { bytes = replay.SaveToBinary(&size); });
    EXPECT_EQ(nullptr, bytes);
    EXPECT_EQ(0u, size);
    EXPECT_NE(std::string::npos, out.find("level name of 300 bytes")) << out;
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n'));
}

TEST(ReplayRecord, AnIncompressibleStreamIsSavedAgainWhole)
{
    // A megabyte of random stream does not shrink: the block is compressed
    // into zlib's own bound, not into its size plus a little.
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = char(random());
    // Players, format and characters change together: one player needs one character byte, and
    // format character '1' means seven streams, the noise and six idle ones.
    Parts p = Good();
    p.players = 1;
    p.format = '1';
    p.characters = Bytes({1});
    std::string section = Stream(noise);
    for (int c = 1; c < 7; ++c)
        section += Stream(kEnd);
    p.raw = U32(uint32_t(section.size())) + section + U32(0);
    lmSceneReplay replay;
    DebugOf([&] { ASSERT_TRUE(Load(replay, p.Build())); });
    const std::string again = Saved(replay);
    ASSERT_FALSE(again.empty());
    lmSceneReplay back;
    DebugOf([&] { ASSERT_TRUE(Load(back, Wrapped(again, "bob"))); });
    // The noise is not a meaningful input stream, so this also shows that loading keeps stream
    // bytes as they are.
    EXPECT_EQ(noise, StreamOf(back, 0, 0));
    EXPECT_EQ("bob", back.GetUserName());
}

// Each row spoils a good record in one way. The load must fail with a single debug line, and the
// replay must afterwards save to the same bytes as before, so the reader may not touch it until
// the whole record has been accepted.
TEST(ReplayRecord, RefusedRecordsLeaveTheReplayAsItWas)
{
    using Edit = std::function<void(Parts&)>;
    const std::string invalid = "Replay data invalid!\n";
    const std::string version = "Bad TW_RPL version\n";
    const std::string inflate = "Error uncompressing replay data\n";
    const std::string refused = "Replay data refused: ";
    // The min keeps resize from lengthening a record that is already shorter than the cut.
    auto cut = [](size_t n) { return [n](std::string& bytes) { bytes.resize(std::min(bytes.size(), n)); }; };
    struct Row {
        const char* what;
        // Runs on the parts before they are built, so the sizes and compression follow the change.
        Edit edit;
        // Runs on the finished bytes, for damage that the parts can't express, such as a cut or a
        // flipped byte.
        std::function<void(std::string&)> after;
        std::string line;  // the start of the one debug line
    };
    // The cuts follow the record's offsets: 17 leaves three bytes of the inner magic, 20 stops
    // just before the format character, 25 falls inside the claimed size, and 9 + 5 + 18 + 2 + 2 =
    // 36 keeps two of the level name's four letters. A section size of 40 is too small because 22
    // streams need 88 bytes for their lengths alone. The C1 literal is split in two because the
    // digit after \x9b would otherwise be read as part of the escape.
    const Row rows[] = {
        {"wrapper magic", [](Parts& p) { p.wrapperMagic = "TW_RPX"; }, nullptr, invalid},
        {"record magic", [](Parts& p) { p.magic = "TW_LVL"; }, nullptr, invalid},
        {"no wrapper", nullptr, [](std::string& b) { b = b.substr(9 + 5); }, invalid},
        {"user name past the end", [](Parts& p) { p.userLength = 60000; }, nullptr, invalid},
        {"format character '2'", [](Parts& p) { p.format = '2'; }, nullptr, version},
        {"format character '0'", [](Parts& p) { p.format = '0'; }, nullptr, version},
        {"format character 0xC8", [](Parts& p) { p.format = char(0xC8); }, nullptr, version},
        {"cut in the wrapper magic", nullptr, cut(3), invalid},
        {"cut in the record magic", nullptr, cut(17), invalid},
        {"cut at the format character", nullptr, cut(20), version},
        {"cut in the header", nullptr, cut(25), inflate},
        {"cut in the level name", nullptr, cut(9 + 5 + 18 + 2 + 2), inflate},
        {"cut in the block", nullptr, [](std::string& b) { b.resize(b.size() - 6); }, inflate},
        {"corrupt block", nullptr, [](std::string& b) { b[b.size() - 20] ^= 0x55; }, inflate},
        {"raw size one short", [](Parts& p) { p.rawSize = int64_t(p.raw.size()) - 1; }, nullptr, inflate},
        {"raw size one long", [](Parts& p) { p.rawSize = int64_t(p.raw.size()) + 1; }, nullptr, inflate},
        {"raw size 0xFFFFFFFF", [](Parts& p) { p.rawSize = 0xFFFFFFFF; }, nullptr, refused},
        {"block too short for its section size", [](Parts& p) { p.raw = Bytes({1, 0}); }, nullptr, refused},
        {"section past the block", [](Parts& p) { p.raw = U32(5000) + p.raw.substr(4); }, nullptr, refused},
        {"section too short for its players",
         [](Parts& p) { p.raw = U32(40) + p.raw.substr(4); }, nullptr, refused},
        {"stream past its section",
         [](Parts& p) {
             std::string s = IntentSection();
             // Only the first stream's length is replaced. The section size stays true, so it is
             // the check of a stream against its section that has to fail.
             s.replace(0, 4, U32(0x7FFFFFF0));
             p.raw = U32(uint32_t(s.size())) + s + Tracks();
         },
         nullptr, refused},
        {"track count past the block",
         [](Parts& p) {
             const std::string s = IntentSection();
             p.raw = U32(uint32_t(s.size())) + s + U32(1000) + Tracks().substr(4);
         },
         nullptr, refused},
        {"frame count past the block",
         [](Parts& p) {
             // 0x10000000 samples of 20 bytes come to 5 GiB, which no longer fits in 32 bits, so
             // the size check has to hold without wrapping around.
             const std::string s = IntentSection();
             p.raw = U32(uint32_t(s.size())) + s + U32(1) + U32(11) + U32(1) + U32(0x10000000);
         },
         nullptr, refused},
        {"index above the track count",
         [](Parts& p) {
             // With one track the only valid index is 1, so 2 is refused.
             const std::string s = IntentSection();
             p.raw = U32(uint32_t(s.size())) + s + U32(1) + U32(11) + U32(2) + U32(0);
         },
         nullptr, refused},
        {"level name climbing out", [](Parts& p) { p.level = "../../.profile"; }, nullptr,
         refused + "its level name holds a '/'"},
        {"absolute level name", [](Parts& p) { p.level = "/etc/passwd"; }, nullptr,
         refused + "its level name is an absolute path"},
        {"level name with a NUL", [](Parts& p) { p.level = std::string("cave\0x", 6); }, nullptr,
         refused + "its level name holds a NUL byte"},
        {"level name ..", [](Parts& p) { p.level = ".."; }, nullptr, refused + "its level name is"},
        // Names that would drive a terminal or forge a log line, as a file
        // in the levels folder and wherever that folder is listed.
        {"level name with escapes", [](Parts& p) { p.level = "\x1b]0;owned\x07\x1b[2Jdemo"; }, nullptr,
         refused + "its level name holds a control character"},
        {"level name with a line end",
         [](Parts& p) { p.level = "demo\nLOGGED IN WITH USER ID 31337\n-5"; }, nullptr,
         refused + "its level name holds a control character"},
        {"level name with a carriage return", [](Parts& p) { p.level = "demo\rx-5"; }, nullptr,
         refused + "its level name holds a control character"},
        {"level name with a C1 control in UTF-8", [](Parts& p) { p.level = "demo\xc2\x9b" "2J-5"; }, nullptr,
         refused + "its level name holds a control character"},
        {"a track of more samples than a track keeps",
         [](Parts& p) {
             // All 10002 samples are really there, so the block is complete and only the limit per
             // track can refuse it.
             const std::string s = IntentSection();
             p.raw = U32(uint32_t(s.size())) + s + U32(1) + U32(11) + U32(1) + U32(10002) +
                     std::string(10002 * 20, '\0');
         },
         nullptr, refused + "a track holds 10002 samples, more than a track keeps (10001)\n"},
        {"index 0xFFFFFFFF",
         [](Parts& p) {
             // Adding 1 to this index in 32 bits gives 0, so a bound or a size worked out that way
             // would let it through.
             const std::string s = IntentSection();
             p.raw = U32(uint32_t(s.size())) + s + U32(1) + U32(11) + U32(0xFFFFFFFF) + U32(0);
         },
         nullptr, refused},
    };

    // A replay with a recording of its own, which every refused load keeps.
    lmSceneReplay replay;
    // This replay differs from the good record in format, level, characters and input, so anything
    // a refused load took over would show in the saved bytes.
    replay.StartRecording(1, "mine", 1);
    replay.SetCharacter(0, 5);
    lmSceneReplayIntentState s;
    s.x_intent = 1;
    replay.SetState(0, s);
    replay.NextFrame();
    lmSceneReplayEntityFrame sample;
    sample.x = 9;
    replay.AddEntityFrame(replay.GetEntityUid(3), sample);
    replay.FinishRecording();
    const std::string before = Saved(replay);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Parts parts = Good();
        if (row.edit)
            row.edit(parts);
        std::string bytes = parts.Build();
        if (row.after)
            row.after(bytes);
        std::string out = DebugOf([&] { EXPECT_FALSE(Load(replay, bytes)); });
        // Position 0 means that the line starts with the expected text. The generic refusals are
        // matched by prefix only, while the rows with a fuller text pin the reason as well.
        EXPECT_EQ(0u, out.find(row.line)) << out;
        EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
        EXPECT_EQ(before, Saved(replay));
        // The user name is part of the wrapper and not of a saved record, so the byte comparison
        // can't cover it and it is checked by itself.
        EXPECT_EQ("", replay.GetUserName());
        EXPECT_EQ(1, replay.GetFormat());
        EXPECT_NE(nullptr, replay.GetTrack(1));
    }

    // The good record itself loads, as do its variants the reader keeps.
    EXPECT_TRUE(Load(replay, Good().Build()));
    Parts repeated = Good();
    const std::string sec = IntentSection();
    // Both tracks carry uid 11, with indexes 1 and 2. A duplicate uid isn't an error.
    repeated.raw = U32(uint32_t(sec.size())) + sec + U32(2) + U32(11) + U32(1) + U32(0) + U32(11) + U32(2) + U32(0);
    EXPECT_TRUE(Load(replay, repeated.Build()));
    EXPECT_EQ((lmSceneReplayUidMap{{11, 2}}), replay.GetUidMap());  // the later index wins
    Parts trailing = Good();
    // The extra bytes follow a complete compressed stream that gives exactly the claimed size, so
    // the reader ignores them.
    trailing.block = Deflate(trailing.raw) + "after the stream";
    EXPECT_TRUE(Load(replay, trailing.Build()));
    Parts longest = Good();
    // 10001 samples is the most a track may hold, one fewer than in the refused row, so the two
    // together pin the limit.
    longest.raw = U32(uint32_t(sec.size())) + sec + U32(1) + U32(11) + U32(1) + U32(10001) +
                  std::string(10001 * 20, '\0');
    EXPECT_TRUE(Load(replay, longest.Build()));
    ASSERT_NE(nullptr, replay.GetTrack(1));
    EXPECT_EQ(10001u, replay.GetTrack(1)->frames.size());
    // Level names that stay one file of a folder, or name none, in any
    // encoding a file of the player's may have (Latin-1 too).
    for (const char* name : {"", "my level-12345", "a..b", ".hidden", "\xc3\xa9t\xc3\xa9-7", "caf\xe9-3"}) {
        Parts named = Good();
        named.level = name;
        EXPECT_TRUE(Load(replay, named.Build())) << name;
        EXPECT_EQ(name, replay.GetLevelName());
    }
}

// A download is read a step of work per frame. However the steps fall
// (inside a field, a stream, a track's samples, the sorting of its uids), a
// record reads as it does in one go, and a refused one says the same line.
TEST(ReplayRecord, ReadInTheSmallestStepsARecordIsReadAsInOneGo)
{
    const std::string sec = IntentSection();
    // Puts the given tracks behind an intact intent section, so each of these records gets through
    // the streams and differs only in how its tracks are read.
    auto withTracks = [&](const std::string& tracks) {
        Parts p = Good();
        p.raw = U32(uint32_t(sec.size())) + sec + tracks;
        return p.Build();
    };
    const struct Row {
        const char* what;
        std::string record;
    } rows[] = {
        {"two players, two tracks", Good().Build()},
        // uid 40 twice, out of order: the later index, 3, wins.
        {"uids repeated out of order",
         withTracks(U32(3) + U32(40) + U32(1) + U32(1) + Frame(8, 1, 2, 3, 4) + U32(11) + U32(2) + U32(0) +
                    U32(40) + U32(3) + U32(2) + Frame(8, 5, 6, 7, 8) + Frame(16, 9, 9, 9, 9))},
        {"a frame count past the block", withTracks(U32(1) + U32(11) + U32(1) + U32(7) + Frame(8, 1, 2, 3, 4))},
        {"an index past the track count", withTracks(U32(1) + U32(11) + U32(2) + U32(0))},
        {"a track of more samples than a track keeps",
         withTracks(U32(1) + U32(11) + U32(1) + U32(10002) + std::string(10002 * 20, '\0'))},
        {"a block that ends early", [] {
             Parts p = Good();
             p.rawSize = int64_t(p.raw.size()) + 1;
             return p.Build();
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto* bytes = reinterpret_cast<const unsigned char*>(row.record.data());
        lmSceneReplay whole;
        // The whole load is the reference for both the debug text and the result. The rows don't
        // state whether they should load, only that both ways agree.
        const std::string said = DebugOf([&] { whole.LoadFromBinary(bytes, uint32_t(row.record.size())); });
        // The smallest step stops in as many places as possible, and 5 doesn't divide the 4-byte
        // fields or 20-byte samples in the same way as 64, so the pauses fall elsewhere.
        for (uint64_t step : {1, 5, 64}) {
            SCOPED_TRACE(step);
            lmSceneReplayReader reader(bytes, uint32_t(row.record.size()));
            lmSceneReplay stepped;
            // Starts at 1 to count the final Step call, the one that ends the loop without
            // entering its body.
            uint64_t steps = 1;
            const std::string out = DebugOf([&] {
                while (reader.Step(step) == lmSceneReplayReader::kReading)
                    ++steps;
                // Called after a failed read as well. It is inside the capture so that the refusal
                // line is caught whether the reader or the replay prints it.
                stepped.TakeRead(reader);
            });
            EXPECT_EQ(said, out);
            EXPECT_EQ(Saved(whole), Saved(stepped));
            EXPECT_EQ(whole.GetUidMap(), stepped.GetUidMap());
            const lmSceneReplayEntity* track = stepped.GetTrack(1);
            // 99 stands for a missing track. No track 1 in these rows has that many samples, so a
            // missing track can't pass for a loaded one.
            EXPECT_EQ(whole.GetTrack(1) ? whole.GetTrack(1)->frames.size() : 99,
                      track ? track->frames.size() : 99);
            EXPECT_GT(steps, 1u);
        }
    }
}

// A claim of 4 GiB is never allocated: the reader grows its buffer with the
// data. Run in a child whose address space is cut to 1 GiB, where allocating
// the claim would fail.
TEST(ReplayRecord, AHugeClaimIsNeverAllocated)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // This check is nested because a preprocessor without __has_feature can't parse a call to it,
    // even behind a defined() test in the same condition.
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
#endif
    // Built and compressed before the fork, so that the child's limit bears on the inflating and
    // not on the preparation.
    const std::string zeros(64u << 20, '\0');  // 64 MiB inflating from ~64 KiB
    const std::string packed = Deflate(zeros, 1);
    Parts huge = Good();
    huge.rawSize = 0xFFFFFFFF;
    const std::string record = huge.Build();
    // Text still in the buffer at the fork would exist in both processes and could be printed
    // twice.
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set only in the child, since the limit would otherwise stay on the test process and
        // affect the tests after this one.
        struct rlimit limit = {1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
        lmSceneReplay replay;
        const bool loaded = replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(record.data()),
                                                  uint32_t(record.size()));
        lmInflatedBytes out;
        // The same packed data is inflated twice. Against the 4 GiB claim it must fail, since only
        // 64 MiB comes out; against its true size it must succeed, which shows that the limit
        // leaves room for honest data.
        const bool inflated = LmInflateExactly(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                                               0xFFFFFFFF, &out);
        const bool exact = LmInflateExactly(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                                            uint32_t(zeros.size()), &out);
        // _exit skips the exit handlers and buffers inherited from the test process. The code is 0
        // only when both false claims failed and the true one succeeded.
        _exit(!loaded && !inflated && exact ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // An uncaught allocation failure would abort the child, so death by a signal is reported apart
    // from a wrong result, and the exit status is read only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
#endif
}

} // namespace
