#pragma once
// The level-sharing client. Its state is static; start-up creates one object
// that is never deleted. The main loop hands it every open-link text.
#include <mutex>
#include <string>

class lmHttp;

class lmMapServerInterface {
public:
    lmMapServerInterface() = default;

    // Keeps the text as the last command under the message lock.
    static bool ProcessMessage(std::string text);
    static void OnMapDownloaded(void (*callback)(std::string)) { s_onMapDownloaded = callback; }

    static std::string GetLastMessageText();
    static std::recursive_mutex& GetMessageLock() { return s_messageLock; }

    static lmHttp* _http;

private:
    static std::recursive_mutex s_messageLock;
    static std::string s_lastText;
    static void (*s_onMapDownloaded)(std::string);
};
