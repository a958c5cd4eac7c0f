#pragma once
// The writing end of the single-instance pipe, used by a second copy to hand
// its argument to the running copy.
#include "core/IpcMessage.h"

#include <string>

namespace IPC {

class Client {
public:
    explicit Client(const std::string& path);
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The same FIFO creation as Server::create; the game never needs it.
    bool create();
    // When closed, opens the FIFO write-only and non-blocking. False without a
    // message when nobody reads the pipe; true when it is open, and also after
    // any other (reported) failure, so that the caller goes on to send, which
    // reports its own failure. Refuses anything that is not a FIFO.
    bool open();
    // Writes the 256-byte message in one write; true when all of it went.
    // Opens the pipe first when needed. Tries again when the reader closed
    // between the open and the write (EPIPE, which never ends the process),
    // and before returning waits up to a second for the reader to take the
    // message, which would otherwise be lost if the reader were just between
    // two writers.
    bool send(const Message& message);
    // Closes the descriptor; 0 when it was closed already.
    int close();

    const std::string& path() const { return _path; }
    int fd() const { return _fd; }
    bool ok() const { return _ok; }

private:
    // Opens the FIFO once, retrying briefly while a reader is between two
    // writers; returns the errno of the failure, or 0.
    int OpenWriteEnd();

    std::string _path;
    int _fd = -1;
    bool _ok = true;
};

} // namespace IPC
