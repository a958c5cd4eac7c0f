#include "core/lmThreadIPC.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

namespace {
// How long Stop keeps poking the pipe for a reader that has not yet reached
// its open; far longer than that window ever is.
constexpr auto kStopPatience = std::chrono::seconds(5);
} // namespace

lmThreadIPC::lmThreadIPC(const std::string& path, uint32_t eventType)
    : _server(path), _eventType(eventType)
{
}

lmThreadIPC::~lmThreadIPC()
{
    if (thread)
        Stop();
}

void lmThreadIPC::ThreadFunc()
{
    Serve();
    // Let second copies see that nobody reads any more.
    _server.close();
    _finished = true;
}

void lmThreadIPC::Serve()
{
    if (!_server.create() || !running)
        return;
    if (!_server.open() || !running)
        return;
    for (;;) {
        const IPC::Message message = _server.receive();
        if (message.type == IPC::kOpenLinkMessage)
            PostText(message.text);
        if (!running || !_server.ok())
            return;
    }
}

void lmThreadIPC::PostText(const std::string& text)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = _eventType;
    event.user.data1 = SDL_strdup(text.c_str());
    if (SDL_PushEvent(&event) != 1) {
        std::cout << "Error posting the open event: " << SDL_GetError() << std::endl;
        SDL_free(event.user.data1);
    }
}

void lmThreadIPC::Stop()
{
    running = false;
    if (thread) {
        // Every successful poke wakes all readers blocked in the pipe; keep
        // poking until ours has noticed, since the first poke may land before
        // it reaches its open, or wake another copy's reader instead.
        const auto deadline = std::chrono::steady_clock::now() + kStopPatience;
        while (!_finished && std::chrono::steady_clock::now() < deadline) {
            _server.unplug(0);
            if (!_finished)
                usleep(1000);
        }
    }
    Wait();
}
