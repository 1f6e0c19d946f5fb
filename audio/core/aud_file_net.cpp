/*
 * Streams a sound from a web or shoutcast-style server. The open parses the address, sends a GET,
 * follows redirects and passes the header lines of the final answer to readHeader, which sets the
 * body length, chunking and metadata interval. doRead then uses these to cut each read at the next
 * boundary in the stream. Header lines and body draw on one inbox, so body bytes that arrive with
 * the headers are kept. Tags collect under mTagLock until getTags hands them over, while
 * mSocketLock guards the socket against a cancel from another thread.
 */
#include "audio/core/aud_file_net.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_metadata.h"
#include "audio/core/aud_string.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

const int LINE_CAPACITY = 8192;
const int NAME_CAPACITY = 1024;
// A metadata block gives its length in one byte, in units of 16, so the longest is 255 * 16 = 4080
// bytes; the extra byte holds a closing zero.
const unsigned int META_CAPACITY = 255 * 16 + 1;
// One doRead asks for no more than this, however large the caller's buffer is.
const unsigned int MAX_BODY_READ = 4096;
const int MAX_REDIRECTS = 16;
// A header block beyond these is no answer a player can use.
const int MAX_HEADER_LINES = 128;
const unsigned int MAX_HEADER_BYTES = 65536;
const int TAG_TYPE_SHOUTCAST = 4;
const int TAG_TYPE_ICECAST = 5;

// mms marks an address that parses but that the open then refuses as unsupported.
struct SchemeInfo {
    const char* text;
    bool mms;
};

// The header keys that become tags; the tag name is the key without its
// colon and trailing space.
const char* const s_icyKeys[] = {"icy-br:", "icy-pub:", "icy-notice1:", "icy-notice2:", "icy-name:", "icy-genre:",
    "icy-url:", "icy-irc:", "icy-icq:", "icy-aim:"};
// These match only with the space after the colon, while the icy keys also match when the value
// follows the colon directly.
const char* const s_iceKeys[] = {"ice-bitrate: ", "ice-description: ", "ice-public: ", "ice-name: ", "ice-genre: ",
    "ice-url: ", "ice-irc: ", "ice-icq: ", "ice-aim: ", "ice-audio-info: ", "ice-private: "};

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A carriage return is not a blank here; receiveLine has already dropped it from header lines.
bool isBlank(char c)
{
    return c == '\t' || c == '\n' || c == ' ';
}

const char* skipBlanks(const char* text)
{
    while (*text && isBlank(*text))
        text++;
    return text;
}

// "http://", or the same with two backslashes, in any letter case.
int schemeLength(const char* url, bool* mms)
{
    static const SchemeInfo schemes[] = {{"http", false}, {"https", false}, {"mms", true}};
    for (const SchemeInfo& scheme : schemes) {
        const int n = static_cast<int>(std::strlen(scheme.text));
        if (AUD_strnicmp(url, scheme.text, n) != 0 || url[n] != ':')
            continue;
        const char a = url[n + 1];
        const char b = url[n + 2];
        if ((a == '/' && b == '/') || (a == '\\' && b == '\\')) {
            *mms = scheme.mms;
            return n + 3;
        }
    }
    return 0;
}

bool endsWithNoCase(const char* text, const char* suffix)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    // The length test comes first so that the pointer can't start before the text.
    return n >= m && AUD_stricmp(text + n - m, suffix) == 0;
}

// The value of key='...'; up to the first ';' after it, less the closing quote.
bool quotedValue(const char* block, const char* key, char* out, size_t capacity)
{
    const char* start = std::strstr(block, key);
    if (!start)
        return false;
    start += std::strlen(key);
    // Without a ';' the value runs to the end of the block.
    const char* end = std::strchr(start, ';');
    if (!end)
        end = start + std::strlen(start);
    // For StreamTitle='A - B'; the end stands on the ';' and steps back over the quote. If nothing
    // lies between key and ';', end[-1] would be the key's own opening quote, hence the test
    // against start.
    if (end > start && end[-1] == '\'')
        end--;
    size_t n = static_cast<size_t>(end - start);
    // A value too long for the buffer is cut, leaving room for the zero.
    if (n >= capacity)
        n = capacity - 1;
    std::memcpy(out, start, n);
    out[n] = 0;
    return true;
}

// The open's text buffers live on the heap: opens run on worker threads
// with small stacks.
struct OpenScratch {
    // The extra byte lets connectAndRead close the text at url[NAME_CAPACITY].
    char url[NAME_CAPACITY + 1];
    char host[NAME_CAPACITY];
    char path[NAME_CAPACITY];
    // Base64 makes four characters of three: the longest user part, 1023 characters, needs 1365
    // bytes with the zero.
    char auth[NAME_CAPACITY * 2];
    char newHost[NAME_CAPACITY];
    char newPath[NAME_CAPACITY];
    char line[LINE_CAPACITY];
    char location[LINE_CAPACITY + 8];
};

}  // namespace

NetFile::NetFile()
{
    setKind(KIND_NETWORK);
    clearFlags(FLAG_SEEKABLE);
}

NetFile::~NetFile()
{
    closeSocket();
    if (mMetaBuffer)
        AUD_Free(mMetaBuffer);
    mMetaBuffer = nullptr;
    if (mTags)
        mTags->release();
    // getTags gave this list out without adding a reference for the taker, so the taker can't
    // count on it after this point.
    if (mHanded)
        mHanded->release();
    if (mTagLock)
        AUD_OS_CriticalSection_Free(mTagLock, false);
}

AUD_RESULT NetFile::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x100, sizeof(*this) + (mMetaBuffer ? META_CAPACITY : 0));
    return File::getMemoryUsedImpl(tracker);
}

AUD_RESULT NetFile::base64Encode(const char* text, char* output, int capacity)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!text || !output)
        return AUD_ERR_INVALID_PARAM;
    const size_t n = std::strlen(text);
    // Each group of three bytes, full or not, takes four characters, and the zero one more: 4
    // bytes of text need 9 bytes of room.
    const size_t needed = (n + 2) / 3 * 4 + 1;
    if (capacity <= 0 || needed > static_cast<size_t>(capacity))
        return AUD_ERR_INVALID_PARAM;
    // Read as unsigned, since a byte above 127 taken as a negative char would spill ones into the
    // other bytes of the triple.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    char* out = output;
    for (size_t i = 0; i < n; i += 3) {
        const unsigned int b0 = in[i];
        const unsigned int b1 = i + 1 < n ? in[i + 1] : 0;
        const unsigned int b2 = i + 2 < n ? in[i + 2] : 0;
        // The 24 bits are cut into four 6-bit indexes from the top. Bytes past the end count as
        // zero and their characters become '=', so "Ma" gives "TWE=".
        const unsigned int triple = b0 << 16 | b1 << 8 | b2;
        *out++ = alphabet[triple >> 18 & 63];
        *out++ = alphabet[triple >> 12 & 63];
        *out++ = i + 1 < n ? alphabet[triple >> 6 & 63] : '=';
        *out++ = i + 2 < n ? alphabet[triple & 63] : '=';
    }
    *out = 0;
    return AUD_OK;
}

// Splits an address into scheme, user part, host, port and path. Results are written as they are
// found, so a failed call may already have changed host and port. auth and mms may be null when
// the caller doesn't want them.
AUD_RESULT NetFile::parseUrl(const char* url, char* host, int hostCapacity, char* auth, int authCapacity,
    unsigned short* port, char* path, int pathCapacity, bool* mms)
{
    if (!url || !host || hostCapacity <= 0 || !port || !path || pathCapacity <= 0)
        return AUD_ERR_INVALID_PARAM;
    bool isMms = false;
    const int skip = schemeLength(url, &isMms);
    if (!skip)
        return AUD_ERR_INVALID_PARAM;
    const char* p = url + skip;

    const char* slash = std::strchr(p, '/');
    const char* at = std::strchr(p, '@');
    const char* user = nullptr;
    size_t userLength = 0;
    // An '@' counts only before the first slash; a later one belongs to the path.
    if (at && (!slash || at < slash)) {
        user = p;
        userLength = static_cast<size_t>(at - p);
        p = at + 1;
    }

    size_t hostLength = std::strcspn(p, "/:");
    if (hostLength >= static_cast<size_t>(hostCapacity))
        return AUD_ERR_INVALID_PARAM;
    std::memcpy(host, p, hostLength);
    host[hostLength] = 0;
    p += hostLength;

    *port = 80;
    if (*p == ':') {
        p++;
        *port = static_cast<unsigned short>(std::atoi(p));
        // atoi leaves p where it was, so the digits are stepped over here. After "radio:8000/live"
        // the port is 8000 and p stands on "/live"; after "radio:8000" nothing is left and the
        // path becomes "/".
        while (*p >= '0' && *p <= '9')
            p++;
    }

    if (*p == 0 || isBlank(*p))
        AUD_strncpy(path, "/", pathCapacity);
    else {
        size_t n = std::strlen(p);
        if (n >= static_cast<size_t>(pathCapacity))
            return AUD_ERR_INVALID_PARAM;
        // Trailing blanks would break the request line, where a space ends the path.
        while (n > 0 && isBlank(p[n - 1]))
            n--;
        std::memcpy(path, p, n);
        path[n] = 0;
    }

    if (auth && authCapacity > 0) {
        // Stays empty without a user part, which request takes as a sign to send no Authorization
        // line.
        auth[0] = 0;
        if (user) {
            char plain[NAME_CAPACITY];
            if (userLength >= sizeof(plain))
                return AUD_ERR_INVALID_PARAM;
            std::memcpy(plain, user, userLength);
            plain[userLength] = 0;
            // User and password are encoded as one text with the colon between them, as Basic
            // authorization expects.
            const AUD_RESULT r = base64Encode(plain, auth, authCapacity);
            if (r != AUD_OK)
                return r;
        }
    }
    if (mms)
        *mms = isMms;
    return AUD_OK;
}

// Splits the line at its first space. "HTTP/1.1 200 OK" gives protocol 1 and status 200; the
// protocol is an index into the table below, not a value of the Protocol enum. The length bounds
// only the search for the space, so the line must also end in a zero.
AUD_RESULT NetFile::parseStatusLine(const char* line, int length, int* protocol, int* status)
{
    static const char* const protocols[] = {"HTTP/1.0", "HTTP/1.1", "ICY"};
    if (!line || length <= 0 || !protocol || !status)
        return AUD_ERR_INVALID_PARAM;
    int word = 0;
    while (word < length && line[word] && line[word] != ' ')
        word++;
    // An empty word, or one with no space after it, has no status to follow.
    if (word == 0 || word >= length || line[word] != ' ')
        return AUD_ERR_INVALID_PARAM;
    int index = -1;
    // Lengths are compared too, so a word that merely begins like a known protocol is refused.
    for (int i = 0; i < 3; i++)
        if (static_cast<int>(std::strlen(protocols[i])) == word && std::strncmp(line, protocols[i], word) == 0)
            index = i;
    if (index < 0)
        return AUD_ERR_INVALID_PARAM;
    const char* code = line + word + 1;
    if (!*code)
        return AUD_ERR_INVALID_PARAM;
    *protocol = index;
    *status = std::atoi(code);
    return AUD_OK;
}

void NetFile::shutDown()
{
    AUD_OS_Net_Shutdown();
}

AUD_RESULT NetFile::addTag(int type, const char* name, const char* value, bool unique)
{
    // doOpen makes the lock, so without it nothing could guard the list.
    if (!mTagLock)
        return AUD_ERR_MEMORY;
    AUD_OS_CriticalSection_Enter(mTagLock);
    AUD_RESULT r = AUD_OK;
    // The list is made with the first tag; a stream without tags never has one.
    if (!mTags)
        mTags = Metadata::create();
    if (!mTags)
        r = AUD_ERR_MEMORY;
    else
        r = mTags->addTag(
            type, name, value, static_cast<unsigned int>(std::strlen(value) + 1), AUD_TAGDATATYPE_STRING, unique);
    AUD_OS_CriticalSection_Leave(mTagLock);
    return r;
}

AUD_RESULT NetFile::getTags(Metadata** tags)
{
    if (!tags)
        return AUD_ERR_INVALID_PARAM;
    if (!mTagLock)
        return AUD_ERR_TAGNOTFOUND;
    // The file thread adds tags while the decoder takes them: hand over what
    // came so far in a list only the taker touches.
    AUD_OS_CriticalSection_Enter(mTagLock);
    AUD_RESULT r = AUD_OK;
    // Made once and handed out again on later calls. When no tags have come yet, the caller gets
    // an empty list and AUD_OK.
    if (!mHanded)
        mHanded = Metadata::create();
    if (!mHanded)
        r = AUD_ERR_MEMORY;
    else if (mTags)
        r = mHanded->add(mTags);
    AUD_OS_CriticalSection_Leave(mTagLock);
    if (r != AUD_OK)
        return r;
    *tags = mHanded;
    return AUD_OK;
}

void NetFile::readHeader(const char* line)
{
    // The first header that points to a protocol settles it. Later ones still set their own fields
    // or tags but leave mProtocol alone, and connectAndRead picks the stream format from it.
    auto claim = [this](int protocol) {
        if (mProtocol == PROTOCOL_UNKNOWN)
            mProtocol = protocol;
    };
    if (startsWith(line, "Content-Length:")) {
        // atoi skips the blank after the colon, so " 5000" reads as 5000.
        mBodyLength = static_cast<unsigned int>(std::atoi(line + 15));
        claim(PROTOCOL_HTTP);
        return;
    }
    if (startsWith(line, "Transfer-Encoding: chunked")) {
        mChunked = true;
        claim(PROTOCOL_HTTP);
        return;
    }
    if (startsWith(line, "icy-metaint:")) {
        mMetaInterval = static_cast<unsigned int>(std::atoi(line + 12));
        claim(PROTOCOL_ICY);
        return;
    }
    struct Family {
        const char* const* keys;
        size_t count;
        int type;
        int protocol;
    };
    const Family families[] = {{s_icyKeys, sizeof(s_icyKeys) / sizeof(*s_icyKeys), TAG_TYPE_SHOUTCAST, PROTOCOL_ICY},
        {s_iceKeys, sizeof(s_iceKeys) / sizeof(*s_iceKeys), TAG_TYPE_ICECAST, PROTOCOL_ICE}};
    for (const Family& family : families) {
        for (size_t i = 0; i < family.count; i++) {
            const char* key = family.keys[i];
            if (!startsWith(line, key))
                continue;
            // The longest key, "ice-description: ", has 17 characters, so every key fits.
            char name[32];
            AUD_strncpy(name, key, sizeof(name));
            name[std::strcspn(name, ":")] = 0;
            addTag(family.type, name, skipBlanks(line + std::strlen(key)), false);
            claim(family.protocol);
            return;
        }
    }
}

// Closes and forgets the socket in one step under the lock, so that doCancel sees either a live
// socket or none. The inbox is emptied as well, or leftovers of a redirect's answer would be read
// as the start of the next one. A second call finds no socket to close.
void NetFile::closeSocket()
{
    std::lock_guard<std::mutex> guard(mSocketLock);
    if (mSocket != AUD_OS_SOCKET_NONE)
        AUD_OS_Net_Close(mSocket);
    mSocket = AUD_OS_SOCKET_NONE;
    mInboxStart = mInboxEnd = 0;
}

// Overwrites the inbox from its start, so it may be called only once everything in it has been
// taken.
AUD_RESULT NetFile::refillInbox()
{
    if (mAborted)
        return AUD_ERR_FILE_EOF;
    unsigned int got = 0;
    const AUD_RESULT r = AUD_OS_Net_Receive(mSocket, mInbox, INBOX_CAPACITY, &got);
    mInboxStart = 0;
    // A failed receive leaves the inbox empty, so receive won't hand out stale bytes.
    mInboxEnd = r == AUD_OK ? got : 0;
    return r;
}

// Reads up to the next '\n' and drops each '\r'. Characters beyond the capacity are thrown away
// but still taken from the stream and counted, so the next call starts on a new line. consumed is
// added to, not set, which lets readHeaderBlock keep a running total; callers start it at 0. On
// failure the line holds what came before it.
AUD_RESULT NetFile::receiveLine(char* line, unsigned int capacity, unsigned int* consumed)
{
    unsigned int stored = 0;
    AUD_RESULT result = AUD_OK;
    for (;;) {
        if (mInboxStart == mInboxEnd && (result = refillInbox()) != AUD_OK)
            break;
        const char c = mInbox[mInboxStart++];
        ++*consumed;
        if (c == '\n')
            break;
        if (c != '\r' && stored + 1 < capacity)
            line[stored++] = c;
    }
    line[stored] = 0;
    return result;
}

// When onLine returns false, its line is still in the buffer on return; the redirect branch of
// connectAndRead reads the Location text from there.
template <class OnLine> AUD_RESULT NetFile::readHeaderBlock(char* line, OnLine onLine)
{
    unsigned int bytes = 0;
    for (int lines = 0;; lines++) {
        if (lines >= MAX_HEADER_LINES || bytes >= MAX_HEADER_BYTES)
            return AUD_ERR_HTTP;
        const AUD_RESULT r = receiveLine(line, LINE_CAPACITY, &bytes);
        // A timeout or a cancel goes up to the caller. Other receive errors end the block just as
        // its empty line does.
        if (r == AUD_ERR_HTTP_TIMEOUT || (r != AUD_OK && mAborted))
            return r;
        if (r != AUD_OK || !line[0] || !onLine(line))
            return AUD_OK;
    }
}

// The inbox first, then straight from the socket.
AUD_RESULT NetFile::receive(void* buffer, unsigned int size, unsigned int* got)
{
    *got = 0;
    // These bytes came off the socket earlier, so they must go out first to keep the stream in
    // order.
    const unsigned int held = mInboxEnd - mInboxStart;
    if (held) {
        const unsigned int n = held < size ? held : size;
        std::memcpy(buffer, mInbox + mInboxStart, n);
        mInboxStart += n;
        *got = n;
        // A request the inbox can fill returns without waiting on the socket.
        if (n == size)
            return AUD_OK;
    }
    // The end may be reported here with *got above zero; doRead checks for that and still delivers
    // the bytes.
    if (mAborted)
        return AUD_ERR_FILE_EOF;
    unsigned int more = 0;
    // Appends after what the inbox gave: with 1000 bytes held and 4096 asked for, the socket is
    // asked for 3096.
    const AUD_RESULT r = AUD_OS_Net_Read(mSocket, static_cast<char*>(buffer) + *got, size - *got, &more);
    *got += more;
    return r;
}

AUD_RESULT NetFile::request(
    const char* host, unsigned short port, const char* path, const char* auth, const char* agent, char* text)
{
    AUD_OS_SOCKET socket = AUD_OS_SOCKET_NONE;
    // Connecting may take long, so it runs on a local variable outside the lock; doCancel needs
    // that lock and would otherwise wait for it.
    AUD_RESULT r = AUD_OS_Net_Connect(host, port, &socket);
    {
        std::lock_guard<std::mutex> guard(mSocketLock);
        mSocket = r == AUD_OK ? socket : AUD_OS_SOCKET_NONE;
    }
    if (r != AUD_OK)
        return r;
    // A cancel that came while connecting found no socket to shut.
    if (mAborted)
        return AUD_ERR_FILE_EOF;
    // snprintf returns the length the text would have had, so a result of LINE_CAPACITY or more
    // means it was cut. Each further piece is added only if the last one fit, and a cut request is
    // refused before anything is sent. The Icy-MetaData line asks the server to put title blocks
    // into the stream.
    int n = std::snprintf(
        text, LINE_CAPACITY, "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nIcy-MetaData:1\r\n", path, host, agent);
    if (auth[0] && n > 0 && n < LINE_CAPACITY)
        n += std::snprintf(text + n, LINE_CAPACITY - static_cast<size_t>(n), "Authorization: Basic %s\r\n", auth);
    // With the connection closed after the answer, a body of unstated length ends where the socket
    // does.
    if (n > 0 && n < LINE_CAPACITY)
        n += std::snprintf(text + n, LINE_CAPACITY - static_cast<size_t>(n), "Connection: close\r\n\r\n");
    if (n <= 0 || n >= LINE_CAPACITY)
        return AUD_ERR_INVALID_PARAM;
    unsigned int written = 0;
    return AUD_OS_Net_Write(mSocket, text, static_cast<unsigned int>(n), &written);
}

AUD_RESULT NetFile::doOpen(const void* name, unsigned int* sourceSize)
{
    AUD_RESULT r = AUD_OS_Net_Init();
    if (r != AUD_OK)
        return r;
    // Made before any header is read, because addTag refuses to work without it. A lock from an
    // earlier open is used again.
    if (!mTagLock && AUD_OS_CriticalSection_Create(&mTagLock, false) != AUD_OK)
        return AUD_ERR_MEMORY;
    *sourceSize = LENGTH_UNKNOWN;
    // Only a Content-Length header changes this; a live station has no length to give.
    mBodyLength = LENGTH_UNKNOWN;
    if (!name)
        return AUD_ERR_INVALID_PARAM;
    OpenScratch* scratch = static_cast<OpenScratch*>(AUD_Calloc(sizeof(OpenScratch)));
    if (!scratch)
        return AUD_ERR_MEMORY;
    // All the ways out of the connect work come back here, so the scratch block is freed in one
    // place.
    r = connectAndRead(name, sourceSize, scratch);
    AUD_Free(scratch);
    return r;
}

AUD_RESULT NetFile::connectAndRead(const void* name, unsigned int* sourceSize, void* work)
{
    OpenScratch& w = *static_cast<OpenScratch*>(work);
    char* url = w.url;
    if (isWideName()) {
        // Takes at most 512 wide characters; the extra element holds the closing zero set below.
        AUD_WCHAR wide[513];
        AUD_strncpyW(wide, static_cast<const AUD_WCHAR*>(name), 512);
        wide[512] = 0;
        AUD_strncpy(url, AUD_narrowInPlace(wide), sizeof(w.url));
    } else
        AUD_strncpy(url, static_cast<const char*>(name), NAME_CAPACITY);
    url[NAME_CAPACITY] = 0;

    char* host = w.host;
    char* path = w.path;
    char* auth = w.auth;
    unsigned short port = 80;
    bool mms = false;
    AUD_RESULT r = parseUrl(url, host, sizeof(w.host), auth, sizeof(w.auth), &port, path, sizeof(w.path), &mms);
    if (r != AUD_OK)
        return r;
    if (mms)
        return AUD_ERR_UNSUPPORTED;

    char agent[64];
    std::snprintf(agent, sizeof(agent), "DADAZo/%x.%02x.%02x", 4, 0x38, 4);
    // Together these two bound the loop below: at most 16 redirects are followed and one 403 is
    // retried, in whatever order they come.
    int redirects = 0;
    bool forbiddenOnce = false;
    char* line = w.line;
    // Each turn sends one request and reads one answer. It leaves with an open stream or an error,
    // or goes round again for a redirect or the first 403.
    for (;;) {
        // The request text is built in the line buffer, which the answer then overwrites.
        r = request(host, port, path, auth, agent, line);
        if (r != AUD_OK) {
            closeSocket();
            return r;
        }
        unsigned int consumed = 0;
        r = receiveLine(line, LINE_CAPACITY, &consumed);
        int protocol = 0;
        if (r == AUD_OK)
            r = parseStatusLine(line, LINE_CAPACITY, &protocol, &mStatus);
        if (r != AUD_OK) {
            closeSocket();
            return r;
        }

        if (mStatus == 200 || mStatus == 206) {
            r = readHeaderBlock(line, [this](const char* text) {
                readHeader(text);
                return true;
            });
            if (r != AUD_OK) {
                closeSocket();
                return r;
            }
            // For plain HTTP and ice servers the format comes from the path's ending and stays
            // unknown for other endings. Anything else is taken as MP3. doRead needs the format to
            // decide whether to read metadata blocks.
            if (mProtocol == PROTOCOL_HTTP || mProtocol == PROTOCOL_ICE) {
                if (std::strlen(path) > 4 && endsWithNoCase(path, ".ogg"))
                    mFormat = FORMAT_OGG;
                else if (std::strlen(path) > 4 && endsWithNoCase(path, ".mp3"))
                    mFormat = FORMAT_MP3;
            } else
                mFormat = FORMAT_MP3;
            // The first block comes after a full interval of body bytes, so the count starts
            // there.
            if (mMetaInterval) {
                mToNextMeta = mMetaInterval;
                mMetaBuffer = static_cast<char*>(AUD_Calloc(META_CAPACITY));
                if (!mMetaBuffer) {
                    closeSocket();
                    return AUD_ERR_MEMORY;
                }
            }
            *sourceSize = mBodyLength;
            return AUD_OK;
        }

        if (mStatus == 301 || mStatus == 302 || mStatus == 303 || mStatus == 305 || mStatus == 307) {
            if (++redirects > MAX_REDIRECTS) {
                closeSocket();
                return AUD_ERR_HTTP;
            }
            bool found = false;
            r = readHeaderBlock(line, [&found](const char* text) {
                // Returning false at the match stops the reading before another line can overwrite
                // this one.
                found = startsWith(text, "Location: ");
                return !found;
            });
            closeSocket();
            if (r != AUD_OK)
                return r;
            if (!found)
                return AUD_ERR_HTTP;
            char* location = w.location;
            // Steps over the ten characters of "Location: ".
            const char* target = line + 10;
            bool ignored = false;
            if (schemeLength(target, &ignored) && AUD_strnicmp(target, "http", 4) == 0 && (target[4] == ':'))
                AUD_strncpy(location, target, sizeof(w.location));
            else
                std::snprintf(location, sizeof(w.location), "http://%s", target);
            char* newHost = w.newHost;
            char* newPath = w.newPath;
            unsigned short newPort = 0;
            r = parseUrl(
                location, newHost, sizeof(w.newHost), nullptr, 0, &newPort, newPath, sizeof(w.newPath), nullptr);
            if (r != AUD_OK)
                return r;
            if (newHost[0] && newPath[0]) {
                AUD_strncpy(host, newHost, sizeof(w.host));
                AUD_strncpy(path, newPath, sizeof(w.path));
            }
            if (newPort)
                port = newPort;
            continue;
        }

        closeSocket();
        if (mStatus == 403 && !forbiddenOnce) {
            // Some stations only answer players they know.
            forbiddenOnce = true;
            AUD_strncpy(agent, "Winamp", sizeof(agent));
            continue;
        }
        switch (mStatus) {
        case 401:
        case 403: return AUD_ERR_HTTP_ACCESS;
        case 404: return AUD_ERR_FILE_NOTFOUND;
        case 407: return AUD_ERR_HTTP_PROXY_AUTH;
        case 408: return AUD_ERR_HTTP_TIMEOUT;
        default: return mStatus >= 500 && mStatus <= 505 ? AUD_ERR_HTTP_SERVER_ERROR : AUD_ERR_HTTP;
        }
    }
}

// The tag lists and their lock outlive the close and go with the object, so getTags still works on
// a closed file.
AUD_RESULT NetFile::doClose()
{
    closeSocket();
    if (mMetaBuffer)
        AUD_Free(mMetaBuffer);
    mMetaBuffer = nullptr;
    return AUD_OK;
}

AUD_RESULT NetFile::doCancel()
{
    // Closing alone would leave a read blocked in the file thread; the
    // socket itself is closed with the file.
    mAborted = true;
    // The flag is set before the lock is taken, and request stores its socket before it tests the
    // flag. So either this call finds the socket or request sees the cancel.
    std::lock_guard<std::mutex> guard(mSocketLock);
    AUD_OS_Net_Abort(mSocket);
    return AUD_OK;
}

AUD_RESULT NetFile::doSeek(unsigned int)
{
    return AUD_ERR_FILE_COULDNOTSEEK;
}

void NetFile::parseMetadata()
{
    char value[META_CAPACITY];
    if (quotedValue(mMetaBuffer, "StreamTitle='", value, sizeof(value))) {
        // Splits at the first " - ", three characters long: "A - B - C" gives the artist "A" and
        // the title "B - C".
        char* dash = std::strstr(value, " - ");
        if (dash) {
            *dash = 0;
            addTag(TAG_TYPE_SHOUTCAST, "ARTIST", value, true);
            addTag(TAG_TYPE_SHOUTCAST, "TITLE", dash + 3, true);
        } else
            addTag(TAG_TYPE_SHOUTCAST, "ARTIST", value, true);
    }
    if (quotedValue(mMetaBuffer, "StreamUrl='", value, sizeof(value)))
        addTag(TAG_TYPE_SHOUTCAST, "StreamUrl", value, true);
}

AUD_RESULT NetFile::readMetadataBlock()
{
    unsigned char length = 0;
    unsigned int got = 0;
    AUD_RESULT r = receive(&length, 1, &got);
    if (r != AUD_OK)
        return r;
    if (got != 1)
        return AUD_ERR_NET_SOCKET_ERROR;
    // Clearing all 4081 bytes leaves a zero after even the longest block, which parseMetadata
    // needs because it searches the buffer as text.
    std::memset(mMetaBuffer, 0, META_CAPACITY);
    // A length of 0 means nothing new, and the tags stay as they are; 3 means 48 bytes follow.
    if (length) {
        r = receive(mMetaBuffer, length * 16u, &got);
        if (r != AUD_OK)
            return r;
        parseMetadata();
    }
    return AUD_OK;
}

// Gives one piece of the body per call, often less than was asked for and still with AUD_OK. The
// loop goes round again only after a metadata interval has run out.
AUD_RESULT NetFile::doRead(void* buffer, unsigned int size, unsigned int* bytesRead)
{
    *bytesRead = 0;
    for (;;) {
        if (mSocket == AUD_OS_SOCKET_NONE || mAborted)
            return AUD_ERR_FILE_EOF;
        // Each limit below can only lower this. With 8192 asked for, 5000 left in the chunk and
        // 3000 to the next metadata, 3000 are read; if all arrive, 2000 remain in the chunk and
        // the next call starts with the metadata.
        unsigned int want = size;
        if (mChunked) {
            if (mChunkLeft == 0) {
                char line[257];
                unsigned int consumed = 0;
                const AUD_RESULT r = receiveLine(line, sizeof(line), &consumed);
                if (r != AUD_OK)
                    return r;
                // The size is hexadecimal and strtoul stops at the first other character, so
                // "1000;x" gives 4096. A size of 0 marks the end of the body.
                mChunkLeft = static_cast<unsigned int>(std::strtoul(line, nullptr, 16));
                if (mChunkLeft == 0)
                    return AUD_ERR_FILE_EOF;
            }
            if (want == 0)
                return AUD_ERR_FILE_EOF;
            if (want > mChunkLeft)
                want = mChunkLeft;
        }
        if (mMetaInterval) {
            if (mToNextMeta == 0) {
                if (mFormat == FORMAT_MP3) {
                    const AUD_RESULT r = readMetadataBlock();
                    if (r != AUD_OK)
                        return r;
                } else if (mFormat != FORMAT_UNKNOWN && mFormat != FORMAT_OGG)
                    return AUD_ERR_INVALID_PARAM;
                // The metadata bytes are not the caller's, so nothing is returned for them; the
                // interval starts anew and the limits are worked out again.
                mToNextMeta = mMetaInterval;
                continue;
            }
            if (want > mToNextMeta)
                want = mToNextMeta;
        }
        if (mBodyLength != LENGTH_UNKNOWN) {
            // Tested before the subtraction below, which would otherwise wrap.
            if (mReceived >= mBodyLength)
                return AUD_ERR_FILE_EOF;
            if (want > mBodyLength - mReceived)
                want = mBodyLength - mReceived;
        }
        if (want > MAX_BODY_READ)
            want = MAX_BODY_READ;
        // The limits above are all above zero by now, so only a request for 0 bytes ends here.
        if (want == 0)
            return AUD_ERR_FILE_EOF;
        unsigned int got = 0;
        AUD_RESULT r = receive(buffer, want, &got);
        mReceived += got;
        // Taking off the smaller of the two keeps the unsigned count from wrapping below zero.
        if (mMetaInterval)
            mToNextMeta -= got < mToNextMeta ? got : mToNextMeta;
        if (mChunked) {
            mChunkLeft -= got < mChunkLeft ? got : mChunkLeft;
            // A line end follows the data of each chunk. It is taken here so that the next
            // receiveLine starts on the size of the next chunk.
            if (mChunkLeft == 0 && r == AUD_OK) {
                char line[257];
                unsigned int consumed = 0;
                receiveLine(line, sizeof(line), &consumed);
            }
        }
        *bytesRead = got;
        // Closing the socket is what makes that next read stop at the first test of the loop.
        if (r == AUD_ERR_FILE_EOF && got > 0) {
            // Hand over the last bytes now; the next read reports the end.
            closeSocket();
            return AUD_OK;
        }
        return r;
    }
}

}  // namespace AUD
