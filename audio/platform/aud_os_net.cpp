/*
 * Implements TCP over IPv4 sockets and turns failed socket calls into AUD_RESULT codes. Connect
 * resolves the host under the lock that Init creates, connects with a time-out and hands out a
 * blocking socket; Listen and Accept hand out non-blocking ones. Read, Receive and ReadLine all
 * end in receiveSome, which polls before recv only on a blocking socket, so the shared read
 * time-out governs connected sockets and not accepted ones. Before Init or after Shutdown, lookups
 * run without the lock.
 */
#include "audio/platform/aud_os_net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "audio/platform/aud_os_misc.h"

#include <atomic>

namespace {
const int s_connectTimeoutMs = 5000;
// Atomic so that one thread can change the time-out while others read sockets; relaxed order is
// enough, as no other data hangs on it.
std::atomic<int> s_readTimeoutMs {5000};
AUD_OS_CRITICALSECTION* s_hostLock = nullptr;

bool setBlocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

bool wouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// Takes dotted IPv4 text without the lock or the resolver. Other names go through getaddrinfo, and
// the first address of its list is used; a failed lookup gives AUD_ERR_NET_URL.
AUD_RESULT resolveHost(const char* host, in_addr* addr)
{
    if (inet_pton(AF_INET, host, addr) == 1)
        return AUD_OK;
    // Resolution stays serialised as the platform's resolver once required.
    if (s_hostLock) {
        AUD_RESULT r = AUD_OS_CriticalSection_Enter(s_hostLock);
        if (r != AUD_OK)
            return r;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Asking for IPv4 alone is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    AUD_RESULT result = AUD_ERR_NET_URL;
    if (host[0] && getaddrinfo(host, nullptr, &hints, &list) == 0 && list) {
        *addr = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
        result = AUD_OK;
    }
    if (list)
        freeaddrinfo(list);
    if (s_hostLock)
        AUD_OS_CriticalSection_Leave(s_hostLock);
    return result;
}

bool waitWritable(int fd, int timeoutMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv;
    // select wants seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    if (select(fd + 1, nullptr, &set, nullptr, &tv) <= 0)
        return false;
    int err = 0;
    socklen_t len = sizeof(err);
    // A failed connect also makes the socket writable, so only SO_ERROR tells success from
    // refusal.
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// A blocking socket waits for the peer at most the read time-out; a
// non-blocking one answers at once, as before.
AUD_RESULT waitReadable(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || (flags & O_NONBLOCK))
        return AUD_OK;
    pollfd entry;
    entry.fd = fd;
    entry.events = POLLIN;
    entry.revents = 0;
    for (;;) {
        // A hang-up or socket error also makes poll return above 0; the recv that follows then
        // reports it.
        const int n = poll(&entry, 1, s_readTimeoutMs.load(std::memory_order_relaxed));
        if (n > 0)
            return AUD_OK;
        if (n == 0)
            return AUD_ERR_HTTP_TIMEOUT;
        // An interrupted wait starts again with the full time-out, so signals can stretch it.
        if (errno != EINTR)
            return AUD_ERR_NET_SOCKET_ERROR;
    }
}

// One recv after the wait; 0 bytes means the peer closed.
AUD_RESULT receiveSome(int fd, void* buffer, unsigned int length, unsigned int* got)
{
    *got = 0;
    for (;;) {
        const AUD_RESULT waited = waitReadable(fd);
        if (waited != AUD_OK)
            return waited;
        const ssize_t n = recv(fd, buffer, length, 0);
        if (n == 0)
            return AUD_ERR_FILE_EOF;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return wouldBlock(errno) ? AUD_ERR_NET_WOULD_BLOCK : AUD_ERR_NET_SOCKET_ERROR;
        }
        *got = static_cast<unsigned int>(n);
        return AUD_OK;
    }
}

// Refusing a zero length here lets receiveSome take a recv of 0 bytes as the peer's close, since a
// zero-length recv would return 0 as well.
AUD_RESULT checkTransfer(AUD_OS_SOCKET sock, const void* data, unsigned int length, const unsigned int* count)
{
    if (sock == AUD_OS_SOCKET_NONE)
        return AUD_ERR_NET_SOCKET_ERROR;
    if (!data || !length || !count)
        return AUD_ERR_INVALID_PARAM;
    return AUD_OK;
}
}  // namespace

AUD_RESULT AUD_OS_Net_Init()
{
    // A second Init keeps the existing lock. Calls are not counted, so the first Shutdown frees it
    // for all.
    if (s_hostLock)
        return AUD_OK;
    return AUD_OS_CriticalSection_Create(&s_hostLock, false);
}

AUD_RESULT AUD_OS_Net_Shutdown()
{
    if (!s_hostLock)
        return AUD_OK;
    AUD_RESULT r = AUD_OS_CriticalSection_Free(s_hostLock, false);
    s_hostLock = nullptr;
    return r;
}

// The socket is non-blocking only while connecting, which lets the wait be limited to 5000 ms; the
// name lookup comes earlier and is not covered by that limit. Each failure after the socket is
// made closes it, and *sock is written only on success.
AUD_RESULT AUD_OS_Net_Connect(const char* host, unsigned short port, AUD_OS_SOCKET* sock)
{
    if (!host || !sock)
        return AUD_ERR_INVALID_PARAM;
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    AUD_RESULT r = resolveHost(host, &addr.sin_addr);
    if (r != AUD_OK)
        return r;

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return AUD_ERR_MEMORY;
    if (!setBlocking(fd, false)) {
        close(fd);
        return AUD_ERR_NET_CONNECT;
    }
    // Zero means connected at once; EINPROGRESS means the handshake is still running, and
    // waitWritable sees it out.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno != EINPROGRESS && !wouldBlock(errno)) {
            close(fd);
            return AUD_ERR_NET_CONNECT;
        }
        if (!waitWritable(fd, s_connectTimeoutMs)) {
            close(fd);
            return AUD_ERR_NET_CONNECT;
        }
    }
    if (!setBlocking(fd, true)) {
        close(fd);
        return AUD_ERR_NET_CONNECT;
    }
    *sock = fd;
    return AUD_OK;
}

AUD_RESULT AUD_OS_Net_Listen(unsigned short port, AUD_OS_SOCKET* sock)
{
    if (!sock)
        return AUD_ERR_INVALID_PARAM;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return AUD_ERR_MEMORY;
    int on = 1;
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // SO_REUSEADDR must be set before bind: it lets the port be bound again while old connections
    // linger in TIME_WAIT.
    if (!setBlocking(fd, false) || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 3) != 0) {
        close(fd);
        return AUD_ERR_NET_SOCKET_ERROR;
    }
    *sock = fd;
    return AUD_OK;
}

// With a listener from AUD_OS_Net_Listen this does not wait: when no connection is pending it
// returns AUD_ERR_NET_WOULD_BLOCK.
AUD_RESULT AUD_OS_Net_Accept(AUD_OS_SOCKET listener, AUD_OS_SOCKET* sock)
{
    if (listener == AUD_OS_SOCKET_NONE)
        return AUD_ERR_NET_SOCKET_ERROR;
    if (!sock)
        return AUD_ERR_INVALID_PARAM;
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0)
        return wouldBlock(errno) ? AUD_ERR_NET_WOULD_BLOCK : AUD_ERR_NET_SOCKET_ERROR;
    setBlocking(fd, false);
    *sock = fd;
    return AUD_OK;
}

AUD_RESULT AUD_OS_Net_Close(AUD_OS_SOCKET sock)
{
    if (sock != AUD_OS_SOCKET_NONE)
        close(sock);
    return AUD_OK;
}

// Uses shutdown and not close: the descriptor number stays taken, so a thread still using the
// socket cannot end up on a new one opened under the same number.
AUD_RESULT AUD_OS_Net_Abort(AUD_OS_SOCKET sock)
{
    if (sock != AUD_OS_SOCKET_NONE)
        shutdown(sock, SHUT_RDWR);
    return AUD_OK;
}

// Loops because send may take only part of the data. On failure *written holds the bytes sent so
// far, so after a would-block the caller can go on from there.
AUD_RESULT AUD_OS_Net_Write(AUD_OS_SOCKET sock, const void* data, unsigned int length, unsigned int* written)
{
    AUD_RESULT r = checkTransfer(sock, data, length, written);
    if (r != AUD_OK)
        return r;
    *written = 0;
    const char* p = static_cast<const char*>(data);
    while (*written < length) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
        // default ends the process.
        ssize_t n = send(sock, p + *written, length - *written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return wouldBlock(errno) ? AUD_ERR_NET_WOULD_BLOCK : AUD_ERR_NET_SOCKET_ERROR;
        }
        *written += static_cast<unsigned int>(n);
    }
    return AUD_OK;
}

// Fills the whole length or fails, and *read then tells how much came before the failure. The
// time-out applies to each wait and not to the whole: at 5000 ms, a peer that sends one byte every
// 4 s does not time out.
AUD_RESULT AUD_OS_Net_Read(AUD_OS_SOCKET sock, void* buffer, unsigned int length, unsigned int* read)
{
    AUD_RESULT r = checkTransfer(sock, buffer, length, read);
    if (r != AUD_OK)
        return r;
    *read = 0;
    char* p = static_cast<char*>(buffer);
    while (*read < length) {
        unsigned int got = 0;
        r = receiveSome(sock, p + *read, length - *read, &got);
        if (r != AUD_OK)
            return r;
        *read += got;
    }
    return AUD_OK;
}

AUD_RESULT AUD_OS_Net_Receive(AUD_OS_SOCKET sock, void* buffer, unsigned int capacity, unsigned int* read)
{
    const AUD_RESULT r = checkTransfer(sock, buffer, capacity, read);
    return r != AUD_OK ? r : receiveSome(sock, buffer, capacity, read);
}

void AUD_OS_Net_SetReadTimeout(int milliseconds)
{
    // Zero or less falls back to 5000, since poll would return at once on 0 and wait without end
    // on a negative value.
    s_readTimeoutMs.store(milliseconds > 0 ? milliseconds : s_connectTimeoutMs, std::memory_order_relaxed);
}

int AUD_OS_Net_GetReadTimeout()
{
    return s_readTimeoutMs.load(std::memory_order_relaxed);
}

// Takes one byte per recv, so nothing after the line feed is consumed and the next read starts
// right behind it.
AUD_RESULT AUD_OS_Net_ReadLine(AUD_OS_SOCKET sock, char* buffer, unsigned int capacity)
{
    if (sock == AUD_OS_SOCKET_NONE)
        return AUD_ERR_NET_SOCKET_ERROR;
    if (!buffer || !capacity)
        return AUD_ERR_INVALID_PARAM;
    unsigned int stored = 0;
    AUD_RESULT result = AUD_OK;
    while (stored < capacity) {
        char c;
        unsigned int got = 0;
        result = receiveSome(sock, &c, 1, &got);
        if (result != AUD_OK)
            break;
        if (c == '\n')
            break;
        if (c != '\r')
            buffer[stored++] = c;
    }
    // Runs on failure too, so what came before a time-out can be read as text. For "OK", a
    // carriage return and a line feed, stored is 2 and the terminator goes to index 2.
    buffer[stored < capacity - 1 ? stored : capacity - 1] = 0;
    return result;
}
