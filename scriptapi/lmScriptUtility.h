#pragma once
// The script host's utility operations behind the system script functions:
// per-thread file lists, swapping files, compression, SHA-256, collector
// statistics, system queries, console output, engine frame values, the user
// id, the backend address and quitting. They run on whichever thread calls
// the script function.
#include <cstdint>
#include <string>
#include <vector>

class asIScriptObject;

class lmScriptUtility {
public:
    // This thread's file list (the host's per-thread list when a host exists).
    static std::vector<std::string>& FileList();
    // Refills this thread's list with the visible names of the folder, in
    // case-insensitive order; returns its length (0 when it cannot be opened).
    static uint32_t GetFileList(const std::string& folder);
    static uint32_t GetLevelListDownload();
    static uint32_t GetLevelListUser();
    static uint32_t GetLevelListDlc();
    static uint32_t GetLevelSaveList();
    static uint32_t GetPluginList();
    static uint32_t GetRecordingList();
    static std::string GetFileAtIndex(uint32_t index);
    static void ClearFileList();

    // Exchanges the two files by renaming through a + "__tmp". Returns false,
    // with every file back in place, when a step fails.
    static bool SwapFiles(const std::string& a, const std::string& b);

    // 4-byte big-endian length, then a zlib stream; "" when zlib refuses.
    static std::string Compress(const std::string& data);
    static std::string Compress(const std::string& data, int level);
    // The original bytes, or "" for damaged input or a wrong stored length.
    static std::string Uncompress(const std::string& data);
    static std::string Sha2(const std::string& data);

    static std::string GetMemoryStatsString();
    static std::string GetStatsStringSize() { return ""; }
    static std::string GetStatsStringTotal() { return ""; }
    static std::string GetStatsStringTotalSize() { return ""; }
    static std::string GetStatsStringBlocksFree() { return ""; }
    static std::string GetStatsStringBlocksUsed() { return ""; }
    static std::string GetStatsStringNewUsed() { return ""; }
    static std::string GetStatsStringNewReturned() { return ""; }

    static std::string Platform();
    static std::string ArgV0() { return "?"; }
    static uint32_t GetTimeUs();
    // Blocks for ms milliseconds, resuming after signals.
    static void Sleep(uint32_t ms);

    static float GetTimeDelta();
    static float GetTimeDeltaOffset();
    static void SetStepRate(float rate);
    static uint32_t GetUserUid();
    static void SetBackendIndex(uint32_t index);
    static void SetFullscreen(bool fullscreen);
    static bool GetFullscreen();
    static void ExitGame();
    static void SetProtocol();
    static void SetTrackingVersion(uint32_t version);
    static void PrintString(const std::string& text);
    static void ShowConsole() {}
    static void HideConsole() {}
    static std::string GetEntityTypeName(asIScriptObject* object);
};
