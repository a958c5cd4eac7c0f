#include "online/lmMapServerInterface.h"

lmHttp* lmMapServerInterface::_http = nullptr;
std::recursive_mutex lmMapServerInterface::s_messageLock;
std::string lmMapServerInterface::s_lastText;
void (*lmMapServerInterface::s_onMapDownloaded)(std::string) = nullptr;

bool lmMapServerInterface::ProcessMessage(std::string text)
{
    std::lock_guard<std::recursive_mutex> guard(s_messageLock);
    s_lastText = std::move(text);
    return true;
}

std::string lmMapServerInterface::GetLastMessageText()
{
    std::lock_guard<std::recursive_mutex> guard(s_messageLock);
    return s_lastText;
}
