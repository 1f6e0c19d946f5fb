#ifndef AUD_PROFILE_H
#define AUD_PROFILE_H

// The in-process profiling server: viewer tools connect over TCP, subscribe
// to packet kinds, and receive CPU, DSP-graph, channel and codec-unit
// reports at most as often as they asked. It runs inside the system update.

#include <cstdint>

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_memoryreporter.h"
#include "audio/platform/aud_os_net.h"

struct AUD_OS_CRITICALSECTION;

namespace AUD {

class SystemI;

enum ProfilePacketType {
    PROFILE_PACKET_SUBSCRIBE = 0,
    PROFILE_PACKET_DSP = 1,
    PROFILE_PACKET_CPU = 3,
    PROFILE_PACKET_CHANNEL = 4,
    PROFILE_PACKET_CODEC = 5
};

const unsigned int PROFILE_HEADER_SIZE = 12;
const unsigned short PROFILE_DEFAULT_PORT = 9264;

// A packet being built: header then body, little-endian.
class ProfilePacket {
public:
    ProfilePacket(unsigned char* buffer, unsigned int capacity, int type, int subtype, int version);
    void putU8(unsigned int value);
    void putU16(unsigned int value);
    void putU32(uint32_t value);
    void putF32(float value);
    void putBytes(const void* data, unsigned int length);
    // Writes the total size into the header; the packet's bytes.
    unsigned int finish();
    unsigned char* data() const { return mBuffer; }

private:
    unsigned char* mBuffer;
    unsigned int mCapacity;
    unsigned int mSize;
};

class ProfileModule : public MemoryReporter {
public:
    virtual AUD_RESULT init() { return AUD_OK; }
    virtual AUD_RESULT release();
    virtual AUD_RESULT update(SystemI* system) = 0;
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    LinkedListNode mNode;
    unsigned int mIntervalMs = 0;
    unsigned int mAccumulatedMs = 0;

protected:
    virtual unsigned int objectSize() const = 0;
};

struct ProfileSlot {
    unsigned char type;
    unsigned char subtype;
    uint32_t intervalMs;
    uint32_t lastMs;
    uint32_t capacity;
    unsigned char* queue;
    uint32_t queued;
    uint32_t sent;
};

struct ProfileClient {
    static const int SLOTS = 32;
    LinkedListNode node;
    bool dead;
    AUD_OS_SOCKET socket;
    int roundRobin;
    ProfileSlot slots[SLOTS];
};

class Profile : public MemoryReporter {
public:
    // Starts the process's server once (9264 when the port is 0) with its
    // four modules; later calls find it running.
    static AUD_RESULT create(unsigned short port);
    static Profile* get();

    AUD_RESULT init(unsigned short port);
    AUD_RESULT update(SystemI* system, unsigned int elapsedMs);
    // Stamps the packet and queues it to every client subscribed to it.
    AUD_RESULT addPacket(unsigned char* packet, unsigned int size);
    AUD_RESULT release();
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    int clientCount() const;
    void lock();
    void unlock();
    void addModule(ProfileModule* module);

private:
    AUD_OS_SOCKET mListener = AUD_OS_SOCKET_NONE;
    LinkedListNode mClientHead;
    LinkedListNode mModuleHead;
    AUD_OS_CRITICALSECTION* mLock = nullptr;
    unsigned int mElapsedMs = 50;
    uint64_t mStartMs = 0;

    void readCommands(ProfileClient* client);
    AUD_RESULT sendQueues(ProfileClient* client);
    void removeDead();
    static void freeClient(ProfileClient* client);
};

// Makes the DSP, CPU, channel and codec modules, in that order, and links
// each into the server's list.
AUD_RESULT ProfileModules_Create(Profile* server);

}  // namespace AUD

#endif
