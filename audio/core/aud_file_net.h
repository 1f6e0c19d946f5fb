#ifndef AUD_FILE_NET_H
#define AUD_FILE_NET_H

#include <atomic>
#include <mutex>

#include "audio/core/aud_file.h"
#include "audio/platform/aud_os_net.h"

struct AUD_OS_CRITICALSECTION;

namespace AUD {

class Metadata;

// A sound streamed over HTTP/1.1 (or a shoutcast-style ICY server). Reads
// strip chunked framing and the in-band metadata blocks, which become tags.
// Nothing is encrypted, so "https" is fetched as plain HTTP.
class NetFile : public File {
public:
    enum Protocol { PROTOCOL_UNKNOWN = -1, PROTOCOL_HTTP = 1, PROTOCOL_ICY = 2, PROTOCOL_ICE = 3 };
    enum Format { FORMAT_UNKNOWN = 0, FORMAT_OGG = 3, FORMAT_MP3 = 4 };

    NetFile();
    ~NetFile() override;

    AUD_RESULT getTags(Metadata** tags) override;
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    static AUD_RESULT parseUrl(const char* url, char* host, int hostCapacity, char* auth, int authCapacity,
        unsigned short* port, char* path, int pathCapacity, bool* mms);
    static AUD_RESULT parseStatusLine(const char* line, int length, int* protocol, int* status);
    static AUD_RESULT base64Encode(const char* text, char* output, int capacity);
    static void shutDown();

    int getProtocol() const { return mProtocol; }
    int getStreamFormat() const { return mFormat; }
    int getStatus() const { return mStatus; }

protected:
    AUD_RESULT doOpen(const void* name, unsigned int* sourceSize) override;
    AUD_RESULT doClose() override;
    AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) override;
    AUD_RESULT doSeek(unsigned int position) override;
    AUD_RESULT doCancel() override;

private:
    AUD_OS_SOCKET mSocket = AUD_OS_SOCKET_NONE;
    // A cancel from another thread must not shut down a socket number the
    // reader has just closed and the system may have handed out again.
    std::mutex mSocketLock;
    int mProtocol = PROTOCOL_UNKNOWN;
    unsigned int mReceived = 0;
    int mStatus = 0;
    unsigned int mMetaInterval = 0;
    unsigned int mToNextMeta = 0;
    char* mMetaBuffer = nullptr;
    int mFormat = FORMAT_UNKNOWN;
    Metadata* mTags = nullptr;  // filled by the file thread, under mTagLock
    Metadata* mHanded = nullptr;  // what getTags gave out, the taker's alone
    AUD_OS_CRITICALSECTION* mTagLock = nullptr;
    bool mChunked = false;
    unsigned int mChunkLeft = 0;
    unsigned int mBodyLength = LENGTH_UNKNOWN;
    std::atomic<bool> mAborted {false};
    // Bytes received ahead of what was asked: the header block is read in
    // blocks, and what follows it starts the body.
    static const unsigned int INBOX_CAPACITY = 4096;
    char mInbox[INBOX_CAPACITY];
    unsigned int mInboxStart = 0;
    unsigned int mInboxEnd = 0;

    AUD_RESULT connectAndRead(const void* name, unsigned int* sourceSize, void* work);
    // Sends the request built in `text` (8192 bytes of room).
    AUD_RESULT request(
        const char* host, unsigned short port, const char* path, const char* auth, const char* agent, char* text);
    void readHeader(const char* line);
    // The header block up to its empty line, each line to `onLine` (which
    // ends the block early by returning false); bounded in lines and bytes.
    template <class OnLine> AUD_RESULT readHeaderBlock(char* line, OnLine onLine);
    AUD_RESULT receiveLine(char* line, unsigned int capacity, unsigned int* consumed);
    AUD_RESULT receive(void* buffer, unsigned int size, unsigned int* got);
    AUD_RESULT refillInbox();
    AUD_RESULT addTag(int type, const char* name, const char* value, bool unique);
    AUD_RESULT readMetadataBlock();
    void parseMetadata();
    void closeSocket();
};

}  // namespace AUD

#endif
