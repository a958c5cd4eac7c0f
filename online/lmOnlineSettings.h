#pragma once
// The values the online services share with their peers and the limits of
// their transfers. Every value has a built-in default; the file "online.cfg"
// in the user directory may replace any of them at start-up, so a different
// site or backend needs no rebuild.
//
// The keys and the scramble table only obfuscate what travels to the
// community backend: they ship with the game, so anyone can read them.
#include <array>
#include <cstdint>
#include <string>

struct lmOnlineSettings {
    // Scheme and host of the level-sharing site; paths such as
    // "/gi/login.php" follow directly.
    std::string siteHost = "https://vault.tidewisp.net";
    // Scheme and host of the community backend; "/backend<index>/" follows.
    std::string backendHost = "https://community.tidewisp.net";

    // Backend login payload: prefix (nine letters and digits, newline), the
    // version character, infix (newline, twelve letters and digits, newline),
    // then the name; scrambled with the login key.
    std::string loginPrefix = "Tw7q2Lm9x\n";
    std::string loginInfix = "\nR4kd8PzQ1vNe\n";
    std::string loginKey = "m3q8v-tz1k7d0wbx5c2nj";
    // Stored passwords: password + suffix, scrambled with the password key.
    std::string passwordSuffix = "Qh2Xv8LmT4zR9wKp";
    std::string passwordKey = "p7Kx2mQ9vL4tR8wZ3nB6yH1cJ5";
    // Unscrambles the backend's login ticket into the session value.
    std::string ticketKey = "t9Lw3Qz7Xk2Vm8Rb4N";
    // First pass of the score verification value.
    std::string verificationKey = "V3rQ8zLm2Xk7Tw9Pb4Nc6Hd1Jf5Gs0Yu8Ra3Ze7Wq2Mx9Kt4Lp6Bv1Cn5Dj0H";
    // XOR table of the scrambler, indexed by the low four bits of a key byte.
    std::array<uint8_t, 16> scrambleTable = {0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF4, 0x6B, 0xD0,
                                             0x3C, 0xA7, 0x91, 0x4F, 0xE2, 0x08, 0x76, 0xBD};

    // The outside IPv4 address whose route "wan_ip" asks for (port 80). No
    // byte is sent to it; the default is a documentation address that no
    // host answers.
    std::string wanProbeAddress = "198.51.100.1";

    // Transfers: a connection must be made within this time, and a transfer
    // that moves fewer than lowSpeedBytes per second for lowSpeedSeconds ends.
    long connectTimeoutMs = 10000;
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 30;
    // Every transfer ends within this time, however its bytes trickle in: a
    // server that drips a byte now and then passes the low-speed limit but
    // not this. The level upload waits no longer either.
    long transferTimeoutMs = 60000;
    // The largest reply body kept; a longer reply ends its transfer.
    uint32_t replyCap = 64u << 20;
    // Pause between the pumps of a blocking wait (level upload).
    uint32_t waitPumpMs = 2;
    // Reply bytes one pump takes in, over all transfers: a transfer that
    // would go over it pauses until the next pump, so a frame never copies
    // more than about this much (plus one network read per transfer).
    uint32_t pumpByteBudget = 128u << 10;
};

// A copy of the settings in force (safe from any thread).
lmOnlineSettings LmOnlineSettings();
// The pump's byte budget alone, without copying the rest.
uint32_t LmOnlinePumpByteBudget();
// Replaces the settings; start-up and tests call it before transfers run.
void LmSetOnlineSettings(const lmOnlineSettings& settings);

// Reads "key = value" lines over the defaults: '#' starts a comment line,
// values take the escapes \n, \\ and \xHH, the scramble table is 32 hex
// digits. An unknown key, a bad value or a host that is not http or https is
// reported on the debug stream and left at its default. Returns false when
// the file exists but could not be read; a missing file is no error.
bool LmLoadOnlineSettings(const std::string& path, lmOnlineSettings* settings);

// The community backend's address for requests: backend host, "/backend",
// the index chosen by the scripts and "/"; empty until one is chosen.
std::string LmBackendBaseUrl();
void LmSetBackendIndex(uint32_t index);
