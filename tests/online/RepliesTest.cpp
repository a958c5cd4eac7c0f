// The reply parsers, fed with replies built here byte by byte from the
// formats' tables: score lists, backend logins, replay downloads and the
// site's replies; and the score verification value.
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"
#include "online/lmOnlineSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds server replies in memory, hands them to an lmHttpRequest with SetResultString, and checks
// what its parsers return, store and print. Records and headers are written field by field through
// one little-endian writer, and the same Record values then serve as the expected results. Failure
// cases mostly reuse a request that has already parsed a good reply, which shows what a failed
// parse clears and what it keeps. The session value is static in lmHttp and so is shared by the
// tests; those that set it empty it again at the end. The verification tests work the other way
// round, decrypting what a request would post.
struct Record {
    uint32_t uid;
    std::string name;
    uint32_t rank, userUid, replayUid;
    uint16_t character;
    uint8_t score2, score1;
    uint32_t time;
};

// Appends the low bytes of value, lowest first: 0x1234 in two bytes becomes 0x34, 0x12. Bits above
// the given width are dropped.
void Put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// One record as it stands in a score list. The name has a two-byte length before it and no
// terminator, so all fields after it move with its length; score2 comes before score1. The record
// of "alice" takes 31 bytes: 26 of fixed fields and 5 of name.
std::string RecordBytes(const Record& r)
{
    std::string out;
    Put(out, r.uid, 4);
    Put(out, r.name.size(), 2);
    out += r.name;
    Put(out, r.rank, 4);
    Put(out, r.userUid, 4);
    Put(out, r.replayUid, 4);
    Put(out, r.character, 2);
    Put(out, r.score2, 1);
    Put(out, r.score1, 1);
    Put(out, r.time, 4);
    return out;
}

// The counts of all the lists stand together in the header, before any record, so a parser knows
// how many records to expect. With four lists the header is 6 + 1 + 4 + 8 + 12 = 31 bytes. Status
// and version can be set wrong for the failure cases.
std::string ScoreReply(const std::vector<std::vector<Record>>& lists, uint32_t rankSS, uint32_t rankSpeed,
                       uint32_t total, char status = '1', uint32_t version = 2)
{
    std::string out = "TW_GSC";
    out += status;
    Put(out, version, 4);
    for (const auto& list : lists)
        Put(out, list.size(), 2);
    Put(out, rankSS, 4);
    Put(out, rankSpeed, 4);
    Put(out, total, 4);
    for (const auto& list : lists)
        for (const Record& r : list)
            out += RecordBytes(r);
    return out;
}

// The lists in reply order: SS, SS of the user, speed, speed of the user. The values aim at edges:
// a name of 32 bytes, a name with a NUL inside (its length of 10 is given, or the literal would
// stop at the NUL), and character ids that fill both bytes. No two records share a uid, so one
// read from the wrong place shows.
const std::vector<std::vector<Record>>& Lists()
{
    static const std::vector<std::vector<Record>> lists = {
        {{501, "alice", 1, 1002, 9001, 3, 80, 90, 61000}, {502, "bob", 2, 1003, 9002, 0x1234, 70, 85, 62000}},
        {{503, "guest", 4, 1001, 9003, 2, 60, 50, 70000}},
        {{504, std::string(32, 'n'), 1, 1004, 9004, 1, 99, 98, 30000},
         {505, std::string("nul\0hidden", 10), 2, 1005, 9005, 0xFFFF, 55, 44, 31000}},
        {{506, "guest", 9, 1001, 9006, 2, 10, 20, 45000}},
    };
    return lists;
}

// The name is expected only up to its first NUL. Without one, find returns npos and substr keeps
// the whole name.
void ExpectRecord(const Record& want, const lmHttpResultScore& got)
{
    const std::string name = want.name.substr(0, want.name.find('\0'));
    EXPECT_EQ(name, got.user_name);
    EXPECT_EQ(want.uid, got.score_uid);
    EXPECT_EQ(want.rank, got.rank);
    EXPECT_EQ(want.userUid, got.user_uid);
    EXPECT_EQ(want.replayUid, got.replay_uid);
    EXPECT_EQ(want.character, got.character_id);
    EXPECT_EQ(want.score1, got.score1);
    EXPECT_EQ(want.score2, got.score2);
    EXPECT_EQ(want.time, got.time);
}

// True when each field has its zero or empty value, which is what the getters give for an index
// with no record.
bool IsEmpty(const lmHttpResultScore& r)
{
    return r.user_name.empty() && !r.rank && !r.user_uid && !r.replay_uid && !r.time && !r.score1 && !r.score2 &&
           !r.score_uid && !r.character_id;
}

// Runs f and returns what it wrote on the debug stream.
template <class F>
std::string DebugOf(F f)
{
    // Only one capture of stdout can be open at a time, so f must not start another.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Reads one good reply through all four getters. The two ranks and the total differ from each
// other, so a mix-up between those header fields would be seen.
TEST(ScoreReplies, ReadsEveryRecordOfEveryList)
{
    lmHttpRequest request(nullptr);
    request.SetResultString(ScoreReply(Lists(), 4, 9, 77));
    ASSERT_EQ(1u, request.ParseScoreList());
    EXPECT_EQ(2u, request.GetScoreCountSS());
    EXPECT_EQ(1u, request.GetScoreCountSSUser());
    EXPECT_EQ(2u, request.GetScoreCountSpeed());
    EXPECT_EQ(1u, request.GetScoreCountSpeedUser());
    EXPECT_EQ(77u, request.GetScoreCountTotal());
    EXPECT_EQ(4u, request.GetRankSS());
    EXPECT_EQ(9u, request.GetRankSpeed());
    ExpectRecord(Lists()[0][0], request.GetScoreAtSS(0));
    ExpectRecord(Lists()[0][1], request.GetScoreAtSS(1));
    ExpectRecord(Lists()[1][0], request.GetScoreAtSSUser(0));
    // A 32-byte name is whole; a NUL cuts the name, not the fields after it.
    ExpectRecord(Lists()[2][0], request.GetScoreAtSpeed(0));
    ExpectRecord(Lists()[2][1], request.GetScoreAtSpeed(1));
    EXPECT_EQ("nul", request.GetScoreAtSpeed(1).user_name);
    ExpectRecord(Lists()[3][0], request.GetScoreAtSpeedUser(0));
    // Indices run across the lists; past the last record is empty.
    ExpectRecord(Lists()[1][0], request.GetScoreAtSS(2));
    // The speed list has two records, so index 2 is the first record of the list after it.
    ExpectRecord(Lists()[3][0], request.GetScoreAtSpeed(2));
    EXPECT_TRUE(IsEmpty(request.GetScoreAtSpeedUser(1)));
    EXPECT_TRUE(IsEmpty(request.GetScoreAtSS(0xFFFFFFFFu)));
}

// A reply of nothing but its 31-byte header is a success: the total is still read, and index 0 has
// no record to give.
TEST(ScoreReplies, EmptyListsParseAndReadAsEmptyRecords)
{
    lmHttpRequest request(nullptr);
    request.SetResultString(ScoreReply({{}, {}, {}, {}}, 0, 0, 5));
    ASSERT_EQ(1u, request.ParseScoreList());
    EXPECT_EQ(5u, request.GetScoreCountTotal());
    EXPECT_TRUE(IsEmpty(request.GetScoreAtSS(0)));
    EXPECT_TRUE(IsEmpty(request.GetScoreAtSpeedUser(0)));
}

// Each case first parses a good reply and then a bad one with the same request, so the counts and
// ranks start out nonzero and a reset can be told from fields that were never set.
TEST(ScoreReplies, FailuresResetTheCountsKeepTheTotalAndSayWhy)
{
    const std::string good = ScoreReply(Lists(), 4, 9, 77);
    std::vector<std::vector<Record>> long33 = Lists();
    // One byte more than the 32 that the good lists show to be accepted, placed in the second list
    // so that the records of the first come before it.
    long33[1][0].name = std::string(33, 'x');
    // Removes the last three bytes of the final record's time; the header and all other records
    // stay whole.
    const std::string cut = good.substr(0, good.size() - 3);
    // An empty debug text matches any output, since find of an empty string succeeds at 0. The
    // header is cut to 30 bytes, one short of the full 31.
    struct Case {
        const char* what;
        std::string reply;
        const char* message;  // after the parse ("" when left as it was)
        const char* debug;
    } cases[] = {
        {"empty", "", "Error loading score list.", ""},
        {"wrong magic", "TW_GSX1", "Invalid score data.", "TW_GSX1\n"},
        {"status", ScoreReply(Lists(), 4, 9, 77, '0'), "Database error retrieving scores.", "TW_GSC0"},
        {"version", ScoreReply(Lists(), 4, 9, 77, '1', 3), "", "Version doesn't match server.3\n"},
        {"header cut", good.substr(0, 30), "", "shorter than its header"},
        {"name of 33 bytes", ScoreReply(long33, 4, 9, 77), "", "Error parsing scores.\n"},
        {"records cut", cut, "", "shorter than its counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lmHttpRequest request(nullptr);
        request.SetResultString(good);
        ASSERT_EQ(1u, request.ParseScoreList());
        request.SetResultString(c.reply);
        // Starts at 1 so that the 0 expected below must come from the parse.
        uint32_t result = 1;
        const std::string debug = DebugOf([&] { result = request.ParseScoreList(); });
        EXPECT_EQ(0u, result);
        EXPECT_EQ(c.message, request.GetErrorString());
        EXPECT_NE(std::string::npos, debug.find(c.debug)) << debug;
        // Until a header is read the six fields are 0 and the total stays.
        const bool headerRead = std::string(c.what) == "name of 33 bytes" || std::string(c.what) == "records cut";
        // Once the header is read, its counts and ranks stand even though the records fail: 2 and
        // 4 here, as in the good reply.
        EXPECT_EQ(headerRead ? 2u : 0u, request.GetScoreCountSS());
        EXPECT_EQ(headerRead ? 4u : 0u, request.GetRankSS());
        EXPECT_EQ(77u, request.GetScoreCountTotal());
        if (headerRead) {
            // Records read before the fault stay readable.
            ExpectRecord(Lists()[0][0], request.GetScoreAtSS(0));
            // The good parse had filled this record. Finding it empty shows that old records are
            // dropped and that the parse stopped before the last one.
            EXPECT_TRUE(IsEmpty(request.GetScoreAtSpeedUser(0)));
        }
    }
}

// A header of 6 + 1 + 4 + 4 = 15 bytes, then the encrypted session with no length before it.
std::string LoginReply(char status, uint32_t version, uint32_t uid, const std::string& ticket)
{
    std::string out = "TW_LGN";
    out += status;
    Put(out, version, 4);
    Put(out, uid, 4);
    return out + ticket;
}

// One request serves all the cases, so the user id and session set by the first login must outlast
// each failure. The failing replies that carry a user id give 7, which would show if it were
// stored too early.
TEST(LoginReplies, ASuccessSetsTheUserAndSessionAndAFailureKeepsThem)
{
    const std::string session = "SessionValue0001";
    // Encrypted with the key from the settings, as ParseLogin must undo it to arrive at the same
    // session text.
    const std::string ticket = lmHttp::EncryptString(session, LmOnlineSettings().ticketKey);
    lmHttp::SetSessionAuth("");
    lmHttpRequest request(nullptr);
    request.SetResultString(LoginReply('1', 1, 4242, ticket));
    ASSERT_EQ(1u, request.ParseLogin());
    EXPECT_EQ(4242u, request.GetUserUid());
    EXPECT_EQ(session, lmHttp::GetSessionAuth());

    struct Case {
        // The last case has 15 bytes of header and 15 of ticket, 30 in all, one under the least
        // that is accepted.
        const char* what;
        std::string reply;
        const char* debug;
    } cases[] = {
        {"empty", "", ""},
        {"wrong magic", "TW_LGX1", "Invalid login data!\nTW_LGX1"},
        {"status", LoginReply('0', 1, 7, ticket), "Error logging user in!\nTW_LGN0"},
        {"version", LoginReply('1', 2, 7, ticket), "Login data version does not match!\n2\n"},
        {"under 31 bytes", LoginReply('1', 1, 7, ticket.substr(0, 15)), "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        request.SetResultString(c.reply);
        uint32_t result = 1;
        const std::string debug = DebugOf([&] { result = request.ParseLogin(); });
        EXPECT_EQ(0u, result);
        EXPECT_EQ(4242u, request.GetUserUid());
        EXPECT_EQ(session, lmHttp::GetSessionAuth());
        // Stricter than the score cases: an empty text here means that nothing may be printed.
        if (*c.debug)
            EXPECT_NE(std::string::npos, debug.find(c.debug)) << debug;
        else
            EXPECT_EQ("", debug);
    }
    lmHttp::SetSessionAuth("");
}

// The seventh character decides: '2' marks a replay, while '1' in that place is an error whose
// text is printed.
TEST(ReplayReplies, OnlyTheServersWrapperIsAReplay)
{
    lmHttpRequest request(nullptr);
    // The length 9 is given because the literal ends in a NUL. The two bytes 5, 0 are the length
    // of "alice". The name must stay a literal of its own: written directly after \x00, its 'a'
    // would be taken as a hex digit.
    const std::string reply = std::string("TW_RPL2\x05\x00", 9) + "alice" + "TW_RPL1...";
    request.SetResultString(reply);
    ASSERT_EQ(1u, request.ParseReplay());
    // The replay is the reply itself, at the same address and with its wrapper and name still in
    // front, so the pointer depends on the request's result data.
    EXPECT_EQ(request.GetResultData(), request.GetReplayData());
    EXPECT_EQ(reply.size(), request.GetReplaySize());

    struct Case {
        std::string reply;
        const char* debug;
    } cases[] = {
        {"", "Replay data size = 0\n"},
        {"T", "Invalid replay data!\n"},
        {"TW_RPL1 no such replay", "Error retrieving replay!\nTW_RPL1 no such replay"},
    };
    // The same request as above, so each failure must also withdraw the pointer and size left by
    // the success.
    for (const Case& c : cases) {
        request.SetResultString(c.reply);
        uint32_t result = 1;
        const std::string debug = DebugOf([&] { result = request.ParseReplay(); });
        EXPECT_EQ(0u, result) << c.reply;
        EXPECT_EQ(nullptr, request.GetReplayData());
        EXPECT_EQ(0u, request.GetReplaySize());
        EXPECT_NE(std::string::npos, debug.find(c.debug)) << debug;
    }
}

// The result is the first character less '0', with no check that it is a digit: 'A' gives 65 - 48
// = 17 and a space gives 32 - 48 = -16, seen as unsigned. A code other than 0 needs '_' after it,
// or the result is 1 with the connection message. "2_" keeps its code but, having no text, gets
// that message too.
TEST(SiteReplies, CodesAndMessages)
{
    struct Case {
        std::string reply;
        uint32_t result;
        const char* message;
    } cases[] = {
        {"", 1, "Error connecting to server."},
        {"0", 0, "Success!"},
        {"0_anything at all", 0, "Success!"},
        {"2_Wrong password.", 2, "Wrong password."},
        {"2_", 2, "Error connecting to server."},
        {"x", 1, "Error connecting to server."},
        {"22", 1, "Error connecting to server."},
        {"A_upper", 17, "upper"},
        {" _below zero", uint32_t(-16), "below zero"},
    };
    for (const Case& c : cases) {
        lmHttpRequest request(nullptr);
        request.SetResultString(c.reply);
        EXPECT_EQ(c.result, request.ParseVaultLogin()) << c.reply;
        EXPECT_EQ(c.message, request.GetErrorString()) << c.reply;
        EXPECT_EQ(c.result, request.ParseVaultRegister()) << c.reply;
    }
}

// A newline at the very end adds no line, so "a\n" gives one line and "a\n\n" gives two. A last
// line that is empty is therefore lost unless another newline follows it.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Exactly eight lower-case hex digits.
bool IsHexFiller(const std::string& s)
{
    return s.size() == 8 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string PostedText(const lmHttpRequest& request, const std::string& name)
{
    const auto& vars = request.GetPostVars();
    const auto it = vars.find(name);
    if (it == vars.end() || !it->second.data)
        return "<none>";
    return std::string(reinterpret_cast<const char*>(it->second.data), it->second.size);
}

// The six values are posted in the order in which they must appear in the decrypted text.
TEST(ScoreVerification, UnscramblesIntoTwelveLinesKeyedBySessionAndLevelHash)
{
    const lmOnlineSettings settings = LmOnlineSettings();
    const std::string session = "AliceSession0002";
    const std::string hash = "00c0ffee12345678";
    lmHttp::SetSessionAuth(session);
    lmHttpRequest request(nullptr);
    const char* names[] = {"user", "character", "level", "score1", "score2", "time"};
    const char* values[] = {"alice", "2", "demo level", "90", "80", "61000"};
    for (int i = 0; i < 6; ++i)
        request.AddPostVar(names[i], values[i]);
    request.AddScoreVerification(hash);
    const std::string v0 = PostedText(request, "v0");
    EXPECT_EQ(session, PostedText(request, "v1"));
    // The layers come off in the reverse of the order they were put on: the level hash first, then
    // the session, then the key from the settings. Encryption keeps the length, as the next check
    // shows.
    const std::string plain = lmHttp::DecryptString(
        lmHttp::DecryptString(lmHttp::DecryptString(v0, hash), session), settings.verificationKey);
    EXPECT_EQ(plain.size(), v0.size());
    const std::vector<std::string> lines = Lines(plain);
    ASSERT_EQ(12u, lines.size()) << plain;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(IsHexFiller(lines[2 * i])) << lines[2 * i];
        EXPECT_EQ(values[i], lines[2 * i + 1]);
    }
    // Fresh fillers every call; the session stays.
    request.AddScoreVerification(hash);
    EXPECT_NE(v0, PostedText(request, "v0"));
    EXPECT_EQ(session, PostedText(request, "v1"));
    lmHttp::SetSessionAuth("");
}

// Only "user" is posted, so the other five values are missing. The second half repeats the call
// without a session.
TEST(ScoreVerification, AMissingValueIsAnEmptyLineAndNoLoginPostsEmptyValues)
{
    lmHttp::SetSessionAuth("S");
    lmHttpRequest request(nullptr);
    request.AddPostVar("user", "bob");
    request.AddScoreVerification("h");
    const std::string plain = lmHttp::DecryptString(lmHttp::DecryptString(lmHttp::DecryptString(
                                                        PostedText(request, "v0"), "h"), "S"),
                                                    LmOnlineSettings().verificationKey);
    // The last value, "time", is empty and no newline follows it, so Lines would give 11. The
    // added newline brings the twelfth line back.
    const std::vector<std::string> lines = Lines(plain + "\n");
    ASSERT_EQ(12u, lines.size());
    EXPECT_EQ("bob", lines[1]);
    EXPECT_EQ("", lines[5]);
    // The look-up leaves "level" without data: it is not posted.
    ASSERT_EQ(1u, request.GetPostVars().count("level"));
    EXPECT_EQ(nullptr, request.GetPostVars().at("level").data);

    lmHttp::SetSessionAuth("");
    const std::string debug = DebugOf([&] { request.AddScoreVerification("h"); });
    EXPECT_EQ("", PostedText(request, "v0"));
    EXPECT_EQ("", PostedText(request, "v1"));
    EXPECT_NE(std::string::npos, debug.find("no backend login yet")) << debug;
}

} // namespace
