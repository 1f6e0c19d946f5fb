#include "audio/system/aud_systemi.h"

#include "audio/channels/aud_channeli.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_stream.h"

#include <algorithm>
#include <new>

namespace AUD {

namespace {

const unsigned int DEFAULT_DECODE_MS = 400;
const unsigned int MIN_BLOCK = 256;
const unsigned int MODE_UNIQUE = 0x20000;

template <class T> T* makeObject()
{
    void* memory = AUD_Calloc(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

}  // namespace

AUD_RESULT SystemI::buildStreamSound(Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, SoundI** out)
{
    // A container plays one entry at a time through one stream object that
    // switches entries by a seek; the codec widens every entry to the most
    // channels of any, so the buffer is sized for those. A background open's
    // placeholder is the caller's handle: with sub-sounds it becomes the
    // container of a stream object of its own.
    SoundI* placeholder = *out;
    const int subsounds = codec->mState.numsubsounds;
    // A stream of caller data given slots is the parent of streams the
    // caller creates: it plays them as its sentence, into its own buffer.
    const int userSlots = (mode & SOUND_OPENUSER) && exinfo && subsounds == 0 ? exinfo->numsubsounds : 0;
    const int first =
        exinfo && exinfo->initialsubsound > 0 && exinfo->initialsubsound < subsounds ? exinfo->initialsubsound : 0;
    AUD_CODEC_WAVEFORMAT wf {};
    AUD_RESULT result = codec->mDescription.getwaveformat(&codec->mState, first, &wf);
    if (result != AUD_OK)
        return result;
    for (int i = 0; i < subsounds; i++) {
        AUD_CODEC_WAVEFORMAT entry {};
        if ((result = codec->mDescription.getwaveformat(&codec->mState, i, &entry)) != AUD_OK)
            return result;
        wf.channels = std::max(wf.channels, entry.channels);
    }
    if (wf.channels <= 0 || wf.frequency <= 0)
        return AUD_ERR_FORMAT;
    // A sample placeholder (a codec that turned the open into a stream) is a
    // container of one.
    const bool own = placeholder && placeholder->isStream() && subsounds == 0;
    const int slots = placeholder && !own ? std::max(subsounds, 1) : subsounds;
    Stream* stream = own ? static_cast<Stream*>(placeholder) : makeObject<Stream>();
    if (!stream)
        return AUD_ERR_MEMORY;
    *out = stream;
    stream->mStreamSoundNode.owner = stream;
    stream->mSystem = getSoundHost();
    stream->mCodec = codec;
    stream->mType = codec->mSoundType;
    stream->mFormat = wf.format;
    stream->mChannels = wf.channels;
    stream->mChannelMask = wf.channelmask;
    stream->mDefaultFrequency = static_cast<float>(wf.frequency);
    stream->mLength = wf.lengthpcm;
    stream->mLengthBytes = wf.lengthbytes;
    stream->mMinDistance = mDistanceFactor;
    stream->mMaxDistance = mDistanceFactor * 10000.0f;
    const bool loops = ((wf.mode | mode) & SOUND_LOOP_NORMAL) && !((wf.mode | mode) & SOUND_LOOP_OFF);
    unsigned int streamMode = (mode & ~(SOUND_LOOP_MASK | SOUND_CREATESAMPLE | SOUND_CREATECOMPRESSED)) |
        SOUND_CREATESTREAM | MODE_UNIQUE | SOUND_SOFTWARE | (loops ? SOUND_LOOP_NORMAL : SOUND_LOOP_OFF);
    if (!(streamMode & (SOUND_2D | SOUND_3D)))
        streamMode |= SOUND_2D;
    stream->mMode = streamMode;
    stream->mLoopStart = 0;
    stream->mLoopLength = wf.lengthpcm;

    // Refilled a block at a time; the buffer holds a few blocks, at least two.
    unsigned int block = codec->mBlockSamples ? codec->mBlockSamples : 1;
    if (block < MIN_BLOCK)
        block *= (MIN_BLOCK + block - 1) / block;
    unsigned int decode = exinfo && exinfo->decodebuffersize
        ? exinfo->decodebuffersize
        : static_cast<unsigned int>(wf.frequency) * DEFAULT_DECODE_MS / 1000;
    unsigned int bufferLength = std::max(decode / block * block, 2 * block);
    if (wf.lengthpcm < bufferLength && subsounds == 0 && userSlots <= 0)
        bufferLength = wf.lengthpcm;
    stream->mBlockSize = block;

    AUD_CODEC_WAVEFORMAT bufferFormat = wf;
    bufferFormat.lengthpcm = bufferLength;
    bufferFormat.lengthbytes = SoundI::bytesFor(bufferLength, wf.format, wf.channels);
    bufferFormat.loopstart = 0;
    bufferFormat.loopend = 0;
    bufferFormat.mode = SOUND_LOOP_NORMAL;
    const unsigned int bufferMode =
        ((streamMode & (SOUND_2D | SOUND_3D | SOUND_SOFTWARE)) | SOUND_LOOP_NORMAL | SOUND_CREATESTREAM) &
        ~(SOUND_LOOP_OFF | SOUND_LOOP_BIDI | SOUND_CREATECOMPRESSED | SOUND_OPENMEMORY_POINT);
    Sample* buffer = nullptr;
    if ((result = createSample(bufferMode, &bufferFormat, &buffer)) != AUD_OK)
        return result;
    // The buffer reads through the stream's codec, which stays the stream's.
    buffer->mCodec = codec;
    buffer->mParent = stream;
    stream->mBuffer = buffer;

    ChannelStream* channel = makeObject<ChannelStream>();
    if (!channel)
        return AUD_ERR_MEMORY;
    channel->mStream = stream;
    channel->mSystem = this;
    channel->mStreamNode.owner = channel;
    stream->mStreamChannel = channel;

    lockStreamList();
    stream->mStreamSoundNode.addBefore(&mStreamSoundHead);
    unlockStreamList();

    if (exinfo && exinfo->initialseekposition) {
        unsigned int position = exinfo->initialseekposition;
        if (exinfo->initialseekpostype == AUD_TIMEUNIT_MS)
            position = static_cast<unsigned int>(position / 1000.0 * wf.frequency);
        else if (exinfo->initialseekpostype == AUD_TIMEUNIT_PCMBYTES)
            position = SoundI::samplesFor(position, wf.format, wf.channels);
        stream->mInitialPosition = position;
        if ((result = stream->setPosition(position)) != AUD_OK)
            return result;
    }
    if (subsounds > 0) {
        stream->mSubSoundIndex = first;
        if (wf.name[0] && (result = stream->setName(wf.name)) != AUD_OK)
            return result;
        if (codec->mDescription.soundcreate &&
            (result = codec->mDescription.soundcreate(&codec->mState, first, stream)) != AUD_OK)
            return result;
        if ((result = stream->setPosition(0)) != AUD_OK)
            return result;
    }
    if (userSlots > 0 && (result = stream->allocSubSounds(userSlots)) != AUD_OK)
        return result;
    if (!(mode & SOUND_OPENONLY) && (result = stream->prebuffer()) != AUD_OK)
        return result;
    // A background open is ready once its worker has finished all of it.
    if (!(mode & SOUND_NONBLOCKING) || stream != placeholder)
        stream->setOpenState(AUD_OPENSTATE_READY);
    return slots > 0 ? shareStream(stream, slots, mode, placeholder, out) : AUD_OK;
}

AUD_RESULT SystemI::createStreamSound(Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, SoundI** out)
{
    SoundI* placeholder = *out;
    SoundI* made = placeholder;
    const AUD_RESULT result = buildStreamSound(codec, mode, exinfo, &made);
    if (result == AUD_OK || !placeholder || made == placeholder) {
        *out = made;
        return result;
    }
    // The placeholder's own stream object was made but the open failed: the
    // stream goes, the codec stays with the caller, who releases it.
    Stream* inner = static_cast<Stream*>(made);
    if (placeholder->mSharedSubSound == inner) {
        for (int i = 0; i < placeholder->mNumSubSounds; i++)
            placeholder->mSubSounds[i] = nullptr;
        placeholder->mNumFilledSubSounds = 0;
        placeholder->mSharedSubSound = nullptr;
    }
    inner->mCodec = nullptr;
    inner->mSharedSubSound = nullptr;
    inner->mContainer = nullptr;
    inner->mNonBlocking = nullptr;
    inner->release(true);
    *out = placeholder;
    return result;
}

AUD_RESULT SystemI::shareStream(Stream* stream, int subsounds, unsigned int mode, SoundI* placeholder, SoundI** out)
{
    // The parent holds no data; every slot is the one stream. The stream has
    // no parent of its own so that releasing it stops its channels as any
    // stream's; the parent frees it. A background open's placeholder is the
    // parent, and the stream queues its slow work with the placeholder's
    // request block.
    SoundI* parent = placeholder;
    AUD_RESULT result = AUD_OK;
    if (!parent) {
        AUD_CODEC_WAVEFORMAT empty {};
        empty.channels = 1;
        empty.frequency = 44100;
        Sample* sample = nullptr;
        result = createSample(mode & ~SOUND_CREATESTREAM, &empty, &sample);
        parent = sample;
    } else {
        parent->mFormat = stream->mFormat;
        parent->mChannels = stream->mChannels;
        parent->mDefaultFrequency = stream->mDefaultFrequency;
        stream->mNonBlocking = parent->mNonBlocking;
    }
    if (result == AUD_OK)
        result = parent->allocSubSounds(subsounds);
    if (result != AUD_OK) {
        if (parent && parent != placeholder)
            parent->release(true);
        return result;
    }
    parent->mCodec = stream->mCodec;
    parent->mType = stream->mType;
    parent->mSubSoundIndex = stream->mSubSoundIndex;
    for (int i = 0; i < subsounds; i++)
        parent->mSubSounds[i] = stream;
    parent->mNumFilledSubSounds = subsounds;
    parent->mSharedSubSound = stream;
    stream->mSharedSubSound = stream;
    stream->mContainer = parent;
    *out = parent;
    return AUD_OK;
}

AUD_RESULT SystemI::reserveStreamVoices(ChannelI* channel, Stream* stream)
{
    ChannelStream* streamChannel = stream->mStreamChannel;
    if (!streamChannel)
        return AUD_ERR_INTERNAL;
    ChannelReal* voices[ChannelI::MAX_VOICES] = {};
    int found = 0;
    if (freeSoftwareVoices(stream, 1, voices, &found) != AUD_OK || found < 1)
        return AUD_ERR_CHANNEL_ALLOC;
    streamChannel->setVoices(voices, found);
    ChannelReal* single = streamChannel;
    channel->setRealChannels(&single, 1);
    return AUD_OK;
}

}  // namespace AUD
