// The reply parsers of a request: score lists, the backend login, replay
// downloads and the site's login and registration replies.
#include "online/lmHttpRequest.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "core/lmBinaryObject.h"
#include "online/LmReplyText.h"
#include "online/lmHttp.h"
#include "online/lmOnlineSettings.h"

#include <cstring>

namespace {

constexpr uint32_t kScoreHeaderBytes = 31;  // magic, status, version, 4 counts, 3 u32
// uid 4, name length 2, rank 4, user 4, replay 4, character 2, two scores of 1 and time 4 make 26.
constexpr uint32_t kRecordFixedBytes = 26;  // a record without its name
constexpr uint32_t kMaxNameBytes = 32;
// Magic 6, status 1, version 4, user id 4 and ticket 16 make 31.
constexpr uint32_t kLoginReplyBytes = 31;

// Reads a little-endian field of bits into a zeroed value; false past the end.
template <typename T>
bool Read(lmBinaryObject& in, T* value, unsigned int bits = sizeof(T) * 8)
{
    // Read into a zeroed local first, so a failed read leaves the caller's default and a narrow
    // field has clear upper bits.
    T v = 0;
    if (!in.ReadBits(&v, bits))
        return false;
    *value = v;
    return true;
}

bool ReadMagic(lmBinaryObject& in, const char* magic)
{
    // The read's result is not checked: a reply under 6 bytes leaves zeros here, which match no
    // magic.
    char bytes[6] = {0, 0, 0, 0, 0, 0};
    in.ReadBits(bytes, 48);
    return std::memcmp(bytes, magic, 6) == 0;
}

std::string ReplyText(const std::vector<unsigned char>& reply)
{
    return LmReplyText(reply.data(), reply.size());
}

} // namespace

std::string LmReplyText(const void* bytes, size_t size)
{
    const char* in = static_cast<const char*>(bytes);
    size_t n = 0;
    while (n < size && in[n] != 0 && n < 512)
        ++n;
    return LmPrintable(std::string(in, n));
}

// Checks the header, then walks the records once, noting only where each begins; GetScoreAt
// decodes them on demand. Returns 1 when every announced record fits in the reply, otherwise 0.
uint32_t lmHttpRequest::ParseScoreList()
{
    countSS = countSSUser = countSpeed = countSpeedUser = rankSS = rankSpeed = 0;
    // The bytes of a transfer that failed are no reply, whatever they hold;
    // the error string says why.
    const std::string fault = ReplyFault();
    if (!fault.empty()) {
        lmDbg << "Score list refused: " << fault << "\n";
        return 0;
    }
    if (response.empty()) {
        message = "Error loading score list.";
        return 0;
    }
    lmBinaryObject in(response.data(), uint32_t(response.size()));
    if (!ReadMagic(in, "TW_GSC")) {
        message = "Invalid score data.";
        lmDbg << ReplyText(response) << "\n";
        return 0;
    }
    uint8_t status = 0;
    Read(in, &status);
    if (status != '1') {
        message = "Database error retrieving scores.";
        lmDbg << ReplyText(response) << "\n";
        return 0;
    }
    uint32_t version = 0;
    Read(in, &version);
    if (version != 2) {
        lmDbg << "Version doesn't match server." << version << "\n";
        return 0;
    }
    // Checked before the counts, ranks and total are read, which is why those reads ignore their
    // results.
    if (response.size() < kScoreHeaderBytes) {
        lmDbg << "Error parsing scores: the reply is shorter than its header.\n";
        return 0;
    }
    uint16_t counts[4] = {0, 0, 0, 0};
    for (uint16_t& c : counts)
        Read(in, &c);
    countSS = counts[0];
    countSSUser = counts[1];
    countSpeed = counts[2];
    countSpeedUser = counts[3];
    Read(in, &rankSS);
    Read(in, &rankSpeed);
    Read(in, &countTotal);

    // Four 16-bit counts add up to at most 262140, which bounds the table allocated from the
    // reply's own numbers.
    const uint32_t records = countSS + countSSUser + countSpeed + countSpeedUser;
    recordOffsets.resize(records);
    const uint64_t end = uint64_t(response.size()) * 8;
    for (uint32_t r = 0; r < records; ++r) {
        // Offsets are in bits. The first record starts at 31 * 8 = 248; with a 5-byte name the
        // next one starts at 248 + (26 + 5) * 8 = 496.
        const uint32_t offset = in.GetIndex();
        recordOffsets[r] = offset;
        uint32_t uid = 0;
        uint16_t nameLength = 0;
        const bool head = Read(in, &uid) && Read(in, &nameLength);
        if (head && nameLength > kMaxNameBytes) {
            // The offsets read so far stay; none is left that was never read.
            recordOffsets.resize(r + 1);
            lmDbg << "Error parsing scores.\n";
            return 0;
        }
        const uint64_t next = uint64_t(offset) + uint64_t(kRecordFixedBytes + nameLength) * 8;
        if (!head || next > end) {
            // The record that is cut short is dropped, while the complete ones before it stay
            // readable. The counts keep the header's values, so GetScoreAt checks against the
            // table instead.
            recordOffsets.resize(r);
            lmDbg << "Error parsing scores: the reply is shorter than its counts.\n";
            return 0;
        }
        in.SetIndex(uint32_t(next));
    }
    return 1;
}

// Decodes one record from the reply, which must still be the one the offsets were taken from. An
// index outside the table gives a default record.
lmHttpResultScore lmHttpRequest::GetScoreAt(uint32_t index) const
{
    lmHttpResultScore record;
    if (response.empty() || index >= recordOffsets.size() ||
        uint64_t(recordOffsets[index]) >= uint64_t(response.size()) * 8)
        return record;
    // Records start on byte boundaries: the fields are read in place, and a
    // field that runs past the reply's end stays 0, as a bit-stream read would
    // leave it.
    const unsigned char* bytes = response.data();
    const size_t size = response.size();
    size_t at = recordOffsets[index] / 8;
    auto field = [&](unsigned int width) {
        uint32_t v = 0;
        if (at + width <= size)
            for (unsigned int i = 0; i < width; ++i)
                v |= uint32_t(bytes[at + i]) << (8 * i);
        // Advances even when the field did not fit, so every later field also lies past the end
        // and reads as 0.
        at += width;
        return v;
    };
    record.score_uid = field(4);
    const uint32_t nameLength = field(2);
    if (nameLength > kMaxNameBytes) {
        lmDbg << "ERROR PARSING SCORE USER NAME!\n";
        return record;
    }
    if (at + nameLength <= size) {
        const char* name = reinterpret_cast<const char*>(bytes + at);
        // A name padded with NULs ends at the first one, but the position still moves by the full
        // stored length.
        record.user_name.assign(name, strnlen(name, nameLength));
    }
    at += nameLength;
    record.rank = field(4);
    record.user_uid = field(4);
    record.replay_uid = field(4);
    record.character_id = field(2);
    record.score2 = uint8_t(field(1));
    record.score1 = uint8_t(field(1));
    record.time = field(4);
    return record;
}

lmHttpResultScore lmHttpRequest::GetScoreAtSS(uint32_t i) const
{
    return GetScoreAt(i);
}

lmHttpResultScore lmHttpRequest::GetScoreAtSSUser(uint32_t i) const
{
    return GetScoreAt(countSS + i);
}

lmHttpResultScore lmHttpRequest::GetScoreAtSpeed(uint32_t i) const
{
    return GetScoreAt(countSS + countSSUser + i);
}

// The four lists lie back to back in one table, so each accessor adds the counts of the lists
// before its own. With counts 10, 1, 10 and 1, entry 0 here is record 21. Keep i below the list's
// own count, or it lands in the next list.
lmHttpResultScore lmHttpRequest::GetScoreAtSpeedUser(uint32_t i) const
{
    return GetScoreAt(countSS + countSSUser + countSpeed + i);
}

// The user id and the session change only after every check has passed, so a refused reply leaves
// an earlier login in place.
uint32_t lmHttpRequest::ParseLogin()
{
    const std::string fault = ReplyFault();
    if (!fault.empty()) {
        lmDbg << "Login reply refused: " << fault << "\n";
        return 0;
    }
    if (response.empty())
        return 0;
    lmBinaryObject in(response.data(), uint32_t(response.size()));
    if (!ReadMagic(in, "TW_LGN")) {
        lmDbg << "Invalid login data!\n" << ReplyText(response) << "\n";
        return 0;
    }
    uint8_t status = 0;
    Read(in, &status);
    if (status != '1') {
        lmDbg << "Error logging user in!\n" << ReplyText(response) << "\n";
        return 0;
    }
    uint32_t version = 0;
    Read(in, &version);
    if (version != 1) {
        lmDbg << "Login data version does not match!\n" << version << "\n";
        return 0;
    }
    if (response.size() < kLoginReplyBytes) {
        // A cut reply would make a ticket of zeros: keep the session as it is.
        lmDbg << "Login data is cut short (" << response.size() << " bytes)!\n";
        return 0;
    }
    userUid = 0;
    Read(in, &userUid);
    char ticket[16] = {};
    in.ReadBits(ticket, 128);
    // The length is given explicitly because the scrambled ticket may contain NUL bytes.
    lmHttp::SetSessionAuth(lmHttp::DecryptString(std::string(ticket, 16), LmOnlineSettings().ticketKey));
    return 1;
}

// On success the replay is the whole reply, magic and kind byte included. It points into the
// response buffer without a copy, so it is valid only while that buffer is unchanged.
uint32_t lmHttpRequest::ParseReplay()
{
    replayData = nullptr;
    replaySize = 0;
    const std::string fault = ReplyFault();
    if (!fault.empty()) {
        lmDbg << "Replay reply refused: " << fault << "\n";
        return 0;
    }
    if (response.empty()) {
        lmDbg << "Replay data size = 0\n";
        return 0;
    }
    lmBinaryObject in(response.data(), uint32_t(response.size()));
    if (!ReadMagic(in, "TW_RPL")) {
        lmDbg << "Invalid replay data!\n" << ReplyText(response) << "\n";
        return 0;
    }
    uint8_t kind = 0;
    Read(in, &kind);
    // Success is '2' here, unlike the '1' of the score and login replies.
    if (kind != '2') {
        lmDbg << "Error retrieving replay!\n" << ReplyText(response) << "\n";
        return 0;
    }
    replayData = response.data();
    replaySize = uint32_t(response.size());
    lmDbg << "Replay parsed successfully\n";
    return 1;
}

// Returns 0 for success and a non-zero code for a refusal, the reverse of the other parsers. The
// connection error is set first, so it remains the message wherever the reply supplies none.
uint32_t lmHttpRequest::ParseVaultReply()
{
    message = "Error connecting to server.";
    const std::string fault = ReplyFault();
    if (!fault.empty()) {
        lmDbg << "Site reply refused: " << fault << "\n";
        return 1;
    }
    if (response.empty())
        return 1;
    if (response[0] == '0') {
        message = "Success!";
        return 0;
    }
    if (response.size() >= 2 && response[1] == '_') {
        if (response.size() > 2)
            message.assign(response.begin() + 2, response.end());
        // The code is the first character's distance from '0': "3_Name taken" returns 3 with the
        // message "Name taken". A character below '0' gives a negative number, which wraps to a
        // large unsigned one.
        return uint32_t(int32_t(static_cast<signed char>(response[0] - '0')));
    }
    return 1;
}
