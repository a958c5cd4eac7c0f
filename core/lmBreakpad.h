#pragma once
// Crash-report hooks. This build sends no crash reports, so they do nothing;
// the entry function still calls them at the usual points.
#include <string>

class lmBreakpad {
public:
    static void BreakpadEntry(const std::string& argument, const std::string& basePath);
    static void Install(const std::string& path);
    static void StartServer(const std::string& path);
};
