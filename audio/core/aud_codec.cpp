/*
 * Puts one interface over a codec plugin's table of functions: read, seek and length calls check
 * that the plugin has the matching function, then hand it mState. The plugin reaches back through
 * the callbacks the constructor stores there, for file access and for tags. Reads may pass through
 * a read-ahead buffer, which setPosition empties so that no data from the old place is served
 * after a seek. Tags from the plugin and from the file are gathered in one list, made on first
 * use. release destroys the object and must be the last call on it.
 */
#include "audio/core/aud_codec.h"

#include <cstring>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_metadata.h"

namespace AUD {

namespace {

int bitsOf(int format)
{
    // Indexed by format. The 0 answered for other formats must not reach the division in
    // bytesToSamples, which asks for 1 to 5 only.
    static const int bits[] = {0, 8, 16, 24, 32, 32};
    return (format >= 1 && format <= 5) ? bits[format] : 0;
}

}  // namespace

Codec::Codec()
{
    mState.instance = this;
    mState.fileread = fileReadCallback;
    mState.fileseek = fileSeekCallback;
    mState.metadata = metadataCallback;
    mDescription.priority = 0xFFFFFFFFu;
}

// The count covers all channels together; setPosition divides it by the channel count. Packed
// formats use the ratio of their blocks: in format 6, 8 bytes hold 14 samples, so 16 bytes give
// 28.
unsigned int Codec::bytesToSamples(unsigned int bytes, int format)
{
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        // The 64-bit product keeps bytes * 8 from wrapping for 512 MiB and more.
        return static_cast<unsigned int>(static_cast<uint64_t>(bytes) * 8u / static_cast<unsigned int>(bitsOf(format)));
    case 6: return bytes * 14u / 8u;
    case 7: return bytes * 64u / 36u;
    case 8:
    case 9: return bytes * 28u / 16u;
    case 10:
    case 11:
    case 12: return bytes;
    default: return 0;
    }
}

unsigned int Codec::samplesToBytes(unsigned int samples, int format)
{
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return static_cast<unsigned int>(
            static_cast<uint64_t>(samples) * static_cast<unsigned int>(bitsOf(format)) / 8u);
    // Packed formats round up to whole blocks: 15 samples in format 6 need two blocks, 16 bytes,
    // and converting those back gives 28, not 15.
    case 6: return (samples + 13u) / 14u * 8u;
    case 7: return (samples + 63u) / 64u * 36u;
    case 8:
    case 9: return (samples + 27u) / 28u * 16u;
    case 10:
    case 11:
    case 12: return samples;
    default: return 0;
    }
}

AUD_RESULT Codec::release()
{
    // The plugin closes first, while the file and the tag list still exist.
    if (mDescription.close)
        mDescription.close(&mState);
    File* file = mFile ? mFile : mState.filehandle;
    if (file) {
        file->close();
        file->~File();
        AUD_Free(file);
    }
    mFile = nullptr;
    mState.filehandle = nullptr;
    // Other codecs free their own arrays in close; a bank's array is shared
    // with its embedded decoders and freed here once.
    if (mSoundType == CODEC_TYPE_SOUNDBANK && mOwnWaveFormats)
        AUD_Free(mOwnWaveFormats);
    mOwnWaveFormats = nullptr;
    if (mTagList)
        mTagList->release();
    mTagList = nullptr;
    // Destroyed in place because the memory goes back through AUD_Free. No member may be touched
    // after this, so the result is a constant.
    this->~Codec();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT Codec::read(void* buffer, unsigned int size, unsigned int* bytesRead)
{
    if (!mDescription.read)
        return AUD_ERR_UNSUPPORTED;
    unsigned char* dest = static_cast<unsigned char*>(buffer);
    // Without a read-ahead buffer the plugin writes straight into the caller's memory, and the
    // byte count is reported even when it answers an error.
    if (!mReadAhead || mReadAheadSize == 0) {
        unsigned int got = 0;
        const AUD_RESULT result = mDescription.read(&mState, dest, size, &got);
        if (bytesRead)
            *bytesRead = got;
        if (result != AUD_OK)
            return result;
        getMetadataFromFile();
        return AUD_OK;
    }

    unsigned int delivered = 0;
    bool filled = false;
    bool ended = false;
    AUD_RESULT result = AUD_OK;
    while (delivered < size && !ended) {
        const unsigned int remaining = size - delivered;
        unsigned int amount = remaining;
        // Position 0 stands for an empty buffer and calls for a fill. With a 4096-byte buffer and
        // a request of 6000, the first fill is used up and resets the position to 0, the second
        // gives 1904 bytes, and the next call starts with the 2192 left.
        if (mReadAheadPosition == 0) {
            unsigned int got = 0;
            result = mDescription.read(&mState, mReadAhead, mReadAheadSize, &got);
            filled = true;
            // The last bytes of the data often come with the end itself.
            ended = result == AUD_ERR_FILE_EOF && got > 0;
            // Another error, or an end without bytes, stops the loop; bytes delivered before it
            // are still reported.
            if (result != AUD_OK && !ended)
                break;
            mReadAheadFill = got;
            amount = got < remaining ? got : remaining;
        }
        const unsigned int available = mReadAheadFill > mReadAheadPosition ? mReadAheadFill - mReadAheadPosition : 0;
        if (amount > available)
            amount = available;
        // A fill that succeeds without bytes must leave the loop, which would otherwise make no
        // progress.
        if (amount == 0)
            break;
        std::memcpy(dest + delivered, mReadAhead + mReadAheadPosition, amount);
        mReadAheadPosition += amount;
        if (mReadAheadPosition >= mReadAheadFill)
            mReadAheadPosition = 0;
        delivered += amount;
    }
    // A call served from the buffer alone has not read from the plugin, so it skips the tag
    // lookup.
    if (filled)
        getMetadataFromFile();
    if (bytesRead)
        *bytesRead = delivered;
    // What the end left in the buffer is served first; the end is answered
    // again by the fill after it.
    if (ended && delivered == size)
        return AUD_OK;
    // If the last 1000 bytes came with the end and 600 are asked for, that call answers AUD_OK.
    // The next copies the other 400, refills, and answers AUD_ERR_FILE_EOF with a count of 400 if
    // only the end comes back.
    return result;
}

AUD_RESULT Codec::setPosition(int subsound, unsigned int position, unsigned int unit)
{
    // A negative subsound selects the current one, so only the upper bound is tested, and only
    // when the codec has subsounds.
    if (mState.numsubsounds != 0 && subsound >= mState.numsubsounds)
        return AUD_ERR_INVALID_POSITION;
    if (!mDescription.setposition)
        return AUD_ERR_UNSUPPORTED;
    if (subsound < 0)
        subsound = mCurrentSubsound;
    if (mState.numsubsounds == 0)
        subsound = 0;

    // Zeroed because a codec without getwaveformat leaves it untouched: byte positions then pass
    // unconverted, and milliseconds convert to 0.
    AUD_CODEC_WAVEFORMAT wf {};
    if (mDescription.getwaveformat) {
        const AUD_RESULT result = mDescription.getwaveformat(&mState, subsound, &wf);
        if (result != AUD_OK)
            return result;
    }

    const unsigned int units = mDescription.timeunits;
    // Guards the division by channels. Formats above 9 keep their byte position as it is.
    const bool convertible = wf.channels != 0 && wf.format <= 9;
    auto bytesToPcm = [&](unsigned int bytes) {
        return convertible ? bytesToSamples(bytes, wf.format) / static_cast<unsigned int>(wf.channels) : bytes;
    };
    auto pcmToBytes = [&](unsigned int samples) {
        // The samples are those of one channel, so packed formats round up per channel before the
        // multiplication.
        return wf.format > 9 ? samples : samplesToBytes(samples, wf.format) * static_cast<unsigned int>(wf.channels);
    };
    auto msToPcm = [&](unsigned int ms) {
        return static_cast<unsigned int>(static_cast<float>(ms) / 1000.0f * static_cast<float>(wf.frequency));
    };
    auto pcmToMs = [&](unsigned int samples) {
        return wf.frequency
            ? static_cast<unsigned int>(static_cast<float>(samples) / static_cast<float>(wf.frequency) * 1000.0f)
            : 0u;
    };

    // Converts to a unit the plugin takes, preferring PCM, then PCM bytes; milliseconds are a
    // target only when they are its sole unit. For 16-bit stereo (format 2) at 44100 Hz, 500 ms
    // become sample 22050, or byte 88200 for a plugin that takes bytes but not PCM.
    if ((units & AUD_TIMEUNIT_PCM) && unit == AUD_TIMEUNIT_PCMBYTES) {
        position = bytesToPcm(position);
        unit = AUD_TIMEUNIT_PCM;
    } else if ((units & AUD_TIMEUNIT_PCM) && unit == AUD_TIMEUNIT_MS) {
        position = msToPcm(position);
        unit = AUD_TIMEUNIT_PCM;
    } else if (!(units & AUD_TIMEUNIT_PCM) && (units & AUD_TIMEUNIT_PCMBYTES) && unit == AUD_TIMEUNIT_PCM) {
        position = pcmToBytes(position);
        unit = AUD_TIMEUNIT_PCMBYTES;
    } else if (!(units & AUD_TIMEUNIT_PCM) && (units & AUD_TIMEUNIT_PCMBYTES) && unit == AUD_TIMEUNIT_MS) {
        position = pcmToBytes(msToPcm(position));
        unit = AUD_TIMEUNIT_PCMBYTES;
    } else if (units == AUD_TIMEUNIT_MS && unit == AUD_TIMEUNIT_PCM) {
        position = pcmToMs(position);
        unit = AUD_TIMEUNIT_MS;
    } else if (units == AUD_TIMEUNIT_MS && unit == AUD_TIMEUNIT_PCMBYTES) {
        position = pcmToMs(bytesToPcm(position));
        unit = AUD_TIMEUNIT_MS;
    }
    // Catches units that no branch above could convert and the plugin does not take itself.
    if (!(units & unit))
        return AUD_ERR_FORMAT;

    // Forces a fill on the next read. This happens before the seek, so the buffered data is
    // dropped even if the seek fails.
    mReadAheadPosition = 0;
    const AUD_RESULT result = mDescription.setposition(&mState, subsound, position, unit);
    // Landing on the end counts as a successful seek. The current subsound changes only after
    // success.
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return result;
    mCurrentSubsound = subsound;
    return AUD_OK;
}

AUD_RESULT Codec::getPosition(unsigned int* position, unsigned int unit)
{
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    if (unit == AUD_TIMEUNIT_RAWBYTES) {
        unsigned int at = 0;
        *position = (mFile && mFile->tell(&at) == AUD_OK) ? at - mDataStart : 0;
    }
    if (!mDescription.getposition)
        return AUD_ERR_UNSUPPORTED;
    // Unlike setPosition, nothing is converted here: the plugin must support the unit itself.
    if (!(mDescription.timeunits & unit))
        return AUD_ERR_FORMAT;
    return mDescription.getposition(&mState, position, unit);
}

AUD_RESULT Codec::getLength(unsigned int* length, unsigned int unit)
{
    if (!length)
        return AUD_ERR_INVALID_PARAM;
    if (unit == AUD_TIMEUNIT_RAWBYTES) {
        if (!mDescription.getwaveformat)
            return AUD_ERR_INTERNAL;
        AUD_CODEC_WAVEFORMAT wf {};
        // The raw length is the one the wave format gives for the current subsound, so it can
        // change after a setPosition.
        const AUD_RESULT result = mDescription.getwaveformat(&mState, mCurrentSubsound, &wf);
        if (result != AUD_OK)
            return result;
        *length = wf.lengthbytes;
        return AUD_OK;
    }
    if (!mDescription.getlength) {
        *length = 0;
        return AUD_ERR_UNSUPPORTED;
    }
    return mDescription.getlength(&mState, length, unit);
}

AUD_RESULT Codec::addTag(int type, const char* name, const void* data, unsigned int length, int dataType, bool unique)
{
    if (!mTagList) {
        mTagList = Metadata::create();
        if (!mTagList)
            return AUD_ERR_MEMORY;
    }
    return mTagList->addTag(type, name, data, length, dataType, unique);
}

AUD_RESULT Codec::getMetadataFromFile()
{
    if (!mFile)
        return AUD_OK;
    Metadata* tags = nullptr;
    const AUD_RESULT result = mFile->getTags(&tags);
    // A file without new tags is no error and does not create a list.
    if (result != AUD_OK || !tags)
        return result;
    if (!mTagList) {
        mTagList = Metadata::create();
        if (!mTagList)
            return AUD_ERR_MEMORY;
    }
    return mTagList->add(tags);
}

AUD_RESULT Codec::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, CODEC_MEMORY_BIT, static_cast<unsigned int>(mDescription.size));
    // The file is counted before the plugin's own share; if its count fails, the plugin is not
    // asked.
    if (mFile) {
        const AUD_RESULT result = mFile->getMemoryUsed(tracker);
        if (result != AUD_OK)
            return result;
    }
    if (mDescription.getmemoryused)
        return mDescription.getmemoryused(&mState, tracker);
    return AUD_OK;
}

AUD_RESULT Codec::defaultGetWaveFormat(AUD_CODEC_STATE* state, int index, AUD_CODEC_WAVEFORMAT* waveformat)
{
    if (!state || !waveformat)
        return AUD_ERR_INVALID_PARAM;
    if (!state->waveformat)
        return AUD_ERR_INTERNAL;
    // Without subsounds the array still holds one entry, so index 0 alone is valid; otherwise the
    // index must lie below numsubsounds.
    if (index < 0 || (state->numsubsounds == 0 && index > 0) ||
        (state->numsubsounds > 0 && index >= state->numsubsounds))
        return AUD_ERR_INVALID_PARAM;
    *waveformat = state->waveformat[index];
    return AUD_OK;
}

AUD_RESULT Codec::fileReadCallback(void* file, void* buffer, unsigned int size, unsigned int* read)
{
    if (!file)
        return AUD_ERR_INVALID_PARAM;
    // An element size of 1 makes the requested count a number of bytes.
    return static_cast<File*>(file)->read(buffer, 1, size, read);
}

AUD_RESULT Codec::fileSeekCallback(void* file, unsigned int position)
{
    if (!file)
        return AUD_ERR_INVALID_PARAM;
    return static_cast<File*>(file)->seek(static_cast<int>(position), 0);
}

AUD_RESULT Codec::metadataCallback(AUD_CODEC_STATE* state, int tagtype, const char* name, const void* data,
    unsigned int length, int datatype, int unique)
{
    Codec* codec = fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    // Only the value 1 asks for a unique tag; other nonzero values do not.
    return codec->addTag(tagtype, name, data, length, datatype, unique == 1);
}

}  // namespace AUD
