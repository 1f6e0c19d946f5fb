/*
 * Two output plugins put the mixer's blocks into a WAVE file, sharing one private record kept in
 * the output state's plugindata. The real-time one opens its file at init, hands out its block
 * buffer in lock and writes it in unlock. The non-real-time one opens at start, mixes and writes
 * one block per update, and finishes the file at stop. Both write the header twice: first with a
 * data size of zero, then over it on closing, when the byte count is known.
 */
#include "audio/core/aud_outputwavwriter.h"

#include <cstdio>
#include <cstring>

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputdeviceless.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

const char DEFAULT_NAME[] = "audoutput.wav";

// The output's own fields, kept in the state's plugin data: the registry
// builds a plain output object around the description.
struct WavWriterData {
    char name[256];
    unsigned char* block;
    // Covers all channels of one block, while blockLength counts samples per channel as the mixer
    // does.
    unsigned int blockBytes;
    unsigned int blockLength;
    int channels;
    int rate;
    int bits;
    // Bytes the file has accepted so far; both size fields of the header come from it.
    unsigned int dataBytes;
    int format;
    FILE* file;
};

// Only initCommon comes through here, so the record is made at init. The other entry points that
// need it read plugindata themselves and handle null, for an output that was not initialised or is
// already closed.
WavWriterData* dataOf(AUD_OUTPUT_STATE* state)
{
    if (!state->plugindata)
        state->plugindata = AUD_Calloc(sizeof(WavWriterData));
    return static_cast<WavWriterData*>(state->plugindata);
}

// Formats 4 and 5 have the same width; writeHeader treats 5 as float and tells them apart by the
// tag.
int bitsOf(int format)
{
    switch (format) {
    case 1: return 8;
    case 2: return 16;
    case 3: return 24;
    case 4:
    case 5: return 32;
    default: return 0;
    }
}

// Low byte first, as RIFF requires, whatever the byte order of the machine.
void put16(unsigned char* p, unsigned int v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, unsigned int v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Writes at the file's current position: openFile calls it on the empty file, closeFile after
// seeking to the start. Bytes not set below stay zero.
void writeHeader(WavWriterData* d)
{
    unsigned char h[OutputWavWriter::HEADER_BYTES] = {};
    const bool isFloat = d->format == 5;
    // Integer formats get tag 1 and float gets 3; float with more than two channels takes the
    // extensible tag 0xFFFE, which needs the extra fields below.
    const unsigned int tag = isFloat ? (d->channels > 2 ? 0xFFFE : 3) : 1;
    std::memcpy(h, "RIFF", 4);
    // RIFF counts what follows its first 8 bytes, and 68 header bytes less 8 leave 60: 4096 bytes
    // of data give 4156.
    put32(h + 4, d->dataBytes + 60);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // The chunk keeps 40 bytes for every tag, so the data chunk always starts at 20 + 40 = 60.
    put32(h + 16, 40);
    put16(h + 20, tag);
    put16(h + 22, static_cast<unsigned int>(d->channels));
    put32(h + 24, static_cast<unsigned int>(d->rate));
    // Bytes per second: 16-bit stereo at 48000 Hz gives 2 * 48000 * 16 / 8 = 192000, and the next
    // field 4 bytes per frame.
    put32(h + 28, static_cast<unsigned int>(d->channels * d->rate * d->bits / 8));
    put16(h + 32, static_cast<unsigned int>(d->channels * d->bits / 8));
    put16(h + 34, static_cast<unsigned int>(d->bits));
    if (tag == 0xFFFE) {
        // Size of the extension, which runs from offset 38 to the end of the chunk at 60.
        put16(h + 36, 22);
        put16(h + 38, static_cast<unsigned int>(d->bits));
        // The IEEE-float sub-format.
        static const unsigned char floatGuid[16] = {
            0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        std::memcpy(h + 44, floatGuid, 16);
    }
    std::memcpy(h + 60, "data", 4);
    put32(h + 64, d->dataBytes);
    std::fwrite(h, 1, sizeof(h), d->file);
}

// Writes mixed bytes; PCM8 is stored unsigned.
void writeData(WavWriterData* d, const void* data, unsigned int bytes)
{
    if (!d->file || !data || !bytes)
        return;
    // The mixer's 8-bit samples are signed and WAVE's are not: adding 128 modulo 256 turns -128
    // into 0, 0 into 128 and 127 into 255.
    if (d->format == 1) {
        const unsigned char* in = static_cast<const unsigned char*>(data);
        unsigned char converted[512];
        for (unsigned int done = 0; done < bytes;) {
            // Goes through a small stack buffer so that the mixer's block stays unchanged; 1200
            // bytes pass as 512, 512 and 176.
            const unsigned int n = bytes - done < sizeof(converted) ? bytes - done : sizeof(converted);
            for (unsigned int i = 0; i < n; ++i)
                converted[i] = static_cast<unsigned char>(in[done + i] + 128);
            // Counts what was really written, so the final header matches the file even after a
            // short write.
            d->dataBytes += static_cast<unsigned int>(std::fwrite(converted, 1, n, d->file));
            done += n;
        }
        return;
    }
    d->dataBytes += static_cast<unsigned int>(std::fwrite(data, 1, bytes, d->file));
}

AUD_RESULT openFile(WavWriterData* d)
{
    // Opening truncates, so starting again under the same name replaces the earlier recording.
    d->file = std::fopen(d->name, "wb");
    if (!d->file)
        return AUD_ERR_FILE_NOTFOUND;
    d->dataBytes = 0;
    writeHeader(d);
    return AUD_OK;
}

void closeFile(WavWriterData* d)
{
    if (!d->file)
        return;
    std::fseek(d->file, 0, SEEK_SET);
    writeHeader(d);
    std::fclose(d->file);
    d->file = nullptr;
}

AUD_RESULT getDriverName(AUD_OUTPUT_STATE*, int, char* name, int length)
{
    devicelessDriverName(DEFAULT_NAME, name, length);
    return AUD_OK;
}

AUD_RESULT getHandle(AUD_OUTPUT_STATE* state, void** handle)
{
    if (!handle)
        return AUD_ERR_INVALID_PARAM;
    // Read directly and not through dataOf, so that a query never allocates.
    const WavWriterData* d = static_cast<const WavWriterData*>(state->plugindata);
    *handle = d ? d->file : nullptr;
    return AUD_OK;
}

// Both inits: the system's output rate and format, one block of buffer,
// the file name from the extra driver data.
AUD_RESULT initCommon(AUD_OUTPUT_STATE* state, int blockLength, void* extra, WavWriterData** out)
{
    OutputSystem* system = state->instance ? state->instance->getSystem() : nullptr;
    if (!system || blockLength <= 0)
        return AUD_ERR_INVALID_PARAM;
    const int format = system->getOutputFormat();
    if (format < 0 || format > 12)
        return AUD_ERR_FORMAT;
    WavWriterData* d = dataOf(state);
    if (!d)
        return AUD_ERR_MEMORY;
    d->format = format;
    d->rate = system->getOutputRate();
    d->channels = outputMixChannels(system->getSpeakerMode(), system->getOutputChannels());
    d->bits = bitsOf(format);
    d->blockLength = static_cast<unsigned int>(blockLength);
    d->blockBytes = outputBytesForSamples(format, d->blockLength) * static_cast<unsigned int>(d->channels);
    // A second init finds the record of the first one, so its old block is given back before a new
    // one is made.
    AUD_Free(d->block);
    d->block = static_cast<unsigned char*>(AUD_Calloc(d->blockBytes));
    if (!d->block)
        return AUD_ERR_MEMORY;
    const char* name = extra ? static_cast<const char*>(extra) : DEFAULT_NAME;
    // An empty name counts as no name. A longer one is cut to 255 characters, and the next line
    // ends it, which strncpy does not do then.
    std::strncpy(d->name, name[0] ? name : DEFAULT_NAME, sizeof(d->name) - 1);
    d->name[sizeof(d->name) - 1] = '\0';
    *out = d;
    return AUD_OK;
}

AUD_RESULT initRealTime(AUD_OUTPUT_STATE* state, int, unsigned int, int*, int, int*, int blockLength, int, void* extra)
{
    WavWriterData* d = nullptr;
    const AUD_RESULT result = initCommon(state, blockLength, extra, &d);
    return result == AUD_OK ? openFile(d) : result;
}

AUD_RESULT closeOutput(AUD_OUTPUT_STATE* state)
{
    WavWriterData* d = static_cast<WavWriterData*>(state->plugindata);
    if (d) {
        // The file must be finished while the record still holds its handle and counts; only then
        // may the block and the record go.
        closeFile(d);
        AUD_Free(d->block);
    }
    AUD_Free(d);
    state->plugindata = nullptr;
    return AUD_OK;
}

AUD_RESULT getPosition(AUD_OUTPUT_STATE* state, unsigned int* position)
{
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    const WavWriterData* d = static_cast<const WavWriterData*>(state->plugindata);
    *position = d ? devicelessPosition(d->rate) : 0;
    return AUD_OK;
}

AUD_RESULT lockBuffer(AUD_OUTPUT_STATE* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
    unsigned int* len1, unsigned int* len2)
{
    const WavWriterData* d = static_cast<const WavWriterData*>(state->plugindata);
    if (!d)
        return AUD_ERR_INVALID_PARAM;
    return devicelessLock(d->block, d->blockBytes, offset, length, ptr1, ptr2, len1, len2);
}

AUD_RESULT unlockBuffer(AUD_OUTPUT_STATE* state, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2)
{
    WavWriterData* d = static_cast<WavWriterData*>(state->plugindata);
    if (!d)
        return AUD_ERR_INVALID_PARAM;
    // The spans are written in the order lock gave them, which keeps the audio in sequence;
    // writeData skips a null or empty one.
    writeData(d, ptr1, len1);
    writeData(d, ptr2, len2);
    return AUD_OK;
}

AUD_RESULT initNonRealTime(
    AUD_OUTPUT_STATE* state, int, unsigned int, int*, int, int*, int blockLength, int, void* extra)
{
    WavWriterData* d = nullptr;
    return initCommon(state, blockLength, extra, &d);
}

AUD_RESULT startNonRealTime(AUD_OUTPUT_STATE* state)
{
    WavWriterData* d = static_cast<WavWriterData*>(state->plugindata);
    return d ? openFile(d) : AUD_ERR_UNINITIALIZED;
}

AUD_RESULT stopNonRealTime(AUD_OUTPUT_STATE* state)
{
    if (WavWriterData* d = static_cast<WavWriterData*>(state->plugindata))
        closeFile(d);
    return AUD_OK;
}

AUD_RESULT updateNonRealTime(AUD_OUTPUT_STATE* state)
{
    WavWriterData* d = static_cast<WavWriterData*>(state->plugindata);
    if (!d || !d->block || !state->readfrommixer)
        return AUD_OK;
    // When the mixer fails, nothing is written for this update, but the update itself still
    // reports success.
    if (state->readfrommixer(state, d->block, d->blockLength) == AUD_OK)
        writeData(d, d->block, d->blockBytes);
    return AUD_OK;
}

AUD_OUTPUT_DESCRIPTION_EX commonDescription(const char* name, int type, int polling)
{
    AUD_OUTPUT_DESCRIPTION_EX d = devicelessDescription(name, type, polling);
    d.getdrivername = getDriverName;
    d.close = closeOutput;
    d.gethandle = getHandle;
    return d;
}

}  // namespace

const AUD_OUTPUT_DESCRIPTION_EX* OutputWavWriter::getDescriptionEx()
{
    // Built once, on the first call, and static, so the returned pointer stays valid.
    static const AUD_OUTPUT_DESCRIPTION_EX description = [] {
        AUD_OUTPUT_DESCRIPTION_EX d = commonDescription("AUD WavWriter Output", TYPE, 1);
        d.init = initRealTime;
        d.getposition = getPosition;
        d.lock = lockBuffer;
        d.unlock = unlockBuffer;
        return d;
    }();
    return &description;
}

const AUD_OUTPUT_DESCRIPTION_EX* OutputWavWriter::getDescriptionNonRealTimeEx()
{
    static const AUD_OUTPUT_DESCRIPTION_EX description = [] {
        AUD_OUTPUT_DESCRIPTION_EX d = commonDescription("AUD WavWriter Output - Non real-time", TYPE_NONREALTIME, 0);
        d.init = initNonRealTime;
        d.update = updateNonRealTime;
        d.start = startNonRealTime;
        d.stop = stopNonRealTime;
        return d;
    }();
    return &description;
}

}  // namespace AUD
