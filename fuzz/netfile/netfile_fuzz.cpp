// The audio library's network file over a fake transport: the input is what
// the server sends, read by every connection in turn (a redirect's next
// answer follows the first), so status lines, headers, redirects, chunked
// bodies and ICY metadata blocks all come from the fuzzer; nothing leaves
// the process. The first byte picks the address asked for.
#include <algorithm>
#include <cstring>
#include <string>

#include "audio/core/aud_file_net.h"
#include "audio/core/aud_metadata.h"
#include "audio/platform/aud_os_net.h"
#include "fuzz/common/fuzztarget.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_left = 0;
bool g_open = false;
const AUD_OS_SOCKET FAKE = 7;

bool usable(AUD_OS_SOCKET sock)
{
    return sock == FAKE && g_open;
}

const char* const URLS[] = {
    "http://radio.example/stream.mp3",
    "http://user:secret@radio.example:8000/live.ogg",
    "http://radio.example/",
    "icy://radio.example/x",
};

std::string seed(int url, const std::string& answer)
{
    return std::string(1, static_cast<char>(url)) + answer;
}

}  // namespace

AUD_RESULT AUD_OS_Net_Init()
{
    return AUD_OK;
}
AUD_RESULT AUD_OS_Net_Shutdown()
{
    return AUD_OK;
}
AUD_RESULT AUD_OS_Net_Listen(unsigned short, AUD_OS_SOCKET*)
{
    return AUD_ERR_NET_CONNECT;
}
AUD_RESULT AUD_OS_Net_Accept(AUD_OS_SOCKET, AUD_OS_SOCKET*)
{
    return AUD_ERR_NET_WOULD_BLOCK;
}

AUD_RESULT AUD_OS_Net_Connect(const char* host, unsigned short, AUD_OS_SOCKET* sock)
{
    if (!host || !sock)
        return AUD_ERR_INVALID_PARAM;
    g_open = true;
    *sock = FAKE;
    return AUD_OK;
}

AUD_RESULT AUD_OS_Net_Close(AUD_OS_SOCKET sock)
{
    if (sock == FAKE)
        g_open = false;
    return AUD_OK;
}

AUD_RESULT AUD_OS_Net_Abort(AUD_OS_SOCKET)
{
    return AUD_OK;
}

AUD_RESULT AUD_OS_Net_Write(AUD_OS_SOCKET sock, const void* data, unsigned int length, unsigned int* written)
{
    if (!usable(sock) || (!data && length) || !written)
        return AUD_ERR_NET_SOCKET_ERROR;
    *written = length;
    return AUD_OK;
}

AUD_RESULT AUD_OS_Net_Read(AUD_OS_SOCKET sock, void* buffer, unsigned int length, unsigned int* read)
{
    if (!usable(sock) || !buffer || !read)
        return AUD_ERR_NET_SOCKET_ERROR;
    const size_t n = std::min<size_t>(length, g_left);
    memcpy(buffer, g_data, n);
    g_data += n;
    g_left -= n;
    *read = static_cast<unsigned int>(n);
    return n < length ? AUD_ERR_FILE_EOF : AUD_OK;
}

// Whatever has arrived, up to the capacity; the end of the input is the end of the stream.
AUD_RESULT AUD_OS_Net_Receive(AUD_OS_SOCKET sock, void* buffer, unsigned int capacity, unsigned int* read)
{
    if (!usable(sock) || !buffer || !read)
        return AUD_ERR_NET_SOCKET_ERROR;
    const size_t n = std::min<size_t>(capacity, g_left);
    memcpy(buffer, g_data, n);
    g_data += n;
    g_left -= n;
    *read = static_cast<unsigned int>(n);
    return n ? AUD_OK : AUD_ERR_FILE_EOF;
}

void AUD_OS_Net_SetReadTimeout(int) { }
int AUD_OS_Net_GetReadTimeout()
{
    return 1;
}

AUD_RESULT AUD_OS_Net_ReadLine(AUD_OS_SOCKET sock, char* buffer, unsigned int capacity)
{
    if (!usable(sock))
        return AUD_ERR_NET_SOCKET_ERROR;
    if (!buffer || !capacity)
        return AUD_ERR_INVALID_PARAM;
    unsigned int stored = 0;
    AUD_RESULT result = AUD_OK;
    while (stored < capacity) {
        if (!g_left) {
            result = AUD_ERR_FILE_EOF;
            break;
        }
        const char c = static_cast<char>(*g_data++);
        --g_left;
        if (c == '\n')
            break;
        if (c != '\r')
            buffer[stored++] = c;
    }
    buffer[stored < capacity - 1 ? stored : capacity - 1] = 0;
    return result;
}

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    seeds.push_back(
        {"plain", seed(0, "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 10\r\n\r\n0123456789")});
    seeds.push_back({"chunked",
        seed(1,
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/ogg\r\n\r\n"
            "4\r\nOggS\r\n6;ext=1\r\n012345\r\n0\r\n\r\n")});
    std::string meta = "StreamTitle='Song';";
    meta.resize(32, '\0');
    seeds.push_back({"icy",
        seed(2,
            "ICY 200 OK\r\nicy-name: Radio\r\nicy-genre: Pop\r\nicy-metaint: 8\r\n"
            "icy-br: 128\r\n\r\nABCDEFGH\x02" +
                meta + "IJKLMNOP" + std::string(1, '\0') + "QRSTUVWX")});
    seeds.push_back({"redirect",
        seed(0,
            "HTTP/1.1 302 Found\r\nLocation: http://other.example:81/b.ogg\r\n\r\n"
            "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nOggS")});
    seeds.push_back({"relative",
        seed(3,
            "HTTP/1.1 301 Moved\r\nLocation: /next.mp3\r\n\r\n"
            "HTTP/1.1 403 Forbidden\r\n\r\nHTTP/1.1 200 OK\r\n\r\nxyz")});
    seeds.push_back({"partial",
        seed(0,
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/4\r\nicy-metaint: 2\r\n\r\nab\x01"
            "StreamUrl='http://x/';  cd")});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    g_data = data + 1;
    g_left = size - 1;
    g_open = false;
    AUD::NetFile file;
    file.init(nullptr, 0, 0);
    const char* url = URLS[data[0] % (sizeof(URLS) / sizeof(URLS[0]))];
    if (file.open(url, 0, 0, nullptr) == AUD_OK) {
        char buffer[1024];
        unsigned int got = 0;
        for (int i = 0; i < 256 && file.read(buffer, 1, sizeof(buffer), &got) == AUD_OK && got; ++i) { }
        AUD::Metadata* tags = nullptr;
        if (file.getTags(&tags) == AUD_OK && tags) {
            int count = 0, updated = 0;
            tags->getNumTags(&count, &updated);
            AUD_TAG tag;
            for (int i = 0; i < count && i < 64; ++i)
                tags->getTag(nullptr, i, &tag);
        }
        file.seek(0, 0);
    }
    file.close();
    return 0;
}
