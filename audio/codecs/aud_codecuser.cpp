/*
 * Presents PCM supplied by the caller as a codec. Open does the work: it checks the creation
 * record and fills the wave format, which lives inside the codec instance, so close has nothing to
 * free. Read and seek just report success.
 */
#include "audio/codecs/aud_codecuser.h"

#include "audio/codecs/aud_codecraw.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_soundcreateinfo.h"

namespace AUD {

AUD_CODEC_DESCRIPTION_EX* CodecUser::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(&d, "AUD User Reader Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecUser>());
        d.open = openInternal;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        return d;
    }();
    return &description;
}

AUD_RESULT CodecUser::openInternal(AUD_CODEC_STATE* state, unsigned int, void* createinfo)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    AUD_CODEC_WAVEFORMAT* wf = &of(codec)->mWaveFormat;
    AUD_RESULT result = beginCallerFormatOpen(codec, SOUND_TYPE, createinfo, wf);
    if (result != AUD_OK)
        return result;
    const AUD_SOUND_CREATEINFO* info = static_cast<const AUD_SOUND_CREATEINFO*>(createinfo);
    // These are the uncompressed formats: integers of 8 to 32 bits, and 32-bit float as 5. Any
    // other value declines the open.
    if (info->format < 1 || info->format > 5)
        return AUD_ERR_FORMAT;
    result = codecFile(codec)->getSize(&wf->lengthbytes);
    if (result != AUD_OK)
        return result;
    codec->mDataStart = 0;
    // Zero means the caller gave no length, so the flag stays clear.
    if (info->length)
        codec->mFlags |= CODEC_FLAG_HAS_LENGTH;
    describeCallerFormat(wf, info->format, info->numchannels, info->defaultfrequency, info->length);
    return AUD_OK;
}

AUD_RESULT CodecUser::closeCallback(AUD_CODEC_STATE*)
{
    return AUD_OK;
}

// The core fills the buffer from the caller's own read callback.
AUD_RESULT CodecUser::readCallback(AUD_CODEC_STATE*, void*, unsigned int size, unsigned int* read)
{
    // Reports the full request as delivered without touching the buffer.
    if (read)
        *read = size;
    return AUD_OK;
}

AUD_RESULT CodecUser::setPositionCallback(AUD_CODEC_STATE*, int, unsigned int, unsigned int)
{
    return AUD_OK;
}

}  // namespace AUD
