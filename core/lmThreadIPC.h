#pragma once
// The pipe reader thread of the running copy: turns every open-link message
// that a second copy writes into the single-instance pipe into one SDL user
// event whose data1 is an SDL_strdup copy of the text (the receiver frees it
// with SDL_free).
#include "core/IpcServer.h"
#include "core/lmThread.h"

#include <atomic>
#include <cstdint>
#include <string>

class lmThreadIPC : public lmThread {
public:
    // eventType is the registered SDL user event type to push.
    lmThreadIPC(const std::string& path, uint32_t eventType);
    // Stops the thread when the owner has not; then closes the pipe.
    ~lmThreadIPC() override;

    void ThreadFunc() override;

    // Clears running, wakes the reader wherever it waits and joins it. Does
    // not hang when the thread has already ended (after an error, say), has
    // not reached the pipe yet, or another process holds the pipe open.
    void Stop();

    // True once ThreadFunc has returned.
    bool Finished() const { return _finished; }
    const IPC::Server& Server() const { return _server; }

private:
    void Serve();
    void PostText(const std::string& text);

    IPC::Server _server;
    uint32_t _eventType;
    std::atomic<bool> _finished{false};
};
