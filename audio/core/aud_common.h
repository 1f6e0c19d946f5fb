#ifndef AUD_COMMON_H
#define AUD_COMMON_H

// Types shared by every part of the audio library: result codes, host
// callbacks and the public records handed across the library's boundary.

#include <atomic>
#include <cstdint>

typedef int AUD_RESULT;

// The numbering is fixed; hosts print the texts by code.
enum {
    AUD_OK = 0,
    AUD_ERR_ALREADYLOCKED = 1,
    AUD_ERR_BADCOMMAND = 2,
    AUD_ERR_CDDA_DRIVERS = 3,
    AUD_ERR_CDDA_INIT = 4,
    AUD_ERR_CDDA_INVALID_DEVICE = 5,
    AUD_ERR_CDDA_NOAUDIO = 6,
    AUD_ERR_CDDA_NODEVICES = 7,
    AUD_ERR_CDDA_NODISC = 8,
    AUD_ERR_CDDA_READ = 9,
    AUD_ERR_CHANNEL_ALLOC = 10,
    AUD_ERR_CHANNEL_STOLEN = 11,
    AUD_ERR_COM = 12,
    AUD_ERR_DMA = 13,
    AUD_ERR_DSP_CONNECTION = 14,
    AUD_ERR_DSP_FORMAT = 15,
    AUD_ERR_DSP_NOTFOUND = 16,
    AUD_ERR_DSP_RUNNING = 17,
    AUD_ERR_DSP_TOOMANYCONNECTIONS = 18,
    AUD_ERR_FILE_BAD = 19,
    AUD_ERR_FILE_COULDNOTSEEK = 20,
    AUD_ERR_FILE_DISKEJECTED = 21,
    AUD_ERR_FILE_EOF = 22,
    AUD_ERR_FILE_NOTFOUND = 23,
    AUD_ERR_FILE_UNWANTED = 24,
    AUD_ERR_FORMAT = 25,
    AUD_ERR_HTTP = 26,
    AUD_ERR_HTTP_ACCESS = 27,
    AUD_ERR_HTTP_PROXY_AUTH = 28,
    AUD_ERR_HTTP_SERVER_ERROR = 29,
    AUD_ERR_HTTP_TIMEOUT = 30,
    AUD_ERR_INITIALIZATION = 31,
    AUD_ERR_INITIALIZED = 32,
    AUD_ERR_INTERNAL = 33,
    AUD_ERR_INVALID_ADDRESS = 34,
    AUD_ERR_INVALID_FLOAT = 35,
    AUD_ERR_INVALID_HANDLE = 36,
    AUD_ERR_INVALID_PARAM = 37,
    AUD_ERR_INVALID_POSITION = 38,
    AUD_ERR_INVALID_SPEAKER = 39,
    AUD_ERR_INVALID_SYNCPOINT = 40,
    AUD_ERR_INVALID_VECTOR = 41,
    AUD_ERR_MAXAUDIBLE = 42,
    AUD_ERR_MEMORY = 43,
    AUD_ERR_MEMORY_CANTPOINT = 44,
    AUD_ERR_MEMORY_SRAM = 45,
    AUD_ERR_NEEDS2D = 46,
    AUD_ERR_NEEDS3D = 47,
    AUD_ERR_NEEDSHARDWARE = 48,
    AUD_ERR_NEEDSSOFTWARE = 49,
    AUD_ERR_NET_CONNECT = 50,
    AUD_ERR_NET_SOCKET_ERROR = 51,
    AUD_ERR_NET_URL = 52,
    AUD_ERR_NET_WOULD_BLOCK = 53,
    AUD_ERR_NOTREADY = 54,
    AUD_ERR_OUTPUT_ALLOCATED = 55,
    AUD_ERR_OUTPUT_CREATEBUFFER = 56,
    AUD_ERR_OUTPUT_DRIVERCALL = 57,
    AUD_ERR_OUTPUT_ENUMERATION = 58,
    AUD_ERR_OUTPUT_FORMAT = 59,
    AUD_ERR_OUTPUT_INIT = 60,
    AUD_ERR_OUTPUT_NOHARDWARE = 61,
    AUD_ERR_OUTPUT_NOSOFTWARE = 62,
    AUD_ERR_PAN = 63,
    AUD_ERR_PLUGIN = 64,
    AUD_ERR_PLUGIN_INSTANCES = 65,
    AUD_ERR_PLUGIN_MISSING = 66,
    AUD_ERR_PLUGIN_RESOURCE = 67,
    AUD_ERR_PRELOADED = 68,
    AUD_ERR_PROGRAMMERSOUND = 69,
    AUD_ERR_RECORD = 70,
    AUD_ERR_REVERB_INSTANCE = 71,
    AUD_ERR_SUBSOUND_ALLOCATED = 72,
    AUD_ERR_SUBSOUND_CANTMOVE = 73,
    AUD_ERR_SUBSOUND_MODE = 74,
    AUD_ERR_SUBSOUNDS = 75,
    AUD_ERR_TAGNOTFOUND = 76,
    AUD_ERR_TOOMANYCHANNELS = 77,
    AUD_ERR_UNIMPLEMENTED = 78,
    AUD_ERR_UNINITIALIZED = 79,
    AUD_ERR_UNSUPPORTED = 80,
    AUD_ERR_UPDATE = 81,
    AUD_ERR_VERSION = 82,
    AUD_ERR_EVENT_FAILED = 83,
    AUD_ERR_EVENT_INFOONLY = 84,
    AUD_ERR_EVENT_INTERNAL = 85,
    AUD_ERR_EVENT_MAXSTREAMS = 86,
    AUD_ERR_EVENT_MISMATCH = 87,
    AUD_ERR_EVENT_NAMECONFLICT = 88,
    AUD_ERR_EVENT_NOTFOUND = 89,
    AUD_ERR_EVENT_NEEDSSIMPLE = 90,
    AUD_ERR_EVENT_GUIDCONFLICT = 91,
    AUD_ERR_EVENT_ALREADY_LOADED = 92,
    AUD_ERR_MUSIC_UNINITIALIZED = 93,
    AUD_ERR_MUSIC_NOTFOUND = 94,
    AUD_ERR_MUSIC_NOCALLBACK = 95,
    AUD_RESULT_COUNT
};

// Text of a result code; "Unknown error." beyond the table.
const char* AUD_ErrorString(AUD_RESULT result);

// Memory type bits passed with every allocation.
enum {
    AUD_MEMORY_NORMAL = 0x00000000,
    AUD_MEMORY_STREAM_FILE = 0x00000001,
    AUD_MEMORY_STREAM_DECODE = 0x00000002,
    AUD_MEMORY_SAMPLEDATA = 0x00000004,
    AUD_MEMORY_DSP_BUFFER = 0x00400000,
    AUD_MEMORY_PERSISTENT = 0x00200000,
    AUD_MEMORY_SECONDARY = 0x00100000,
    AUD_MEMORY_ALL = 0xFFFFFFFF
};

// Host memory callbacks (size, memory type, source text).
typedef void* (*AUD_MEMORY_ALLOCCALLBACK)(unsigned int size, unsigned int type, const char* source);
typedef void* (*AUD_MEMORY_REALLOCCALLBACK)(void* block, unsigned int size, unsigned int type, const char* source);
typedef void (*AUD_MEMORY_FREECALLBACK)(void* block, unsigned int type, const char* source);

// One transfer of a file; a host's asynchronous read callback fills buffer
// and bytesread, then stores the result (54 while pending) with release
// order so that the reader sees the bytes once it sees the result.
namespace AUD {
struct FileReadRequest {
    void* handle = nullptr;
    unsigned int offset = 0;
    unsigned int sizebytes = 0;
    int priority = 0;
    void* buffer = nullptr;
    std::atomic<unsigned int> bytesread {0};
    std::atomic<AUD_RESULT> result {AUD_OK};
    void* userdata = nullptr;
};
}  // namespace AUD

// Host file callbacks; every one may be absent.
typedef AUD_RESULT (*AUD_FILE_OPENCALLBACK)(
    const char* name, int unicode, unsigned int* filesize, void** handle, void** userdata);
typedef AUD_RESULT (*AUD_FILE_CLOSECALLBACK)(void* handle, void* userdata);
typedef AUD_RESULT (*AUD_FILE_READCALLBACK)(
    void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread, void* userdata);
typedef AUD_RESULT (*AUD_FILE_SEEKCALLBACK)(void* handle, unsigned int pos, void* userdata);
typedef AUD_RESULT (*AUD_FILE_ASYNCREADCALLBACK)(AUD::FileReadRequest* info, void* userdata);
typedef AUD_RESULT (*AUD_FILE_ASYNCCANCELCALLBACK)(void* handle, void* userdata);

struct AUD_FILE_CALLBACKS {
    AUD_FILE_OPENCALLBACK open = nullptr;
    AUD_FILE_CLOSECALLBACK close = nullptr;
    AUD_FILE_READCALLBACK read = nullptr;
    AUD_FILE_SEEKCALLBACK seek = nullptr;
    AUD_FILE_ASYNCREADCALLBACK asyncread = nullptr;
    AUD_FILE_ASYNCCANCELCALLBACK asynccancel = nullptr;
};

// A 3D vector: x to the right, y up, z to the front.
struct AUD_VECTOR {
    float x;
    float y;
    float z;
};

// A driver's identifier.
struct AUD_GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    unsigned char data4[8];
};

// Tag data types as producers give them.
enum AUD_TAGDATATYPE {
    AUD_TAGDATATYPE_BINARY = 0,
    AUD_TAGDATATYPE_INT = 1,
    AUD_TAGDATATYPE_FLOAT = 2,
    AUD_TAGDATATYPE_STRING = 3,
    AUD_TAGDATATYPE_STRING_UTF16 = 4,
    AUD_TAGDATATYPE_STRING_UTF16BE = 5
};

// A tag as handed to readers; the pointers refer to the list's own memory.
struct AUD_TAG {
    int type;
    int datatype;
    char* name;
    void* data;
    unsigned int datalen;
    int updated;
};

#endif
