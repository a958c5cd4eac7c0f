#pragma once
// The reading end of the single-instance pipe (a FIFO in the user directory).
// Each writer opens the pipe, writes one message and closes it; the writer's
// close makes the next read return 0, after which the reader opens the pipe
// again and waits for the next writer.
//
// The reader waits in receive, never in a blocking open or read, and that
// wait also ends when the owner interrupts it: stopping the reader must not
// depend on another process letting go of the pipe.
#include "core/IpcMessage.h"

#include <sys/types.h>

#include <string>

namespace IPC {

class Server {
public:
    explicit Server(const std::string& path);
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Makes sure a FIFO exists at path: an existing FIFO is reused; anything
    // else there (a regular file, a symlink) is removed and replaced; a
    // directory is refused. Errors clear ok. Returns ok.
    bool create();
    // When closed, opens the FIFO read-only without waiting for a writer.
    // Refuses anything that is not a FIFO. Errors clear ok.
    bool open();
    // Waits for one message; type -1 and empty text when none was read, or
    // at once once interrupted.
    Message receive();
    // Ends the wait of receive, now and for good; callable from any thread,
    // also before the reader has started waiting.
    void interrupt();
    bool interrupted() const;
    // Wakes a reader blocked in opening or reading the pipe by opening it for
    // writing and closing it again. Never blocks: when nobody reads, it
    // retries for up to waitMs milliseconds (a reader may be about to open).
    // True when a reader was there to wake.
    bool unplug(int waitMs = 1000) const;
    // Closes the descriptor; 0 when it was closed already.
    int close();

    const std::string& path() const { return _path; }
    int fd() const { return _fd; }
    bool ok() const { return _ok; }

private:
    std::string _path;
    int _fd = -1;
    bool _ok = true;
    // Readable once interrupted (an eventfd that is never read).
    int _wakeFd = -1;
};

// Shared by both ends: the FIFO creation described at Server::create. Prints
// its error and returns false on failure.
bool CreateFifo(const std::string& path);

// Shared by both ends: whether one read or write of a message moved all of
// it. A failure (count < 0, err its errno) prints its error and clears *ok; a
// short count prints its size; 0 (the other end has gone) prints nothing.
bool WholeMessage(ssize_t count, int err, bool* ok);

} // namespace IPC
