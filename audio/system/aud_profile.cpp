/*
 * Runs a TCP server inside the process that reports profiling data to connected viewers.
 * Profile::update() works in ticks of 50 ms: it accepts at most one new viewer, runs the modules
 * that are due, then reads subscriptions and writes queued bytes for the live viewers, and last
 * frees the dead ones. Modules build packets with ProfilePacket and pass them to addPacket(),
 * which copies them into the matching slot of each subscribed viewer for sendQueues() to write
 * out. mLock guards the viewer list during a tick, and a failing connection is only marked dead
 * while that list is walked.
 */
#include "audio/system/aud_profile.h"

#include <cstring>
#include <new>

#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

const unsigned int MEMORY_BIT = 0x10000;
const unsigned int TICK_MS = 50;
// The 12-byte header, then type, subtype and a 4-byte interval: 18 bytes in all.
const unsigned int SUBSCRIBE_SIZE = PROFILE_HEADER_SIZE + 6;

uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t nowMs()
{
    uint64_t ms = 0;
    AUD_OS_Time_GetMs(&ms);
    return ms;
}

AUD_RESULT releaseGlobal(void* server)
{
    return static_cast<Profile*>(server)->release();
}

}  // namespace

// ------------------------------------------------------------ packets

ProfilePacket::ProfilePacket(unsigned char* buffer, unsigned int capacity, int type, int subtype, int version)
    : mBuffer(buffer), mCapacity(capacity), mSize(PROFILE_HEADER_SIZE)
{
    // Header layout: bytes 0-3 total size (set by finish()), 4-7 time stamp (set by addPacket()),
    // 8 type, 9 subtype, 10 version, 11 stays zero.
    std::memset(buffer, 0, PROFILE_HEADER_SIZE);
    buffer[8] = static_cast<unsigned char>(type);
    buffer[9] = static_cast<unsigned char>(subtype);
    buffer[10] = static_cast<unsigned char>(version);
}

void ProfilePacket::putBytes(const void* data, unsigned int length)
{
    // A field that does not fit is dropped whole and nothing is reported, so the buffer must be
    // sized for the full body.
    if (mSize + length > mCapacity)
        return;
    std::memcpy(mBuffer + mSize, data, length);
    mSize += length;
}

void ProfilePacket::putU8(unsigned int value)
{
    const unsigned char byte = static_cast<unsigned char>(value);
    putBytes(&byte, 1);
}

void ProfilePacket::putU16(unsigned int value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    putBytes(bytes, 2);
}

void ProfilePacket::putU32(uint32_t value)
{
    unsigned char bytes[4];
    writeU32(bytes, value);
    putBytes(bytes, 4);
}

void ProfilePacket::putF32(float value)
{
    // Copies the bit pattern, as a cast would convert the number: 1.0f is 0x3F800000 and goes out
    // as 00 00 80 3F.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    putU32(bits);
}

unsigned int ProfilePacket::finish()
{
    writeU32(mBuffer, mSize);
    return mSize;
}

// ------------------------------------------------------------ modules

AUD_RESULT ProfileModule::release()
{
    // Unlinks first, or the server's list would keep a node in freed memory. The object sits in an
    // AUD_Calloc block, so its destructor is called by hand.
    mNode.removeNode();
    this->~ProfileModule();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT ProfileModule::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, MEMORY_BIT, objectSize());
    return AUD_OK;
}

// ------------------------------------------------------------ server

Profile* Profile::get()
{
    return static_cast<Profile*>(Global::get()->mProfiler);
}

AUD_RESULT Profile::create(unsigned short port)
{
    Global* global = Global::get();
    if (global->mProfiler)
        return AUD_OK;
    void* memory = AUD_Calloc(sizeof(Profile));
    if (!memory)
        return AUD_ERR_MEMORY;
    Profile* server = new (memory) Profile();
    AUD_RESULT result = server->init(port);
    if (result == AUD_OK) {
        // Withdrawn again below if making the modules fails; release() then also frees the modules
        // already linked.
        global->mProfiler = server;
        global->mReleaseProfiler = releaseGlobal;
        result = ProfileModules_Create(server);
    }
    if (result != AUD_OK) {
        global->mProfiler = nullptr;
        server->release();
    }
    return result;
}

AUD_RESULT Profile::init(unsigned short port)
{
    mClientHead.owner = nullptr;
    mModuleHead.owner = nullptr;
    AUD_RESULT result = AUD_OS_Net_Init();
    if (result != AUD_OK)
        return result;
    result = AUD_OS_Net_Listen(port ? port : PROFILE_DEFAULT_PORT, &mListener);
    if (result == AUD_OK)
        result = AUD_OS_CriticalSection_Create(&mLock, false);
    if (result != AUD_OK)
        return result;
    mStartMs = nowMs();
    return AUD_OK;
}

void Profile::lock()
{
    AUD_OS_CriticalSection_Enter(mLock);
}

void Profile::unlock()
{
    AUD_OS_CriticalSection_Leave(mLock);
}

void Profile::addModule(ProfileModule* module)
{
    // List walks get the module back through the node's owner. Adding before the head appends to
    // the circular list, so modules run in the order they were added.
    module->mNode.owner = module;
    module->mNode.addBefore(&mModuleHead);
}

int Profile::clientCount() const
{
    int count = 0;
    for (const LinkedListNode* node = mClientHead.next; node != &mClientHead; node = node->next)
        count++;
    return count;
}

AUD_RESULT Profile::update(SystemI* system, unsigned int elapsedMs)
{
    // mElapsedMs starts at 50, so the first call ticks at once. Any excess is dropped: with calls
    // 20 ms apart the count goes 20, 40, 60, the tick runs and counting restarts at 0.
    mElapsedMs += elapsedMs;
    if (mElapsedMs < TICK_MS)
        return AUD_OK;
    mElapsedMs = 0;

    AUD_OS_SOCKET socket = AUD_OS_SOCKET_NONE;
    if (AUD_OS_Net_Accept(mListener, &socket) == AUD_OK) {
        ProfileClient* client = static_cast<ProfileClient*>(AUD_Calloc(sizeof(ProfileClient)));
        if (!client) {
            AUD_OS_Net_Close(socket);
            return AUD_ERR_MEMORY;
        }
        // The zeroed block already gives a live client without queues; only the list node needs
        // its constructor.
        new (&client->node) LinkedListNode();
        client->node.owner = client;
        client->socket = socket;
        // 0xFF marks a free slot. Zero would not do, since it is a packet type.
        for (ProfileSlot& slot : client->slots)
            slot.type = 0xFF;
        lock();
        client->node.addAfter(&mClientHead);
        unlock();
    }

    // Modules run without the lock held, because addPacket() takes it itself.
    for (LinkedListNode* node = mModuleHead.next; node != &mModuleHead; node = node->next) {
        ProfileModule* module = static_cast<ProfileModule*>(node->owner);
        if (module->mIntervalMs) {
            // The test below is strict: an interval of 100 skips the ticks at 50 and 100 and runs
            // at 150. An interval of 0 runs on every tick.
            module->mAccumulatedMs += TICK_MS;
            if (module->mAccumulatedMs <= module->mIntervalMs)
                continue;
            module->mAccumulatedMs = 0;
        }
        const AUD_RESULT result = module->update(system);
        if (result != AUD_OK)
            return result;
    }

    lock();
    for (LinkedListNode* node = mClientHead.next; node != &mClientHead; node = node->next) {
        ProfileClient* client = static_cast<ProfileClient*>(node->owner);
        if (client->dead)
            continue;
        readCommands(client);
        // A viewer that went away costs only its own connection.
        if (!client->dead && sendQueues(client) != AUD_OK)
            client->dead = true;
    }
    unlock();
    removeDead();
    return AUD_OK;
}

// Takes requests off the socket one after another until no further header is waiting. Trouble is
// reported only through client->dead, which removeDead() acts on later.
void Profile::readCommands(ProfileClient* client)
{
    for (;;) {
        unsigned char header[PROFILE_HEADER_SIZE];
        unsigned int got = 0;
        AUD_RESULT result = AUD_OS_Net_Read(client->socket, header, PROFILE_HEADER_SIZE, &got);
        if (result == AUD_ERR_NET_WOULD_BLOCK && got == 0)
            return;
        if (result != AUD_OK || got != PROFILE_HEADER_SIZE) {
            client->dead = true;
            return;
        }
        const uint32_t size = readU32(header);
        // The size includes the header, so 12 is the least. With 65536 as the limit, the body
        // needs at most 65524 bytes and fits the buffer below.
        if (size < PROFILE_HEADER_SIZE || size > 65536) {
            client->dead = true;
            return;
        }
        unsigned char body[65536];
        unsigned int have = 0;
        while (have < size - PROFILE_HEADER_SIZE) {
            got = 0;
            result = AUD_OS_Net_Read(client->socket, body + have, size - PROFILE_HEADER_SIZE - have, &got);
            have += got;
            if (result == AUD_ERR_NET_WOULD_BLOCK) {
                AUD_OS_Time_Sleep(1);
                continue;
            }
            if (result != AUD_OK) {
                client->dead = true;
                return;
            }
        }
        // The body has been read by now, so skipping an unknown packet leaves the stream at the
        // next header.
        if (header[8] != PROFILE_PACKET_SUBSCRIBE || header[9] != 0 || size != SUBSCRIBE_SIZE)
            continue;
        const unsigned char type = body[0];
        const unsigned char subtype = body[1];
        const uint32_t interval = readU32(body + 2);
        ProfileSlot* match = nullptr;
        ProfileSlot* free = nullptr;
        // Looks for both a slot with this subscription and a free one, so a repeated request
        // changes the interval instead of taking a second slot.
        for (ProfileSlot& slot : client->slots) {
            if (slot.type == type && slot.subtype == subtype && !match)
                match = &slot;
            if (slot.type == 0xFF && !free)
                free = &slot;
        }
        // Interval 0 cancels the subscription, and the slot keeps its buffer for reuse. With all
        // 32 slots taken, a new subscription is ignored.
        if (interval == 0) {
            if (match)
                match->type = 0xFF;
        } else if (match)
            match->intervalMs = interval;
        else if (free) {
            free->type = type;
            free->subtype = subtype;
            free->intervalMs = interval;
            free->queued = free->sent = 0;
        }
    }
}

// Would-block counts as success, so update() keeps a slow viewer; another error is returned and
// makes update() mark the client dead.
AUD_RESULT Profile::sendQueues(ProfileClient* client)
{
    for (int visited = 0; visited < ProfileClient::SLOTS; visited++) {
        ProfileSlot& slot = client->slots[client->roundRobin];
        client->roundRobin = (client->roundRobin + 1) % ProfileClient::SLOTS;
        if (slot.sent >= slot.queued)
            continue;
        unsigned int written = 0;
        const AUD_RESULT result =
            AUD_OS_Net_Write(client->socket, slot.queue + slot.sent, slot.queued - slot.sent, &written);
        slot.sent += written;
        if (result == AUD_ERR_NET_WOULD_BLOCK)
            return AUD_OK;  // the rest goes out next tick
        if (result != AUD_OK)
            return result;
        slot.queued = slot.sent = 0;
    }
    return AUD_OK;
}

// Writes the stamp into the caller's packet, then copies the packet, so the caller may reuse its
// buffer on return. Running out of memory ends the walk, and viewers further down the list miss
// this packet.
AUD_RESULT Profile::addPacket(unsigned char* packet, unsigned int size)
{
    lock();
    const uint32_t stamp = static_cast<uint32_t>(nowMs() - mStartMs);
    writeU32(packet + 4, stamp);
    AUD_RESULT result = AUD_OK;
    for (LinkedListNode* node = mClientHead.next; node != &mClientHead && result == AUD_OK; node = node->next) {
        ProfileClient* client = static_cast<ProfileClient*>(node->owner);
        if (client->dead)
            continue;
        // With an interval of 100 and the last packet stamped 1000, one stamped 1100 is dropped
        // and one stamped 1101 is queued.
        for (ProfileSlot& slot : client->slots) {
            if (slot.type != packet[8] || slot.subtype != packet[9])
                continue;
            // A packet still unsent, or one too soon, is dropped for this viewer.
            if (slot.queued != 0 || stamp - slot.lastMs <= slot.intervalMs)
                break;
            if (slot.capacity < size) {
                // The first buffer is exact, later ones are twice the need: a slot with 78 bytes
                // that gets a 139-byte packet grows to 278.
                const uint32_t capacity = slot.queue ? 2 * size : size;
                void* grown = slot.queue ? AUD_Realloc(slot.queue, capacity) : AUD_Calloc(capacity);
                if (!grown) {
                    result = AUD_ERR_MEMORY;
                    break;
                }
                slot.queue = static_cast<unsigned char*>(grown);
                slot.capacity = capacity;
            }
            std::memcpy(slot.queue, packet, size);
            slot.queued = size;
            slot.sent = 0;
            slot.lastMs = stamp;
            break;
        }
    }
    unlock();
    return result;
}

void Profile::freeClient(ProfileClient* client)
{
    client->node.removeNode();
    AUD_OS_Net_Close(client->socket);
    for (ProfileSlot& slot : client->slots)
        if (slot.queue)
            AUD_Free(slot.queue);
    AUD_Free(client);
}

void Profile::removeDead()
{
    lock();
    for (LinkedListNode* node = mClientHead.next; node != &mClientHead;) {
        // freeClient() frees the node along with the client, so the next one is fetched first.
        LinkedListNode* next = node->next;
        ProfileClient* client = static_cast<ProfileClient*>(node->owner);
        if (client->dead)
            freeClient(client);
        node = next;
    }
    unlock();
}

// create() also uses this to undo a failed start, hence the checks for an unset listener and lock.
// Clients and modules unlink themselves as they are freed, which ends both loops.
AUD_RESULT Profile::release()
{
    if (mListener != AUD_OS_SOCKET_NONE)
        AUD_OS_Net_Close(mListener);
    mListener = AUD_OS_SOCKET_NONE;
    while (!mClientHead.isEmpty())
        freeClient(static_cast<ProfileClient*>(mClientHead.next->owner));
    while (!mModuleHead.isEmpty())
        static_cast<ProfileModule*>(mModuleHead.next->owner)->release();
    if (mLock)
        AUD_OS_CriticalSection_Free(mLock, false);
    mLock = nullptr;
    AUD_OS_Net_Shutdown();
    Global* global = Global::get();
    if (global->mProfiler == this)
        global->mProfiler = nullptr;
    this->~Profile();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT Profile::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, MEMORY_BIT, sizeof(Profile));
    for (LinkedListNode* node = mModuleHead.next; node != &mModuleHead; node = node->next)
        static_cast<ProfileModule*>(node->owner)->getMemoryUsed(tracker);
    return AUD_OK;
}

}  // namespace AUD
