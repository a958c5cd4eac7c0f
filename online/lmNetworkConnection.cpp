/*
 * Wraps one IPv4 stream or datagram socket so that its reads, writes and connection attempts
 * return at once instead of stalling the caller. The state number steers it: 1 listening, 2
 * connecting, 3 connected, 4 failed or ended. A server calls bind, listen, then accept repeatedly;
 * a client calls connect and asks state() until 2 turns into 3 or 4. Reads and writes return an
 * empty string or 0 both when nothing can move yet and on failure, so stream callers tell the two
 * apart by the state. Name lookups and wan_ip can still block.
 */
#include "online/lmNetworkConnection.h"

#include "core/HackCout.h"
#include "online/lmOnlineSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kBacklog = 16;
// The most one read() returns. With 5000 bytes waiting on a stream, three calls give 2048, 2048
// and 904; what is left stays in the system's buffer until the next call.
constexpr size_t kReadBytes = 2048;
constexpr int kProbeWaitMs = 4000;

// Adds O_NONBLOCK; prints "fcntl" with the system's reason on failure.
bool MakeNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    // The flags are read first and written back with the new bit added, since F_SETFL replaces the
    // whole set.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        std::perror("fcntl");
        return false;
    }
    return true;
}

// Waits for the events on one descriptor; poll() takes descriptors of any
// number, unlike select().
short PollOne(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A timeout and a failed poll both give 0, so callers need test only the event bits.
    return r > 0 ? p.revents : 0;
}

// Dotted text and port of an IPv4 address; false for any other family.
bool Describe(const sockaddr_storage& address, std::string* text, int* port)
{
    if (address.ss_family != AF_INET)
        return false;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&address);
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer))
        return false;
    *text = buffer;
    *port = ntohs(in->sin_port);
    return true;
}

bool LocalAddress(int fd, std::string* text, int* port)
{
    // Large enough for an address of any family, so Describe can look at the family before it
    // reads the rest as IPv4.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && Describe(address, text, port);
}

} // namespace

lmNetworkConnection::lmNetworkConnection(bool isDatagram) : datagram(isDatagram) {}

// Takes ownership of a descriptor that is already connected, as accept() gets it; the destructor
// closes it.
lmNetworkConnection::lmNetworkConnection(bool isDatagram, int fd)
    : descriptor(fd), connectionState(3), datagram(isDatagram)
{
}

lmNetworkConnection::~lmNetworkConnection()
{
    if (descriptor != -1)
        close(descriptor);
}

// Builds the new socket completely before touching the object: on failure the previous descriptor
// and addresses stay as they were.
bool lmNetworkConnection::bind(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // An empty host becomes null, which together with AI_PASSIVE means every local interface.
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        std::perror("getaddrinfo");
        return false;
    }
    // SOCK_CLOEXEC keeps the socket from being inherited by programs the process starts.
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    bool ok = fd >= 0 && MakeNonBlocking(fd) && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    std::string text;
    int boundPort = -1;
    // The port is read back from the socket: asked for port 0, the system picks a free one, and
    // localPort must hold that number.
    ok = ok && LocalAddress(fd, &text, &boundPort);
    if (!ok) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (descriptor != -1)
        close(descriptor);
    descriptor = fd;
    localAddress = text;
    localPort = boundPort;
    remoteAddress.clear();
    remotePort = -1;
    return true;
}

bool lmNetworkConnection::listen()
{
    if (datagram || descriptor == -1 || ::listen(descriptor, kBacklog) != 0)
        return false;
    connectionState = 1;
    return true;
}

// Returns null when no peer is waiting, so it can be called repeatedly; the caller owns the object
// it gets.
lmNetworkConnection* lmNetworkConnection::accept()
{
    if (connectionState != 1)
        return nullptr;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(descriptor, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            connectionState = 4;
        return nullptr;
    }
    std::string peerText, ownText;
    int peerPort = -1, ownPort = -1;
    const bool described = Describe(peer, &peerText, &peerPort);
    // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is set
    // here. A peer that fails these steps is dropped while the listener stays in state 1.
    if (!MakeNonBlocking(fd) || !LocalAddress(fd, &ownText, &ownPort) || !described) {
        close(fd);
        return nullptr;
    }
    lmNetworkConnection* connection = new lmNetworkConnection(false, fd);
    connection->localAddress = ownText;
    connection->localPort = ownPort;
    connection->remoteAddress = peerText;
    connection->remotePort = peerPort;
    return connection;
}

bool lmNetworkConnection::connect(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (error != 0) {
        std::fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(error));
        return false;
    }
    int fd = -1;
    int newState = 0;
    // Tries the addresses in order and keeps the first that connects at once (state 3) or has
    // begun to (state 2). If none does, the object keeps its old socket and state.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        if (!MakeNonBlocking(s)) {
            close(s);
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            fd = s;
            newState = 3;
        } else if (errno == EINPROGRESS) {
            fd = s;
            newState = 2;
        } else {
            close(s);
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        return false;
    if (descriptor != -1)
        close(descriptor);
    descriptor = fd;
    connectionState = newState;
    return true;
}

// Settles an attempt begun by connect(), without waiting. It has to run before the state is relied
// on, as nothing else moves it out of 2.
void lmNetworkConnection::PollConnecting()
{
    if (connectionState != 2)
        return;
    if (!(PollOne(descriptor, POLLOUT, 0) & (POLLOUT | POLLERR | POLLHUP)))
        return;
    // Writable also means a failed attempt: the pending error tells which.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    connectionState = error == 0 ? 3 : 4;
}

int lmNetworkConnection::state()
{
    PollConnecting();
    return connectionState;
}

bool lmNetworkConnection::wait(int microseconds)
{
    PollConnecting();
    if (connectionState != 3 || microseconds < 0)
        return false;
    pollfd p{descriptor, POLLIN, 0};
    // Splits the time into seconds and nanoseconds: 2500000 gives 2 and 500000000. Zero looks once
    // and returns.
    timespec limit{microseconds / 1000000, long(microseconds % 1000000) * 1000L};
    return ppoll(&p, 1, &limit, nullptr) > 0 && p.revents != 0;
}

std::string lmNetworkConnection::read()
{
    if (descriptor == -1 || (!datagram && state() != 3))
        return std::string();
    char buffer[kReadBytes];
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n > 0) {
        // A datagram's sender is kept here, so that the caller can answer it through write_to().
        if (!datagram || length == 0 || !Describe(from, &remoteAddress, &remotePort)) {
            remoteAddress.clear();
            remotePort = 0;
        }
        return std::string(buffer, size_t(n));
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            std::perror("recvfrom");
            connectionState = 4;
        }
        return std::string();
    }
    // Zero bytes on a stream mean the peer has finished sending; on a datagram socket they are
    // just an empty datagram, and the socket stays usable.
    if (!datagram)
        connectionState = 4;
    return std::string();
}

int lmNetworkConnection::Send(const std::string& bytes, const void* address, unsigned int addressLength)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error, and so state 4, where SIGPIPE
    // would by default end the process. The count returned can be less than bytes.size(); the
    // caller must send the rest again.
    const ssize_t n = sendto(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             static_cast<const sockaddr*>(address), addressLength);
    if (n > 0)
        return int(n);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            std::perror("sendto");
            connectionState = 4;
        }
        return 0;
    }
    if (!datagram)
        connectionState = 4;
    return 0;
}

int lmNetworkConnection::write(const std::string& bytes)
{
    if (descriptor == -1)
        return 0;
    if (!datagram) {
        PollConnecting();
        // Nothing to send is no failure of the connection.
        if (connectionState != 3 || bytes.empty())
            return 0;
    }
    // With no address given, a datagram goes to the peer set by connect().
    return Send(bytes, nullptr, 0);
}

int lmNetworkConnection::write_to(const std::string& bytes, const std::string& ip, int port)
{
    if (descriptor == -1 || (!datagram && (state() != 3 || bytes.empty())))
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port & 0xFFFF));
    if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
        std::fprintf(stderr, "bad ip address\n");
        return 0;
    }
    return Send(bytes, &to, sizeof to);
}

// Finds the machine's outward address by starting a connection and asking which local address the
// system chose for it. Falls back to localAddress when the probe cannot be looked up or its socket
// gives no address.
std::string lmNetworkConnection::wan_ip()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string probe = LmOnlineSettings().wanProbeAddress;
    if (getaddrinfo(probe.c_str(), "80", &hints, &found) != 0 || !found)
        return localAddress;
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(found);
        return localAddress;
    }
    MakeNonBlocking(fd);
    // Only the route matters: the system picks the outward interface at
    // connect time, whether or not the probe address ever answers.
    int ignored = ::connect(fd, found->ai_addr, found->ai_addrlen);
    (void)ignored;
    freeaddrinfo(found);
    std::string text;
    int port = 0;
    if (!LocalAddress(fd, &text, &port)) {
        lmDbg << "getsockname failed, using localip\n";
        close(fd);
        return localAddress;
    }
    // No local address has been chosen yet, so this waits up to kProbeWaitMs for the attempt to
    // settle and asks once more.
    if (text == "0.0.0.0") {
        PollOne(fd, POLLOUT, kProbeWaitMs);
        LocalAddress(fd, &text, &port);
    }
    close(fd);
    lmDbg << "found ip " << text << "\n";
    return text;
}
