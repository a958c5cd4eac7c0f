/*
 * Turns the text of a settings file into a settings struct and holds the one copy in force for the
 * whole process. The loader changes only the struct its caller passes in: each "key = value" line
 * goes through Apply, and nothing takes effect until LmSetOnlineSettings receives the result. One
 * mutex guards that copy and the backend address. The address is built from the host in force when
 * an index is chosen, so the settings must be set first; a later change of host does not alter it.
 */
#include "online/lmOnlineSettings.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace {

std::mutex s_lock;
lmOnlineSettings s_settings;
// Mirrors s_settings.pumpByteBudget so that it can be read without the lock. Both start from the
// same defaults, so they agree before the first LmSetOnlineSettings.
std::atomic<uint32_t> s_pumpByteBudget{lmOnlineSettings().pumpByteBudget};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// On failure the output holds the part decoded so far, so callers pass a temporary. "\x41" gives 4
// * 16 + 1 = 65, the letter 'A'.
bool Unescape(const std::string& in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            *out += in[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has none
        // and is refused.
        if (++i >= in.size())
            return false;
        if (in[i] == 'n') {
            *out += '\n';
        } else if (in[i] == '\\') {
            *out += '\\';
        } else if (in[i] == 'x' && i + 2 < in.size() && HexDigit(in[i + 1]) >= 0 && HexDigit(in[i + 2]) >= 0) {
            *out += char(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Stripping '\r' as well lets a file with CRLF line ends read like one with plain newlines.
std::string Trim(const std::string& text)
{
    const size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    const size_t e = text.find_last_not_of(" \t\r");
    return text.substr(b, e - b + 1);
}

bool IsHttpHost(const std::string& host)
{
    const bool http = host.compare(0, 7, "http://") == 0 && host.size() > 7;
    const bool https = host.compare(0, 8, "https://") == 0 && host.size() > 8;
    if (!http && !https)
        return false;
    // Refuses blanks, control characters and DEL. The unsigned type keeps bytes above 0x7f from
    // comparing as negative numbers, so they pass.
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7f)
            return false;
    // Paths that start with '/' are appended directly, so a host ending in '/' would give a double
    // slash.
    return host.back() != '/';
}

bool ParseNumber(const std::string& text, long low, long high, long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // A non-zero character at the end pointer means trailing text, so "10s" fails instead of being
    // read as 10.
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// Applies one setting; false when the key is unknown or the value unfit.
bool Apply(const std::string& key, const std::string& value, lmOnlineSettings* s)
{
    std::string* text = nullptr;
    if (key == "site_host" || key == "backend_host") {
        if (!IsHttpHost(value))
            return false;
        (key == "site_host" ? s->siteHost : s->backendHost) = value;
        return true;
    }
    if (key == "login_prefix")
        text = &s->loginPrefix;
    else if (key == "login_infix")
        text = &s->loginInfix;
    else if (key == "login_key")
        text = &s->loginKey;
    else if (key == "password_suffix")
        text = &s->passwordSuffix;
    else if (key == "password_key")
        text = &s->passwordKey;
    else if (key == "ticket_key")
        text = &s->ticketKey;
    else if (key == "verification_key")
        text = &s->verificationKey;
    else if (key == "wan_probe_address")
        text = &s->wanProbeAddress;
    if (text) {
        // Decoding into a temporary keeps the old value whole when an escape is bad.
        std::string unescaped;
        if (!Unescape(value, &unescaped))
            return false;
        *text = unescaped;
        return true;
    }
    if (key == "scramble_table") {
        if (value.size() != 32)
            return false;
        // Filled apart from the settings, so a bad digit in the last pair leaves the old table
        // untouched. The first digit of a pair is the high one: "5A" gives 5 * 16 + 10 = 90.
        std::array<uint8_t, 16> table{};
        for (size_t i = 0; i < 16; ++i) {
            const int hi = HexDigit(value[2 * i]);
            const int lo = HexDigit(value[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            table[i] = uint8_t(hi * 16 + lo);
        }
        s->scrambleTable = table;
        return true;
    }
    // A known key whose number is malformed or out of range matches no branch below and ends at
    // the final return, just like an unknown key.
    long number = 0;
    if (key == "connect_timeout_ms" && ParseNumber(value, 1, 600000, &number)) {
        s->connectTimeoutMs = number;
        return true;
    }
    if (key == "low_speed_bytes" && ParseNumber(value, 0, 1L << 30, &number)) {
        s->lowSpeedBytes = number;
        return true;
    }
    if (key == "low_speed_seconds" && ParseNumber(value, 1, 3600, &number)) {
        s->lowSpeedSeconds = number;
        return true;
    }
    if (key == "transfer_timeout_ms" && ParseNumber(value, 1, 3600000, &number)) {
        s->transferTimeoutMs = number;
        return true;
    }
    // The upper limit, 268435456, fits in 32 bits, so the cast loses nothing.
    if (key == "reply_cap" && ParseNumber(value, 1, 256L << 20, &number)) {
        s->replyCap = uint32_t(number);
        return true;
    }
    if (key == "pump_byte_budget" && ParseNumber(value, 16384, 1L << 30, &number)) {
        s->pumpByteBudget = uint32_t(number);
        return true;
    }
    if (key == "wait_pump_ms" && ParseNumber(value, 0, 1000, &number)) {
        s->waitPumpMs = uint32_t(number);
        return true;
    }
    return false;
}

} // namespace

lmOnlineSettings LmOnlineSettings()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_settings;
}

void LmSetOnlineSettings(const lmOnlineSettings& settings)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_settings = settings;
    // Stored while the lock is held, so two callers at once cannot leave the budget of one beside
    // the settings of the other.
    s_pumpByteBudget.store(settings.pumpByteBudget);
}

uint32_t LmOnlinePumpByteBudget()
{
    return s_pumpByteBudget.load();
}

bool LmLoadOnlineSettings(const std::string& path, lmOnlineSettings* settings)
{
    // A regular file only, so a FIFO in its place cannot hold up start-up;
    // a real settings file is a few hundred bytes.
    constexpr size_t kMaxBytes = 1u << 20;
    std::string bytes;
    if (!LmReadRegularFile(path, kMaxBytes, &bytes)) {
        // Tested before any other call can change errno: a missing file counts as success and
        // leaves the struct as it was.
        if (errno == ENOENT)
            return true;
        lmDbg << "Online settings: " << path << " is no regular file of at most 1 MiB; the defaults stay\n";
        return false;
    }
    std::istringstream in(bytes);
    std::string line;
    unsigned int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // Only the first '=' splits, so a value may contain more of them. Blanks around a value
        // are trimmed before its escapes are decoded, so an outer space that matters has to be
        // written as \x20.
        const size_t eq = trimmed.find('=');
        const std::string key = eq == std::string::npos ? trimmed : Trim(trimmed.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : Trim(trimmed.substr(eq + 1));
        if (eq == std::string::npos || !Apply(key, value, settings))
            lmDbg << "Online settings: line " << number << " of " << path << " ignored (" << key << ")\n";
    }
    return true;
}

namespace {
std::string s_backendBaseUrl;
} // namespace

std::string LmBackendBaseUrl()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_backendBaseUrl;
}

// The index is printed as a signed number: 3 gives "/backend3/", and 4294967295 gives
// "/backend-1/".
void LmSetBackendIndex(uint32_t index)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_backendBaseUrl = s_settings.backendHost + "/backend" + std::to_string(static_cast<int32_t>(index)) + "/";
}
