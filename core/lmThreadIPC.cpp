#include "core/lmThreadIPC.h"

#include <SDL.h>
#include <unistd.h>

#include <iostream>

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
        if (!running || !_server.ok() || _server.interrupted())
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
    // Ends the reader's wait wherever it is, also while another process
    // holds the pipe open for writing, which an open and close of our own
    // cannot undo.
    _server.interrupt();
    Wait();
}
