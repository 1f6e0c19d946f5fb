/*
 * Drives the socket layer over a real loopback TCP connection and checks result codes and the
 * bytes that arrive. The fixture listens on a port picked by the system, connects a client to it
 * and polls until the accepted side appears; tests then write through the client and read through
 * the server. Data crosses the kernel between those steps, so short sleeps separate a write or
 * close from the read that expects it. A last test without the fixture covers bad arguments and a
 * refused connection.
 */
#include "audio/platform/aud_os_net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "audio/platform/aud_os_misc.h"

namespace {

// A connected loopback pair: `client` blocking, `server` non-blocking.
class AudOsNet : public ::testing::Test {
protected:
    AUD_OS_SOCKET listener = AUD_OS_SOCKET_NONE;
    AUD_OS_SOCKET client = AUD_OS_SOCKET_NONE;
    AUD_OS_SOCKET server = AUD_OS_SOCKET_NONE;
    unsigned short port = 0;

    // Port 0 lets the system choose a free port, so getsockname has to read the real one back
    // before the client can connect.
    void SetUp() override
    {
        ASSERT_EQ(AUD_OK, AUD_OS_Net_Init());
        ASSERT_EQ(AUD_OK, AUD_OS_Net_Listen(0, &listener));
        sockaddr_in addr;
        socklen_t len = sizeof(addr);
        ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
        port = ntohs(addr.sin_port);
        ASSERT_EQ(AUD_OK, AUD_OS_Net_Connect("127.0.0.1", port, &client));
        AUD_RESULT r;
        // The listener does not block, so accept is polled: at most 200 tries with 5 ms between
        // them, about one second. The result is assigned inside the condition, after the count
        // check, so r holds a value from the first pass on.
        for (int i = 0; i < 200 && (r = AUD_OS_Net_Accept(listener, &server)) == AUD_ERR_NET_WOULD_BLOCK; ++i)
            AUD_OS_Time_Sleep(5);
        ASSERT_EQ(AUD_OK, r);
    }
    void TearDown() override
    {
        AUD_OS_Net_Close(client);
        AUD_OS_Net_Close(server);
        AUD_OS_Net_Close(listener);
        AUD_OS_Net_Shutdown();
    }
    // Sends the text without its terminating zero. A failed ASSERT here leaves only this helper;
    // the calling test carries on.
    void send(const char* text)
    {
        unsigned int written = 0;
        ASSERT_EQ(AUD_OK, AUD_OS_Net_Write(client, text, static_cast<unsigned int>(strlen(text)), &written));
        ASSERT_EQ(strlen(text), written);
        AUD_OS_Time_Sleep(20);  // let loopback deliver
    }
};

TEST_F(AudOsNet, ReadLineDropsCarriageReturnsAndSplitsLines)
{
    send("abc\r\nxyz\n");
    char line[16];
    memset(line, '#', sizeof(line));
    EXPECT_EQ(AUD_OK, AUD_OS_Net_ReadLine(server, line, sizeof(line)));
    EXPECT_STREQ("abc", line);
    EXPECT_EQ(AUD_OK, AUD_OS_Net_ReadLine(server, line, sizeof(line)));
    EXPECT_STREQ("xyz", line);
}

TEST_F(AudOsNet, ReadLineCapacityCutsAndLeavesTheRest)
{
    send("abcdef\n");
    char line[3];
    // With room for 3, the call takes a, b and c from the socket and then puts the terminator over
    // c. That byte is lost, so the next line starts at d.
    EXPECT_EQ(AUD_OK, AUD_OS_Net_ReadLine(server, line, sizeof(line)));
    EXPECT_STREQ("ab", line) << "the terminator overwrites the last stored byte";
    char rest[16];
    EXPECT_EQ(AUD_OK, AUD_OS_Net_ReadLine(server, rest, sizeof(rest)));
    EXPECT_STREQ("def", rest);
}

TEST_F(AudOsNet, ReadLineTerminatesOnWouldBlockAndReportsClose)
{
    send("partial");
    char line[16];
    memset(line, '#', sizeof(line));
    // No newline was sent, so the call stores 7 bytes and then runs out of data. Those bytes are
    // consumed: the read below returns only the later text.
    EXPECT_EQ(AUD_ERR_NET_WOULD_BLOCK, AUD_OS_Net_ReadLine(server, line, sizeof(line)));
    EXPECT_STREQ("partial", line) << "text must be terminated even when the socket would block";

    send("tail");
    AUD_OS_Net_Close(client);
    // TearDown closes client again, so the handle is reset here; otherwise a descriptor number
    // already given back would be closed twice.
    client = AUD_OS_SOCKET_NONE;
    AUD_OS_Time_Sleep(20);
    memset(line, '#', sizeof(line));
    EXPECT_EQ(AUD_ERR_FILE_EOF, AUD_OS_Net_ReadLine(server, line, sizeof(line))) << "a closed peer is not success";
    EXPECT_STREQ("tail", line);
}

TEST_F(AudOsNet, ReadWaitsForAllBytesAndReportsClose)
{
    send("0123456789");
    char buf[10];
    unsigned int got = 0;
    // The server side is non-blocking: a second read finds nothing yet.
    EXPECT_EQ(AUD_OK, AUD_OS_Net_Read(server, buf, 10, &got));
    EXPECT_EQ(10u, got);
    EXPECT_EQ(0, memcmp(buf, "0123456789", 10));
    EXPECT_EQ(AUD_ERR_NET_WOULD_BLOCK, AUD_OS_Net_Read(server, buf, 4, &got));
    send("ab");
    AUD_OS_Net_Close(client);
    client = AUD_OS_SOCKET_NONE;
    AUD_OS_Time_Sleep(20);
    // Four bytes are asked for but only two arrive before the close, so the result is end of file
    // while the count still says 2.
    EXPECT_EQ(AUD_ERR_FILE_EOF, AUD_OS_Net_Read(server, buf, 4, &got));
    EXPECT_EQ(2u, got) << "the bytes before the close are counted";
}

TEST_F(AudOsNet, WriteToClosedPeerIsAnErrorNotASignal)
{
    AUD_OS_Net_Close(server);
    server = AUD_OS_SOCKET_NONE;
    AUD_OS_Time_Sleep(20);
    static char big[1 << 16];
    unsigned int written = 0;
    AUD_RESULT r = AUD_OK;
    // The first writes after the peer has closed can still succeed, because the kernel accepts
    // them before the reset comes back. Repeating up to 50 blocks of 64 KiB gives the error time
    // to show. The process must also survive, since POSIX by default raises SIGPIPE for such a
    // write.
    for (int i = 0; i < 50 && r == AUD_OK; ++i)
        r = AUD_OS_Net_Write(client, big, sizeof(big), &written);
    EXPECT_EQ(AUD_ERR_NET_SOCKET_ERROR, r);
}

TEST(AudOsNetArgs, FailuresAreResultCodes)
{
    struct Case {
        const char* what;
        AUD_RESULT got;
        AUD_RESULT want;
    };
    char buf[4];
    unsigned int n = 0;
    AUD_OS_SOCKET s = AUD_OS_SOCKET_NONE;
    AUD_OS_SOCKET accepted = AUD_OS_SOCKET_NONE;
    ASSERT_EQ(AUD_OK, AUD_OS_Net_Listen(0, &s));
    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // The calls run here, in the order written, while the listener is still open. Only their
    // results are stored, and the loop at the end compares them.
    Case cases[] = {
        {"accept without a pending peer", AUD_OS_Net_Accept(s, &accepted), AUD_ERR_NET_WOULD_BLOCK},
        {"accept on no socket", AUD_OS_Net_Accept(AUD_OS_SOCKET_NONE, &accepted), AUD_ERR_NET_SOCKET_ERROR},
        {"accept without out", AUD_OS_Net_Accept(s, nullptr), AUD_ERR_INVALID_PARAM},
        {"write on no socket", AUD_OS_Net_Write(AUD_OS_SOCKET_NONE, buf, 4, &n), AUD_ERR_NET_SOCKET_ERROR},
        {"write of nothing", AUD_OS_Net_Write(s, buf, 0, &n), AUD_ERR_INVALID_PARAM},
        {"read without out", AUD_OS_Net_Read(s, buf, 4, nullptr), AUD_ERR_INVALID_PARAM},
        {"readline on no socket", AUD_OS_Net_ReadLine(AUD_OS_SOCKET_NONE, buf, 4), AUD_ERR_NET_SOCKET_ERROR},
        {"readline with no room", AUD_OS_Net_ReadLine(s, buf, 0), AUD_ERR_INVALID_PARAM},
        {"connect to an empty host name", AUD_OS_Net_Connect("", 80, &accepted), AUD_ERR_NET_URL},
    };
    AUD_OS_Net_Close(s);
    AUD_OS_SOCKET c = AUD_OS_SOCKET_NONE;
    // The listener was closed just above, so nothing accepts on its port and the connection is
    // refused. addr still holds that port number.
    EXPECT_EQ(AUD_ERR_NET_CONNECT, AUD_OS_Net_Connect("127.0.0.1", ntohs(addr.sin_port), &c));
    for (const Case& c2 : cases)
        EXPECT_EQ(c2.want, c2.got) << c2.what;
}

}  // namespace
