/*
 * Plays uncompressed AIFF and AIFC sound by walking the file's chunks at open and then serving
 * bytes straight from the sound chunk. openInternal records the sample format, the start of the
 * samples and their length; readInternal uses these to stop at the end of the sound, and
 * setPositionCallback to turn a sample number into a file offset. The file's own position is the
 * only read cursor, so a seek decides where the next read starts. Big-endian samples are reversed
 * in the caller's buffer after each read.
 */
#include "audio/codecs/aud_codecaiff.h"

#include <cmath>
#include <cstring>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {

// Marks that no sound chunk was found yet. No real start can equal it, because the walk ends at
// offsets above 0x7FFFFFFF.
const unsigned int NO_DATA = 0xFFFFFFFFu;
// Channels at byte 0, bits per sample at 6 and the ten-byte rate at 8. The frame count between
// them is not used; the length comes from the sound chunk.
const unsigned int COMM_BYTES = 18;
// The compression type follows the common fields; its name is never used.
const unsigned int AIFC_COMM_BYTES = 22;
// Two 32-bit fields stand before the samples and are included in the chunk's size.
const unsigned int SSND_HEADER_BYTES = 8;
const unsigned int INST_BYTES = 20;

unsigned int readBE16(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) << 8 | p[1];
}

// The codes equal the bytes per sample, which sampleBytes relies on. Other depths, such as 12
// bits, give 0, and readCommon then refuses the file.
int formatOfBits(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Bytes of one sample of one channel; formats 1 to 4 only.
unsigned int sampleBytes(int format)
{
    return format >= 1 && format <= 4 ? static_cast<unsigned int>(format) : 0;
}

// With width 3 the bytes 01 02 03 become 03 02 01. A tail shorter than one sample is left as it
// is, and the width test also keeps a width of 0 from looping forever.
void reverseSamples(unsigned char* data, unsigned int bytes, unsigned int width)
{
    for (unsigned int at = 0; width > 1 && at + width <= bytes; at += width)
        for (unsigned int i = 0; i < width / 2; ++i) {
            const unsigned char t = data[at + i];
            data[at + i] = data[at + width - 1 - i];
            data[at + width - 1 - i] = t;
        }
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecAIFF::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(&d, "AUD AIFF Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecAIFF>());
        d.open = openInternal;
        d.close = closeCallback;
        d.read = readInternal;
        d.setposition = setPositionCallback;
        return d;
    }();
    return &description;
}

// The 64-bit mantissa has an explicit integer bit and the exponent a bias of 16383, so the upper
// half is scaled by exponent - 16383 - 31 and the lower by exponent - 16383 - 63. Example: 40 0E
// AC 44 followed by zeros has exponent 16398 and upper half 0xAC440000; times 2 to the power -16
// that is 0xAC44, or 44100.
float CodecAIFF::ieeeExtendedToFloat(const unsigned char* bytes)
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = static_cast<int>(readBE16(bytes) & 0x7FFF);
    const unsigned int high = readBE32(bytes + 2);
    const unsigned int low = readBE32(bytes + 6);
    float value = 0.0f;
    // Zero, and the all-ones exponent of infinities and NaNs, yield 0.
    if (!((exponent == 0 && high == 0 && low == 0) || exponent == 0x7FFF)) {
        const float h = static_cast<float>(std::ldexp(static_cast<double>(high), exponent - 16414));
        const float l = static_cast<float>(std::ldexp(static_cast<double>(low), exponent - 16446));
        value = h + l;
    }
    return negative ? -value : value;
}

// Expects the file just past the chunk's header. It reads a fixed number of bytes; the walk in
// openInternal seeks to the next chunk by offset, so whatever is left of this one is skipped.
AUD_RESULT CodecAIFF::readCommon(File* file, AUD_CODEC_WAVEFORMAT* wf)
{
    unsigned char comm[AIFC_COMM_BYTES];
    AUD_RESULT result = file->read(comm, 1, mAIFC ? AIFC_COMM_BYTES : COMM_BYTES, nullptr);
    if (result != AUD_OK)
        return result;
    // Only the two uncompressed kinds are taken, and they differ in byte order alone.
    if (mAIFC) {
        if (isId(comm + 18, "NONE"))
            mLittleEndian = false;
        else if (isId(comm + 18, "sowt"))
            mLittleEndian = true;
        else
            return AUD_ERR_FORMAT;
    }
    wf->channels = static_cast<short>(readBE16(comm));
    // A rate no sound can have is damage, and must not reach an integer.
    const float rate = ieeeExtendedToFloat(comm + 8);
    if (!(rate >= 0.0f && rate < 2147483648.0f))
        return AUD_ERR_FORMAT;
    wf->frequency = static_cast<int>(rate);
    wf->format = formatOfBits(static_cast<short>(readBE16(comm + 6)));
    return wf->format ? AUD_OK : AUD_ERR_FORMAT;
}

AUD_RESULT CodecAIFF::openInternal(AUD_CODEC_STATE* state, unsigned int, void*)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecAIFF* aiff = of(codec);
    // readCommon sets the byte order only for AIFC, so a plain AIFF file depends on this reset.
    aiff->mAIFC = aiff->mLittleEndian = false;
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    unsigned char header[12];
    result = readContainerHead(file, "FORM", header);
    if (result != AUD_OK)
        return result;
    if (isId(header + 8, "AIFC"))
        aiff->mAIFC = true;
    else if (!isId(header + 8, "AIFF"))
        return AUD_ERR_FORMAT;
    const unsigned int formSize = readBE32(header + 4);

    AUD_CODEC_WAVEFORMAT* wf = static_cast<AUD_CODEC_WAVEFORMAT*>(AUD_Calloc(sizeof(AUD_CODEC_WAVEFORMAT)));
    if (!wf)
        return AUD_ERR_MEMORY;
    // Handing the block to the codec at once lets closeCallback free it whichever return below is
    // taken.
    codec->mOwnWaveFormats = wf;
    state->waveformat = wf;
    unsigned int fileSize = 0;
    result = file->getSize(&fileSize);
    if (result != AUD_OK)
        return result;
    wf->lengthbytes = fileSize;
    unsigned int dataStart = NO_DATA;
    const bool seekable = (file->getFlags() & File::FLAG_SEEKABLE) != 0;

    // The offset is 64 bits wide so that adding a chunk size cannot wrap it back into the file.
    for (uint64_t offset = 12; offset < formSize;) {
        // seek takes an int, so a chunk beyond this offset is out of reach, and the open goes on
        // with what was found.
        if (offset > 0x7FFFFFFFu)
            break;
        result = file->seek(static_cast<int>(offset), 0);
        if (result != AUD_OK)
            return result;
        unsigned char chunk[8];
        result = file->read(chunk, 1, 8, nullptr);
        if (result != AUD_OK)
            return result;
        const unsigned int size = readBE32(chunk + 4);
        bool stop = false;
        if (isId(chunk, "COMM"))
            result = aiff->readCommon(file, wf);
        else if (isId(chunk, "SSND")) {
            // These bytes must be consumed although their values are dropped, because tell then
            // gives the first sample. Only the first sound chunk counts; a size of 1008 leaves
            // 1000 bytes of samples.
            unsigned char skip[SSND_HEADER_BYTES];
            result = file->read(skip, 1, SSND_HEADER_BYTES, nullptr);
            if (result == AUD_OK && dataStart == NO_DATA) {
                wf->lengthbytes = size >= SSND_HEADER_BYTES ? size - SSND_HEADER_BYTES : 0;
                result = file->tell(&dataStart);
            }
            // A stream that cannot seek has to stay at the samples, so its format chunk must come
            // before the sound.
            stop = !seekable;
        } else if (isId(chunk, "INST")) {
            unsigned char inst[INST_BYTES];
            result = file->read(inst, 1, INST_BYTES, nullptr);
        }
        if (result != AUD_OK)
            return result;
        if (stop || (size & 0x80000000u))
            break;
        // Chunks are padded to even length: one of size 5 at offset 12 puts the next at 12 + 8 + 5
        // + 1 = 26.
        offset += 8 + uint64_t(size) + (size & 1);
    }

    if (dataStart == NO_DATA) {
        codec->mDataStart = 0;
        return AUD_ERR_FILE_BAD;
    }
    // A positive count also shows that readCommon succeeded, so the format is 1 to 4 and neither
    // divisor below is zero.
    if (wf->channels <= 0)
        return AUD_ERR_INVALID_PARAM;
    codec->mDataStart = dataStart;
    // A sound chunk that claims more than the file holds ends with the file.
    if (fileSize != File::LENGTH_UNKNOWN && uint64_t(dataStart) + wf->lengthbytes > fileSize)
        wf->lengthbytes = fileSize > dataStart ? fileSize - dataStart : 0;
    const unsigned int bits = sampleBytes(wf->format) * 8;
    const unsigned int channels = static_cast<unsigned int>(wf->channels);
    // Example: 176400 bytes of 16-bit stereo are 176400 * 8 / 16 / 2 = 44100 samples, with a block
    // of 4 bytes. The product needs 64 bits once the sound passes 512 MB.
    wf->lengthpcm = static_cast<unsigned int>(uint64_t(wf->lengthbytes) * 8 / bits / channels);
    wf->blockalign = static_cast<int>(bits * channels / 8);
    state->numsubsounds = 0;
    // The walk may have gone past the sound; reads start at its beginning.
    return seekable ? file->seek(static_cast<int>(dataStart), 0) : AUD_OK;
}

AUD_RESULT CodecAIFF::closeCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    if (codec->mOwnWaveFormats)
        AUD_Free(codec->mOwnWaveFormats);
    // Both pointers refer to the freed block, so both are cleared; a second close then frees
    // nothing.
    codec->mOwnWaveFormats = nullptr;
    state->waveformat = nullptr;
    return AUD_OK;
}

AUD_RESULT CodecAIFF::readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec = Codec::fromState(state);
    if (!codec || !buffer)
        return AUD_ERR_INVALID_PARAM;
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    File* file = codecFile(codec);
    const AUD_CODEC_WAVEFORMAT* wf = state->waveformat;
    if (!file || !wf)
        return AUD_ERR_INTERNAL;
    const unsigned int width = sampleBytes(wf->format);
    // Whole samples only, so the byte order never splits across reads.
    if (width && size >= width)
        size -= size % width;
    unsigned int position = 0;
    AUD_RESULT result = file->tell(&position);
    if (result != AUD_OK)
        return result;
    // Other chunks may follow the samples, and reading past this point would deliver them as
    // sound.
    const uint64_t end = uint64_t(codec->mDataStart) + wf->lengthbytes;
    if (position >= end)
        return AUD_ERR_FILE_EOF;
    const bool clipped = uint64_t(position) + size > end;
    if (clipped)
        size = static_cast<unsigned int>(end - position);
    unsigned int got = 0;
    result = file->read(buffer, 1, size, &got);
    // A read that meets the end of the file may still have delivered samples, and these need
    // reversing too.
    if ((result == AUD_OK || result == AUD_ERR_FILE_EOF) && !of(codec)->mLittleEndian)
        reverseSamples(static_cast<unsigned char*>(buffer), got, width);
    *read = got;
    // A shortened read returns its data together with the end-of-file code, so callers must look
    // at the count as well. With 54 bytes left, a request for 100 gives 54 and AUD_ERR_FILE_EOF.
    return result == AUD_OK && clipped ? AUD_ERR_FILE_EOF : result;
}

AUD_RESULT CodecAIFF::setPositionCallback(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    File* file = codecFile(codec);
    const AUD_CODEC_WAVEFORMAT* wf = state->waveformat;
    if (!file || !wf || wf->channels <= 0)
        return AUD_ERR_INTERNAL;
    // Example: sample 1000 of 16-bit stereo whose data starts at 54 lies at 54 + 1000 * 2 * 2 =
    // 4054.
    const uint64_t at = uint64_t(codec->mDataStart) +
        uint64_t(position) * sampleBytes(wf->format) * static_cast<unsigned int>(wf->channels);
    return file->seek(at > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(at), 0);
}

}  // namespace AUD
