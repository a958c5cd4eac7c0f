// The online settings file: values over the defaults, escapes, and lines
// that are refused (one debug line each, the default kept).
#include "online/lmOnlineSettings.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Checks the settings object in three states: filled from a file, freshly constructed, and
// installed for the whole process. The load tests pass a struct of their own to the loader and
// compare it with a default-constructed one wherever a value has to stay as it was. The backend
// test is the one that installs settings, so it works on a copy and puts the saved ones back as
// its last step.
TEST(OnlineSettings, TheFileReplacesDefaultsAndRefusesBadLines)
{
    ASSERT_TRUE(twtest::WriteFile("online.cfg",
                                  "# loopback\n"
                                  "site_host = http://127.0.0.1:8080\n"
                                  "backend_host=https://b.example\n"
                                  "login_prefix = Abc123xyz\\n\n"
                                  "ticket_key = t\\x00k\\\\\n"
                                  "scramble_table = 000102030405060708090a0b0c0d0e0F\n"
                                  "connect_timeout_ms = 250\n"
                                  "reply_cap = 1000\n"
                                  "transfer_timeout_ms = 1500\n"
                                  "site_host = ftp://elsewhere\n"
                                  "backend_host = https://trailing/\n"
                                  "connect_timeout_ms = soon\n"
                                  "transfer_timeout_ms = 0\n"
                                  "scramble_table = 00\n"
                                  "login_key = bad\\q\n"
                                  "mystery = 1\n"
                                  "no equals sign\n"));
    const lmOnlineSettings defaults;
    lmOnlineSettings s;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LmLoadOnlineSettings("online.cfg", &s));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ("http://127.0.0.1:8080", s.siteHost);
    EXPECT_EQ("https://b.example", s.backendHost);
    EXPECT_EQ("Abc123xyz\n", s.loginPrefix);
    // The escapes leave four bytes: t, a zero, k and one backslash. The length is spelled out
    // because a plain literal would end at the zero.
    EXPECT_EQ(std::string("t\0k\\", 4), s.ticketKey);
    EXPECT_EQ(0x0F, s.scrambleTable[15]);
    EXPECT_EQ(0x05, s.scrambleTable[5]);
    EXPECT_EQ(250, s.connectTimeoutMs);
    EXPECT_EQ(1000u, s.replyCap);
    EXPECT_EQ(1500, s.transferTimeoutMs);
    EXPECT_EQ(defaults.loginKey, s.loginKey);
    for (int line : {10, 11, 12, 13, 14, 15, 16, 17})
        EXPECT_NE(std::string::npos, log.find("line " + std::to_string(line) + " of online.cfg ignored")) << log;
    // A missing file is no error; the defaults stay. A FIFO or a folder in
    // its place is refused at once, with one line, the defaults kept.
    lmOnlineSettings untouched;
    EXPECT_TRUE(LmLoadOnlineSettings("missing.cfg", &untouched));
    EXPECT_EQ(defaults.siteHost, untouched.siteHost);
    // A plain blocking open of a FIFO for reading waits for a writer, so a loader that did that
    // would hang here instead of failing.
    ASSERT_EQ(0, mkfifo("fifo.cfg", 0600));
    ASSERT_EQ(0, mkdir("folder.cfg", 0700));
    for (const char* path : {"fifo.cfg", "folder.cfg"}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(LmLoadOnlineSettings(path, &untouched)) << path;
        const std::string refused = testing::internal::GetCapturedStdout();
        EXPECT_EQ("Online settings: " + std::string(path) + " is no regular file of at most 1 MiB; the defaults stay\n",
                  refused);
        EXPECT_EQ(defaults.siteHost, untouched.siteHost);
    }
}

TEST(OnlineSettings, DefaultsUseHttpsAndTheShapesThePeersExpect)
{
    const lmOnlineSettings s;
    EXPECT_EQ(0u, s.siteHost.find("https://"));
    EXPECT_EQ(0u, s.backendHost.find("https://"));
    // The ten include the closing newline checked next.
    EXPECT_EQ(10u, s.loginPrefix.size());
    EXPECT_EQ('\n', s.loginPrefix.back());
    EXPECT_EQ(14u, s.loginInfix.size());
    EXPECT_EQ(21u, s.loginKey.size());
    EXPECT_EQ(16u, s.passwordSuffix.size());
    EXPECT_EQ(26u, s.passwordKey.size());
    EXPECT_EQ(18u, s.ticketKey.size());
    EXPECT_EQ(61u, s.verificationKey.size());
}

TEST(OnlineSettings, TheBackendAddressFollowsTheChosenIndex)
{
    // The settings are shared by the process; without the saved copy later tests would see
    // b.example.
    const lmOnlineSettings saved = LmOnlineSettings();
    lmOnlineSettings s = saved;
    s.backendHost = "https://b.example";
    LmSetOnlineSettings(s);
    LmSetBackendIndex(2);
    EXPECT_EQ("https://b.example/backend2/", LmBackendBaseUrl());
    // The index is printed as a signed number: 0xFFFFFFFF comes out as -1.
    LmSetBackendIndex(0xFFFFFFFFu);
    EXPECT_EQ("https://b.example/backend-1/", LmBackendBaseUrl());
    LmSetOnlineSettings(saved);
}

} // namespace
