#pragma once
// A script host with module "main" built from a script given as text, as the
// scene tests, the fuzz targets and the benchmarks make one: the source file
// the host builds from, the host without services, and a scratch folder for
// callers whose working directory is not their own. Header only, so that the
// fuzz targets and benchmarks use it without the test harness.
#include "script/lmScript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace twsupport {

// Writes script as content_src/scripts/source/main.cpp below the working
// directory, making the folders (and content/). False when it cannot.
inline bool WriteMainScript(const char* script)
{
    mkdir("content", 0700);
    mkdir("content_src", 0700);
    mkdir("content_src/scripts", 0700);
    mkdir("content_src/scripts/source", 0700);
    FILE* f = std::fopen("content_src/scripts/source/main.cpp", "w");
    if (!f)
        return false;
    const bool written = std::fputs(script, f) >= 0;
    return std::fclose(f) == 0 && written;
}

// A host without renderer, sprites, fonts, audio or HTTP, with the
// registered interface and module "main" built from the working directory's
// main.cpp. prepare, when given, runs between the registration and the
// build. The module is null when the build failed.
inline lmScript* NewMainHost(void (*prepare)(lmScript*) = nullptr)
{
    auto* host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    host->Initialise();
    host->RegisterAll();
    if (prepare)
        prepare(host);
    host->BuildMain("main.cpp");
    return host;
}

// Makes /tmp/<prefix>-XXXXXX and changes into it; returns its path, with the
// previous working directory in *previous. Aborts when it cannot: its
// callers (benchmarks, fuzz targets) have nobody to report to.
inline std::string EnterScratchFolder(const std::string& prefix, std::string* previous)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
        std::abort();
    *previous = cwd;
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(&pattern[0]) || chdir(pattern.c_str()) != 0)
        std::abort();
    return pattern;
}

inline void LeaveScratchFolder(const std::string& previous)
{
    if (chdir(previous.c_str()) != 0)
        std::abort();
}

} // namespace twsupport
