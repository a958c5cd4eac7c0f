#pragma once
// A non-blocking IPv4 TCP or UDP socket for scripts ("lm_socket"). States:
// 0 idle (new or bound), 1 listening, 2 connecting, 3 connected, 4 failed or
// closed by the peer. Used by one script thread at a time; no lock.
#include "core/lmRefCounted.h"

#include <string>

class lmNetworkConnection : public lmRefCounted {
public:
    explicit lmNetworkConnection(bool datagram);
    ~lmNetworkConnection() override;
    lmNetworkConnection(const lmNetworkConnection&) = delete;
    lmNetworkConnection& operator=(const lmNetworkConnection&) = delete;

    bool bind(const std::string& host, int port);
    bool listen();
    // A new connected object (one reference for the caller), or null.
    lmNetworkConnection* accept();
    bool connect(const std::string& host, int port);
    int state();
    // True when data can be read within the time (microseconds).
    bool wait(int microseconds);
    std::string read();
    int write(const std::string& bytes);
    int write_to(const std::string& bytes, const std::string& ip, int port);
    std::string local_ip() const { return localAddress; }
    std::string remote_ip() const { return remoteAddress; }
    int local_port() const { return localPort; }
    int remote_port() const { return remotePort; }
    // The address of the interface that routes to the outside probe address,
    // or the local address.
    std::string wan_ip();

    int GetDescriptor() const { return descriptor; }
    bool IsDatagram() const { return datagram; }

private:
    lmNetworkConnection(bool datagram, int descriptor);
    // In state 2: moves to 3 when the connection is made, to 4 when it failed.
    void PollConnecting();
    int Send(const std::string& bytes, const void* address, unsigned int addressLength);

    int descriptor = -1;
    int connectionState = 0;
    bool datagram;
    std::string localAddress;
    std::string remoteAddress;
    int localPort = -1;
    int remotePort = -1;
};
