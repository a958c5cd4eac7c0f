#include "core/HackCout.h"

#include <cstdio>
#include <iostream>
#include <mutex>

HackCout lmDbg;

namespace {
std::mutex& LogLock()
{
    static std::mutex lock;
    return lock;
}
FILE* g_logFile = nullptr;
} // namespace

void HackCout::HackDebugString(const char* text)
{
    if (!text)
        return;
    // One lock per call keeps the lazy open single and each value whole in the
    // file; values from different threads may still interleave between calls.
    std::lock_guard<std::mutex> guard(LogLock());
    std::cout << text;
    if (!g_logFile)
        g_logFile = std::fopen("output.log", "w");
    if (g_logFile) {
        std::fputs(text, g_logFile);
        std::fflush(g_logFile);
    }
}

void HackCout::Flush()
{
    std::lock_guard<std::mutex> guard(LogLock());
    std::cout.flush();
    if (g_logFile)
        std::fflush(g_logFile);
}
