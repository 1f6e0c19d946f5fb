/*
 * Gathers the numbers the profiling server sends: DSP graph, CPU load, channel pools and codec
 * units, with one module class for each. The server calls a module's update(), which reads the
 * system, fills a ProfilePacket and hands it to Profile::addPacket(). Three modules build a small
 * packet of fixed size on the stack, while the DSP module walks the graph into a buffer it keeps
 * between calls and enlarges when needed. ProfileModules_Create() makes the modules and links them
 * to the server, which releases them when it closes.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "audio/channels/aud_channelpool.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputemulated.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/dsp/aud_dspcodec.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/system/aud_profile.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

namespace {

// One unit's record: bytes 0-3 identity, 4-7 zero, 8-39 name, 40-43 input count, 44 active, 45
// bypass, 46-47 tree level, 48-49 CPU figure, 50 channel count, 51-60 peak levels.
const unsigned int NODE_SIZE = 61;
// The 12 common header bytes, a 4-byte float and one byte for a channel count.
const unsigned int DSP_HEADER_SIZE = 17;

class ProfileCpu : public ProfileModule {
public:
    AUD_RESULT update(SystemI* system) override
    {
        float dsp = 0.0f, stream = 0.0f, geometry = 0.0f, update = 0.0f;
        system->getCPUUsage(&dsp, &stream, &geometry, &update, nullptr);
        unsigned char buffer[28];
        ProfilePacket packet(buffer, sizeof(buffer), PROFILE_PACKET_CPU, 0, 1);
        // Update goes out before geometry, the reverse of the getCPUUsage() argument order.
        for (float value : {dsp, stream, update, geometry})
            packet.putF32(value);
        return Profile::get()->addPacket(buffer, packet.finish());
    }

protected:
    unsigned int objectSize() const override { return sizeof(*this); }
};

// Both counts are 0 without an output or a pool, and a count whose query fails stays 0, so the
// packet can still be sent.
void poolCounts(Output* output, uint32_t* used, uint32_t* total)
{
    *used = *total = 0;
    if (!output || !output->mChannelPool)
        return;
    ChannelPool* pool = static_cast<ChannelPool*>(output->mChannelPool);
    int count = 0;
    if (pool->getChannelsUsed(&count) == AUD_OK)
        *used = static_cast<uint32_t>(count);
    if (pool->getNumChannels(&count) == AUD_OK)
        *total = static_cast<uint32_t>(count);
}

class ProfileChannel : public ProfileModule {
public:
    AUD_RESULT update(SystemI* system) override
    {
        uint32_t deviceUsed, deviceTotal, softwareUsed, softwareTotal, emulatedUsed, emulatedTotal;
        poolCounts(system->getOutputPlugin(), &deviceUsed, &deviceTotal);
        poolCounts(system->getSoftwareOutput(), &softwareUsed, &softwareTotal);
        poolCounts(system->getEmulatedOutput(), &emulatedUsed, &emulatedTotal);
        unsigned char buffer[36];
        ProfilePacket packet(buffer, sizeof(buffer), PROFILE_PACKET_CHANNEL, 0, 0);
        for (uint32_t value : {deviceUsed, deviceTotal, softwareUsed, softwareTotal, emulatedUsed,
                 static_cast<uint32_t>(system->getNumChannels())})
            packet.putU32(value);
        return Profile::get()->addPacket(buffer, packet.finish());
    }

protected:
    unsigned int objectSize() const override { return sizeof(*this); }
};

class ProfileCodec : public ProfileModule {
public:
    AUD_RESULT update(SystemI* system) override
    {
        // 12 header bytes, two pairs of 32-bit counts and 16 zero bytes make 44.
        unsigned char buffer[44];
        ProfilePacket packet(buffer, sizeof(buffer), PROFILE_PACKET_CODEC, 0, 0);
        for (int format : {AUD_SOUND_FORMAT_MPEG, AUD_SOUND_FORMAT_IMAADPCM}) {
            DSPCodecPool* pool = system->codecPoolFor(format);
            const int count = pool ? pool->getCount() : 0;
            // Starts with every unit in use and takes off those that are unreserved and report
            // finished. A unit that cannot be queried stays counted; 4 units with one finished and
            // unreserved give 3.
            int used = count;
            for (int i = 0; i < count; i++) {
                DSPCodec* unit = pool->getUnit(i);
                bool finished = false;
                if (unit && !unit->isReserved() && unit->getFinished(&finished) == AUD_OK && finished)
                    used--;
            }
            packet.putU32(static_cast<uint32_t>(used));
            packet.putU32(static_cast<uint32_t>(count));
        }
        const unsigned char zeros[16] = {};
        packet.putBytes(zeros, sizeof(zeros));
        return Profile::get()->addPacket(buffer, packet.finish());
    }

protected:
    unsigned int objectSize() const override { return sizeof(*this); }
};

// Walks the graph from the sound-card unit depth first, inputs in index
// order; a unit reached twice is listed twice but expanded once.
class ProfileDsp : public ProfileModule {
public:
    AUD_RESULT release() override
    {
        // The buffers go first, because the base release() destroys and frees this object.
        if (mStack)
            AUD_Free(mStack);
        if (mNodes)
            AUD_Free(mNodes);
        mStack = nullptr;
        mNodes = nullptr;
        return ProfileModule::release();
    }

    AUD_RESULT update(SystemI* system) override
    {
        // Held for the whole walk, which follows the input links between units. The unlock sits
        // out here because walk() has several early returns.
        system->lockConnectionRequests();
        const AUD_RESULT result = walk(system);
        system->unlockConnectionRequests();
        return result == AUD_ERR_NET_WOULD_BLOCK ? AUD_OK : result;
    }

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override
    {
        MemoryTracker::add(
            tracker, 0, 0x10000, sizeof(*this) + 4 * mStackCapacity + NODE_SIZE * mNodeCapacity + DSP_HEADER_SIZE);
        return AUD_OK;
    }

protected:
    unsigned int objectSize() const override { return sizeof(*this); }

private:
    DSPI** mStack = nullptr;
    unsigned int mStackCapacity = 0;
    unsigned char* mNodes = nullptr;
    unsigned int mNodeCapacity = 0;
    unsigned int mNodeCount = 0;

    // Allocates the first size, then doubles: 32, 64, 128 entries. On failure the caller's pointer
    // and capacity keep their old values.
    template <class T> static bool grow(T** buffer, unsigned int* capacity, unsigned int first, size_t unit)
    {
        const unsigned int wanted = *capacity ? *capacity * 2 : first;
        void* grown = *buffer ? AUD_Realloc(*buffer, wanted * unit) : AUD_Calloc(wanted * unit);
        if (!grown)
            return false;
        *buffer = static_cast<T*>(grown);
        *capacity = wanted;
        return true;
    }

    // The record has room for 32 bits of the unit's address.
    static uint32_t identityOf(const DSPI* unit) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unit)); }

    // The records written so far double as the visited set. This must run before record() adds the
    // unit, or each unit would count as seen.
    bool listed(const DSPI* unit) const
    {
        const uint32_t identity = identityOf(unit);
        for (unsigned int i = 0; i < mNodeCount; i++) {
            const unsigned char* at = mNodes + DSP_HEADER_SIZE + i * NODE_SIZE;
            const uint32_t recorded =
                uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
            if (recorded == identity)
                return true;
        }
        return false;
    }

    // The caller must have made room for one more record. Building it in a zeroed local array
    // makes the unused bytes go out as zero.
    void record(DSPI* unit, int inputs)
    {
        unsigned char* at = mNodes + DSP_HEADER_SIZE + mNodeCount * NODE_SIZE;
        unsigned char raw[NODE_SIZE] = {};
        const uint32_t identity = identityOf(unit);
        for (int i = 0; i < 4; i++)
            raw[i] = static_cast<unsigned char>(identity >> (8 * i));
        char name[32] = {};
        unit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
        std::memcpy(raw + 8, name, sizeof(name));
        const uint32_t count = static_cast<uint32_t>(inputs);
        for (int i = 0; i < 4; i++)
            raw[40 + i] = static_cast<unsigned char>(count >> (8 * i));
        const bool active = unit->hasFlag(DSP_FLAG_ACTIVE);
        raw[44] = active ? 1 : 0;
        raw[45] = unit->hasFlag(DSP_FLAG_BYPASS) ? 1 : 0;
        const int depth = unit->getTreeLevel();
        raw[46] = static_cast<unsigned char>(depth);
        raw[47] = static_cast<unsigned char>(depth >> 8);
        const unsigned int micros = active ? unit->mCpuLast.load() : 0;
        raw[48] = static_cast<unsigned char>(micros);
        raw[49] = static_cast<unsigned char>(micros >> 8);
        // The levels have 10 bytes, so 80 bits, which is 16 channels of 5 bits. An inactive unit
        // reports no channels.
        const int channels = active ? std::min(unit->getPeakChannels(), 16) : 0;
        raw[50] = static_cast<unsigned char>(channels);
        // 5 bits a channel, channel 0 in the lowest bits of the last byte.
        for (int channel = 0; channel < channels; channel++) {
            const int code = unit->getPeakLevel(channel);
            for (int bit = 0; bit < 5; bit++) {
                // Channel 1 starts at bit 5: its bits 0-2 land at the top of byte 60, its bits 3-4
                // (b = 8 and 9) at the bottom of byte 59. Channel 15 ends at b = 79, the top bit
                // of byte 51.
                const int b = channel * 5 + bit;
                if (code & (1 << bit))
                    raw[51 + 9 - b / 8] |= static_cast<unsigned char>(1u << (b % 8));
            }
        }
        std::memcpy(at, raw, NODE_SIZE);
        mNodeCount++;
    }

    // Writes a record for each visit, then fills in the header in front and sends everything as
    // one packet. Without a head unit nothing is sent and that is no error; running out of memory
    // during the walk also sends nothing.
    AUD_RESULT walk(SystemI* system)
    {
        DSPI* head = nullptr;
        if (system->getDSPHead(&head) != AUD_OK || !head)
            return AUD_OK;
        if (!mStack && !grow(&mStack, &mStackCapacity, 32, sizeof(DSPI*)))
            return AUD_ERR_MEMORY;
        if (!mNodes) {
            unsigned int nodes = 0;
            unsigned char* buffer = nullptr;
            // grow() counts in bytes here, 17 + 300 * 61 = 18317, whereas mNodeCapacity counts
            // records and is therefore set by hand.
            if (!grow(&buffer, &nodes, DSP_HEADER_SIZE + 300 * NODE_SIZE, 1))
                return AUD_ERR_MEMORY;
            mNodes = buffer;
            mNodeCapacity = 300;
        }
        mNodeCount = 0;
        unsigned int depth = 0;
        mStack[depth++] = head;
        while (depth > 0) {
            DSPI* unit = mStack[--depth];
            const bool seen = listed(unit);
            int inputs = 0;
            unit->getNumInputs(&inputs, false);
            if (mNodeCount == mNodeCapacity) {
                void* grown = AUD_Realloc(mNodes, DSP_HEADER_SIZE + 2 * mNodeCapacity * NODE_SIZE);
                if (!grown)
                    return AUD_ERR_MEMORY;
                mNodes = static_cast<unsigned char*>(grown);
                mNodeCapacity *= 2;
            }
            record(unit, inputs);
            // A unit that feeds several others has its inputs pushed on the first visit only, so
            // shared branches are not walked again.
            if (seen)
                continue;
            // Pushed last to first, because the stack returns the newest entry: input 0 is then
            // visited next.
            for (int i = inputs - 1; i >= 0; i--) {
                DSPI* input = nullptr;
                if (unit->getInput(i, &input, nullptr, false) != AUD_OK || !input)
                    continue;
                if (depth == mStackCapacity && !grow(&mStack, &mStackCapacity, 32, sizeof(DSPI*)))
                    return AUD_ERR_MEMORY;
                mStack[depth++] = input;
            }
        }
        float dsp = 0.0f;
        system->getCPUUsage(&dsp, nullptr, nullptr, nullptr, nullptr);
        const unsigned int size = DSP_HEADER_SIZE + mNodeCount * NODE_SIZE;
        // Built over the front of mNodes. The capacity of 17 keeps it off the records, and the
        // constructor clears only the first 12 bytes.
        ProfilePacket header(mNodes, DSP_HEADER_SIZE, PROFILE_PACKET_DSP, 0, 2);
        // A load of 25 goes out as 0.25.
        header.putF32(dsp / 100.0f);
        header.putU8(static_cast<unsigned int>(std::max(system->getOutputChannels(), system->getMaxInputChannels())));
        header.finish();
        // finish() wrote 17, the header alone, so the full size replaces it: 3 records give 17 +
        // 183 = 200, stored as C8 00 00 00.
        mNodes[0] = static_cast<unsigned char>(size);
        mNodes[1] = static_cast<unsigned char>(size >> 8);
        mNodes[2] = static_cast<unsigned char>(size >> 16);
        mNodes[3] = static_cast<unsigned char>(size >> 24);
        return Profile::get()->addPacket(mNodes, size);
    }
};

template <class T> T* make()
{
    void* memory = AUD_Calloc(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

}  // namespace

// All four are made before any is linked. If the channel module cannot be allocated, DSP and CPU
// stay linked for Profile::release() to free, the codec module is released here, and the result is
// AUD_ERR_MEMORY.
AUD_RESULT ProfileModules_Create(Profile* server)
{
    ProfileModule* modules[] = {make<ProfileDsp>(), make<ProfileCpu>(), make<ProfileChannel>(), make<ProfileCodec>()};
    AUD_RESULT result = AUD_OK;
    for (ProfileModule* module : modules) {
        if (!module) {
            result = AUD_ERR_MEMORY;
            continue;
        }
        if (result == AUD_OK && module->init() == AUD_OK)
            server->addModule(module);
        else
            module->release();
    }
    return result;
}

}  // namespace AUD
