// Script sockets on 127.0.0.1: the state table, TCP and UDP traffic, the
// failure cases, descriptors above select()'s limit and the outward address.
#include "online/lmNetworkConnection.h"
#include "online/lmOnlineSettings.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Drives lmNetworkConnection over real loopback sockets, with both ends held by the same thread. A
// test usually binds to port 0, reads the chosen port back with local_port() and hands it to the
// other end. Connects and deliveries finish in their own time, so results are polled for or waited
// for with a limit. The states seen are 0 idle, 1 listening, 2 connecting, 3 connected and 4
// closed or failed.
struct Released {
    void operator()(lmNetworkConnection* c) const
    {
        if (c)
            c->Release();
    }
};
using Socket = std::unique_ptr<lmNetworkConnection, Released>;

// The Socket takes over the reference that comes with the new object, so nothing is added here.
Socket Make(bool udp)
{
    return Socket(new lmNetworkConnection(udp));
}

// Polls the state until it leaves 2 (connecting).
int Settled(lmNetworkConnection& c)
{
    // Up to 500 rounds of 2 ms, about one second. A connection that stays in 2 is returned as 2,
    // and the caller's check fails instead of hanging.
    for (int i = 0; i < 500 && c.state() == 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return c.state();
}

// accept() returns null at once while nobody waits, so it is repeated for about a second. After
// that the result is empty, which is why callers assert it before use.
Socket AcceptOne(lmNetworkConnection& listener)
{
    for (int i = 0; i < 500; ++i) {
        if (lmNetworkConnection* c = listener.accept())
            return Socket(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Socket();
}

TEST(Sockets, ANewSocketIsIdleWithNothingSet)
{
    Socket tcp = Make(false);
    EXPECT_EQ(0, tcp->state());
    EXPECT_EQ(-1, tcp->local_port());
    EXPECT_EQ(-1, tcp->remote_port());
    EXPECT_EQ("", tcp->local_ip());
    EXPECT_FALSE(tcp->listen());            // never bound
    EXPECT_EQ(nullptr, tcp->accept());      // not listening
    EXPECT_EQ("", tcp->read());             // not connected
    EXPECT_EQ(0, tcp->write("x"));
    EXPECT_FALSE(tcp->wait(1000));
    Socket udp = Make(true);
    // Bound first, so that the refused listen() below is due to UDP and not to a missing bind as
    // above.
    ASSERT_TRUE(udp->bind("", 0));
    EXPECT_FALSE(udp->listen());            // UDP does not listen
    EXPECT_FALSE(udp->wait(1000));          // nor waits unconnected
    EXPECT_FALSE(udp->wait(-5));
}

TEST(Sockets, TcpListenAcceptConnectTalkAndClose)
{
    Socket listener = Make(false);
    ASSERT_TRUE(listener->bind("", 0));
    // An empty address binds to all interfaces. Port 0 lets the system choose, so the port can
    // only be checked to be above 0.
    EXPECT_EQ("0.0.0.0", listener->local_ip());
    EXPECT_GT(listener->local_port(), 0);
    EXPECT_EQ(0, listener->state());
    ASSERT_TRUE(listener->listen());
    EXPECT_EQ(1, listener->state());
    EXPECT_EQ(nullptr, listener->accept());  // nothing waits
    EXPECT_EQ(1, listener->state());

    Socket client = Make(false);
    // True means that the attempt has begun; the state may still be 2, hence Settled() further
    // down.
    ASSERT_TRUE(client->connect("127.0.0.1", listener->local_port()));
    Socket server = AcceptOne(*listener);
    ASSERT_TRUE(server);
    EXPECT_EQ(3, server->state());
    EXPECT_EQ("127.0.0.1", server->remote_ip());
    EXPECT_GT(server->remote_port(), 0);
    EXPECT_EQ(listener->local_port(), server->local_port());
    EXPECT_EQ(3, Settled(*client));

    const std::string bytes("hello\0world", 11);
    EXPECT_EQ(11, client->write(bytes));
    ASSERT_TRUE(server->wait(2000000));
    EXPECT_EQ(bytes, server->read());
    EXPECT_EQ("", server->remote_ip());      // a TCP read carries no sender
    EXPECT_EQ(0, server->remote_port());
    EXPECT_EQ("", server->read());           // nothing more: would block
    EXPECT_EQ(3, server->state());
    EXPECT_FALSE(server->wait(1000));        // times out

    // An empty write sends nothing and keeps the connection.
    EXPECT_EQ(0, client->write(""));
    EXPECT_EQ(3, client->state());

    // Dropping the reference closes the client's end. The end of the stream wakes wait(), but only
    // the read moves the state to 4; its empty result looks the same as "nothing yet".
    client.reset();
    ASSERT_TRUE(server->wait(2000000));
    EXPECT_EQ("", server->read());
    EXPECT_EQ(4, server->state());           // the peer closed
}

// A connection that the peer resets fails the next read, whose line names
// the call that failed.
TEST(Sockets, AReceiveThatFailsNamesItsCallAndEndsTheConnection)
{
    Socket listener = Make(false);
    ASSERT_TRUE(listener->bind("127.0.0.1", 0));
    ASSERT_TRUE(listener->listen());
    Socket client = Make(false);
    ASSERT_TRUE(client->connect("127.0.0.1", listener->local_port()));
    Socket server = AcceptOne(*listener);
    ASSERT_TRUE(server);
    // The client must be connected before the reset, since wait() refuses a socket that is not.
    ASSERT_EQ(3, Settled(*client));
    // Closed with no time to linger, the connection is reset.
    const linger reset{1, 0};
    // Lingering switched on with zero seconds makes the close send a reset instead of an orderly
    // end, which the client would read as a plain close without an error.
    ASSERT_EQ(0, setsockopt(server->GetDescriptor(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset));
    server.reset();
    ASSERT_TRUE(client->wait(2000000));
    testing::internal::CaptureStderr();
    EXPECT_EQ("", client->read());
    EXPECT_EQ(std::string("recvfrom: ") + std::strerror(ECONNRESET) + "\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(4, client->state());
}

TEST(Sockets, UdpSendsToAndRecordsItsSender)
{
    Socket a = Make(true);
    Socket b = Make(true);
    ASSERT_TRUE(a->bind("127.0.0.1", 0));
    ASSERT_TRUE(b->bind("127.0.0.1", 0));
    EXPECT_EQ(5, a->write_to("ping!", "127.0.0.1", b->local_port()));
    std::string got;
    // Polls read(), because wait() refuses an unconnected UDP socket.
    for (int i = 0; i < 500 && got.empty(); ++i) {
        got = b->read();
        if (got.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ("ping!", got);
    EXPECT_EQ("127.0.0.1", b->remote_ip());
    EXPECT_EQ(a->local_port(), b->remote_port());
    // Receiving records the sender but does not connect to it.
    EXPECT_EQ(0, b->state());
    // A connected UDP socket writes to its peer.
    ASSERT_TRUE(b->connect("127.0.0.1", a->local_port()));
    // No handshake is needed for UDP, so the state is 3 at once and Settled() is not called.
    EXPECT_EQ(3, b->state());
    EXPECT_EQ(4, b->write("pong"));
    // A datagram longer than 2048 bytes yields its first 2048.
    EXPECT_EQ(3000, b->write(std::string(3000, 'z')));
    // A read takes one datagram, so "pong" and the long one do not merge even if both have
    // arrived.
    std::vector<std::string> reads;
    for (int i = 0; i < 500 && reads.size() < 2; ++i) {
        std::string r = a->read();
        if (r.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        else
            reads.push_back(r);
    }
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ("pong", reads[0]);
    EXPECT_EQ(std::string(2048, 'z'), reads[1]);
}

TEST(Sockets, BadAddressesAndRefusedConnections)
{
    Socket udp = Make(true);
    ASSERT_TRUE(udp->bind("", 0));
    // "localhost" is among the bad ones: write_to takes a dotted address of four numbers and looks
    // up no names.
    for (const char* ip : {"256.1.1.1", "localhost", "", "1.2.3"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, udp->write_to("x", ip, 9)) << ip;
        EXPECT_EQ("bad ip address\n", testing::internal::GetCapturedStderr()) << ip;
    }
    // A port nobody listens on: the attempt fails, and the state says so.
    Socket probe = Make(false);
    // Binding finds a free port; the number is read before the reset gives the port up again.
    ASSERT_TRUE(probe->bind("127.0.0.1", 0));
    const int closedPort = probe->local_port();
    probe.reset();
    Socket tcp = Make(false);
    // The refusal may come from connect() itself or a little later, so the state is checked only
    // if the attempt began.
    if (tcp->connect("127.0.0.1", closedPort)) {
        EXPECT_EQ(4, Settled(*tcp));
    }
    EXPECT_EQ(0, tcp->write("x"));
    EXPECT_FALSE(tcp->wait(1000));
    // Which state this is depends on the branch above, so it is noted and not written as a number.
    const int before = tcp->state();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tcp->connect("no such host.invalid", 80));
    EXPECT_NE("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(before, tcp->state());  // a failed connect leaves the object as it was
}

TEST(Sockets, DescriptorsAboveSelectsLimitWork)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The filler goes up to 1100 and the sockets come on top, so 1200 leaves room for both.
    if (limit.rlim_max < 1200)
        GTEST_SKIP() << "the descriptor limit is below 1200";
    const rlimit saved = limit;
    limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
    std::vector<int> filler;
    // dup() returns the lowest free number, so once the filler reaches 1100 the numbers below are
    // taken and the sockets made next lie above 1024, the usual limit of select().
    while (filler.empty() || filler.back() < 1100) {
        const int fd = dup(0);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
    }
    Socket listener = Make(false);
    ASSERT_TRUE(listener->bind("127.0.0.1", 0));
    ASSERT_TRUE(listener->listen());
    EXPECT_GT(listener->GetDescriptor(), 1024);
    Socket client = Make(false);
    ASSERT_TRUE(client->connect("127.0.0.1", listener->local_port()));
    Socket server = AcceptOne(*listener);
    ASSERT_TRUE(server);
    EXPECT_EQ(3, Settled(*client));
    EXPECT_EQ(3, client->write("far"));
    ASSERT_TRUE(server->wait(2000000));
    EXPECT_EQ("far", server->read());
    listener.reset();
    client.reset();
    server.reset();
    for (int fd : filler)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Sockets, TheOutwardAddressComesFromTheProbesRoute)
{
    const lmOnlineSettings saved = LmOnlineSettings();
    lmOnlineSettings s = saved;
    // A loopback probe is routed over the loopback interface, so the answer is known without an
    // outside network.
    s.wanProbeAddress = "127.0.0.1";
    LmSetOnlineSettings(s);
    Socket c = Make(false);
    EXPECT_EQ("127.0.0.1", c->wan_ip());
    // An address that cannot be resolved gives the local address.
    s.wanProbeAddress = "not an address.invalid";
    LmSetOnlineSettings(s);
    // Not bound yet, so the local address it falls back to is empty; after the bind the same call
    // gives 127.0.0.1.
    EXPECT_EQ("", c->wan_ip());
    ASSERT_TRUE(c->bind("127.0.0.1", 0));
    EXPECT_EQ("127.0.0.1", c->wan_ip());
    LmSetOnlineSettings(saved);
}

} // namespace
