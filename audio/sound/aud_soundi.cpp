/*
 * Implements the shared behaviour of a sound: its settings, its unit conversions, and the path
 * that moves data from a codec into sample memory. read() turns a sample range into bytes, locks
 * the target memory piece by piece through the virtual lock(), lets readData() fill it from the
 * codec or the raw file, and unlocks it again. seekData() and seek() move the codec, and both they
 * and the reads keep mPosition current. The setters mostly check or clamp a value and store it,
 * and the channel-facing getters near the end hand those values on. Status bits and open state are
 * atomics, because other threads poll them.
 */
#include "audio/sound/aud_soundi.h"

#include <cstring>
#include <new>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_metadata.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_string.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_sample.h"

namespace AUD {

namespace {

// Marks a length that is not known. getLength() passes it on unconverted for milliseconds and
// bytes, and readData() does not cap the position against it.
const unsigned int LENGTH_UNKNOWN = 0xFFFFFFFFu;
// Upper limit in bytes for one ordinary decode step. pieceSize() rounds it down to whole blocks,
// while read() and clear() refuse a format whose single block is larger.
const unsigned int READ_PIECE = 16384;

// Accepts the units that toPCM() and fromPCM() handle. Those two treat an unfamiliar unit as plain
// samples, so the loop point calls test with this first.
bool plainUnit(unsigned int unit)
{
    return unit == AUD_TIMEUNIT_MS || unit == AUD_TIMEUNIT_PCM || unit == AUD_TIMEUNIT_PCMBYTES;
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Does one half of a lock pair, despite the name: nothing is released at the end of a scope, so
// each call with true needs a matching one with false. A null lock is skipped.
void scopedLock(AUD_OS_CRITICALSECTION* cs, bool enter)
{
    if (cs)
        (enter ? AUD_OS_CriticalSection_Enter : AUD_OS_CriticalSection_Leave)(cs);
}

}  // namespace

SoundI::SoundI()
{
    // The sound starts as its own owner, and both list nodes point back to it, so code walking a
    // list can get from a node to its sound.
    mOwningSample = this;
    mNode.owner = this;
    mSoundGroupNode.owner = this;
}

AUD_RESULT SoundI::validate(SoundI* handle, SoundI** sound)
{
    if (!sound)
        return AUD_ERR_INVALID_PARAM;
    if (!handle)
        return AUD_ERR_INVALID_HANDLE;
    *sound = handle;
    return AUD_OK;
}

// Formats 10 to 12 count one sample as one byte for the whole sound, so the channel count is not
// applied to them. For the others the per-channel size is multiplied by the channels, and a count
// of zero or less gives 0 bytes.
unsigned int SoundI::bytesFor(unsigned int samples, int format, int channels)
{
    if (format >= 10 && format <= 12)
        return samples;
    // Counted in 64 bits: a length and channel count read from a damaged
    // file would wrap 32 bits to a small size.
    const uint64_t bytes = outputBytesForSamples(format, samples) * static_cast<uint64_t>(channels > 0 ? channels : 0);
    return bytes < BYTES_TOO_MANY ? static_cast<unsigned int>(bytes) : BYTES_TOO_MANY;
}

// The reverse of bytesFor(): the codec's table gives samples over all channels together, and
// dividing by the channel count gives samples per channel. The early return keeps that division
// from meeting zero.
unsigned int SoundI::samplesFor(unsigned int bytes, int format, int channels)
{
    if (channels <= 0)
        return 0;
    if (format >= 10 && format <= 12)
        return bytes;
    return Codec::bytesToSamples(bytes, format) / static_cast<unsigned int>(channels);
}

// Milliseconds go through the default frequency: 500 ms at 44100 Hz is 0.5 * 44100 = 22050
// samples. Fractions are cut off, and a unit other than milliseconds or bytes returns the value
// unchanged.
unsigned int SoundI::toPCM(unsigned int value, unsigned int unit) const
{
    if (unit == AUD_TIMEUNIT_MS)
        return static_cast<unsigned int>(static_cast<float>(value) / 1000.0f * mDefaultFrequency);
    if (unit == AUD_TIMEUNIT_PCMBYTES)
        return samplesFor(value, mFormat, mChannels);
    return value;
}

// The way back from samples: 22050 samples at 44100 Hz give 500 ms. A default frequency of zero
// yields 0 instead of a division by zero.
unsigned int SoundI::fromPCM(unsigned int pcm, unsigned int unit) const
{
    if (unit == AUD_TIMEUNIT_MS)
        return mDefaultFrequency != 0.0f
            ? static_cast<unsigned int>(static_cast<float>(pcm) * 1000.0f / mDefaultFrequency)
            : 0u;
    if (unit == AUD_TIMEUNIT_PCMBYTES)
        return bytesFor(pcm, mFormat, mChannels);
    return pcm;
}

// Works once per sound: a second call is refused, since replacing the array would lose the slots
// already filled. The memory comes zeroed, which is what makes each slot read as empty.
AUD_RESULT SoundI::allocSubSounds(int count)
{
    if (count <= 0 || mSubSounds)
        return AUD_ERR_INVALID_PARAM;
    mSubSounds = static_cast<SoundI**>(AUD_Calloc(static_cast<unsigned int>(sizeof(SoundI*) * count)));
    if (!mSubSounds)
        return AUD_ERR_MEMORY;
    mNumSubSounds = count;
    return AUD_OK;
}

// The buffer is created on the first call at its full fixed size, so later names of any length
// reuse it. A null name is stored as empty text and a long one is cut to 255 characters plus the
// terminator.
AUD_RESULT SoundI::setName(const char* name)
{
    if (mMode & SOUND_NONAME)
        return AUD_OK;
    if (!mName) {
        mName = static_cast<char*>(AUD_Calloc(SOUND_NAME_SIZE));
        if (!mName)
            return AUD_ERR_MEMORY;
    }
    AUD_strncpy(mName, name ? name : "", SOUND_NAME_SIZE - 1);
    mName[SOUND_NAME_SIZE - 1] = 0;
    return AUD_OK;
}

AUD_RESULT SoundI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x200, sizeof(*this));
    if (mName)
        MemoryTracker::add(tracker, 0, 0x2, SOUND_NAME_SIZE);
    if (mSyncHead) {
        // The ring runs from the head sentinel to the tail, which sits directly behind the head in
        // the same block. Only real points are counted here; the two sentinels are added once
        // after the loop.
        for (SyncPoint* p = mSyncHead->next; p && p != mSyncHead + 1; p = p->next)
            MemoryTracker::add(
                tracker, 0, 0x200000, static_cast<unsigned int>(sizeof(SyncPoint) + (p->name ? SOUND_NAME_SIZE : 0)));
        MemoryTracker::add(tracker, 0, 0x200000, 2 * sizeof(SyncPoint));
    }
    // A codec borrowed from the parent is left for the parent to count, otherwise the same memory
    // would be reported once per sub-sound.
    if (mCodec && (!mParent || mParent == this || mParent->mCodec != mCodec)) {
        AUD_RESULT r = mCodec->getMemoryUsed(tracker);
        if (r != AUD_OK)
            return r;
    }
    if (mSubSounds) {
        for (int i = 0; i < mNumSubSounds; i++) {
            // One shared object may stand in several slots, so it is skipped here and counted a
            // single time after the loop.
            if (mSubSounds[i] && mSubSounds[i] != mSharedSubSound) {
                AUD_RESULT r = mSubSounds[i]->getMemoryUsed(tracker);
                if (r != AUD_OK)
                    return r;
            }
        }
        MemoryTracker::add(tracker, 0, 0x200, static_cast<unsigned int>(sizeof(SoundI*) * mNumSubSounds));
        // The test against this keeps the sound from reporting itself again without end.
        if (mSharedSubSound && mSharedSubSound != this) {
            AUD_RESULT r = mSharedSubSound->getMemoryUsed(tracker);
            if (r != AUD_OK)
                return r;
        }
    }
    if (mNonBlocking)
        MemoryTracker::add(tracker, 0, 0x200, sizeof(void*));
    if (mSentenceCount > 0)
        MemoryTracker::add(tracker, 0, 0x200, static_cast<unsigned int>(sizeof(DSPSentenceEntry) * mSentenceCount));
    return AUD_OK;
}

AUD_RESULT SoundI::getMemoryInfo(
    unsigned int memoryBits, unsigned int eventBits, unsigned int* total, MemoryTracker* details)
{
    return static_cast<AUD_RESULT>(MemoryTracker::report(
        [this](MemoryTracker* tracker) { return getMemoryUsed(tracker); }, memoryBits, eventBits, total, details));
}

AUD_RESULT SoundI::setPosition(unsigned int pcm)
{
    mPosition = pcm;
    return AUD_OK;
}

AUD_RESULT SoundI::getPosition(unsigned int* pcm)
{
    if (!pcm)
        return AUD_ERR_INVALID_PARAM;
    *pcm = mPosition;
    return AUD_OK;
}

AUD_RESULT SoundI::getSystemObject(SoundHost** system)
{
    if (!system)
        return AUD_ERR_INVALID_PARAM;
    *system = mSystem;
    return AUD_OK;
}

// The base class has no memory to hand out. read() and clear() reach memory through this virtual
// call, so on an object that does not override it they end with this error.
AUD_RESULT SoundI::lock(unsigned int, unsigned int, void**, void**, unsigned int*, unsigned int*)
{
    return AUD_ERR_BADCOMMAND;
}

AUD_RESULT SoundI::unlock(void*, void*, unsigned int, unsigned int)
{
    return AUD_ERR_BADCOMMAND;
}

// Volume is held to 0..1, pan to -1..1 and priority to 0..256, so a priority of 300 is stored as
// 256. The frequency is taken as given.
AUD_RESULT SoundI::setDefaults(float frequency, float volume, float pan, int priority)
{
    mDefaultFrequency = frequency;
    mDefaultVolume = clampf(volume, 0.0f, 1.0f);
    mDefaultPan = clampf(pan, -1.0f, 1.0f);
    mDefaultPriority = priority < 0 ? 0 : (priority > 256 ? 256 : priority);
    return AUD_OK;
}

AUD_RESULT SoundI::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    if (frequency)
        *frequency = mDefaultFrequency;
    if (volume)
        *volume = mDefaultVolume;
    if (pan)
        *pan = mDefaultPan;
    if (priority)
        *priority = mDefaultPriority;
    return AUD_OK;
}

// A negative argument leaves that variation as it was, which lets a caller change one of the three
// alone.
AUD_RESULT SoundI::setVariations(float frequency, float volume, float pan)
{
    if (frequency >= 0.0f)
        mFrequencyVariation = frequency;
    if (volume >= 0.0f)
        mVolumeVariation = volume;
    if (pan >= 0.0f)
        mPanVariation = pan;
    return AUD_OK;
}

AUD_RESULT SoundI::getVariations(float* frequency, float* volume, float* pan)
{
    if (frequency)
        *frequency = mFrequencyVariation;
    if (volume)
        *volume = mVolumeVariation;
    if (pan)
        *pan = mPanVariation;
    return AUD_OK;
}

// Both distances must be zero or more and may be equal. On an error neither is changed.
AUD_RESULT SoundI::set3DMinMaxDistance(float min, float max)
{
    if (min < 0.0f || max < 0.0f || max < min)
        return AUD_ERR_INVALID_PARAM;
    mMinDistance = min;
    mMaxDistance = max;
    return AUD_OK;
}

AUD_RESULT SoundI::get3DMinMaxDistance(float* min, float* max)
{
    if (min)
        *min = mMinDistance;
    if (max)
        *max = mMaxDistance;
    return AUD_OK;
}

AUD_RESULT SoundI::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    mConeInsideAngle = clampf(insideAngle, 0.0f, 360.0f);
    mConeOutsideAngle = clampf(outsideAngle, 0.0f, 360.0f);
    mConeOutsideVolume = clampf(outsideVolume, 0.0f, 1.0f);
    return AUD_OK;
}

AUD_RESULT SoundI::get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume)
{
    if (insideAngle)
        *insideAngle = mConeInsideAngle;
    if (outsideAngle)
        *outsideAngle = mConeOutsideAngle;
    if (outsideVolume)
        *outsideVolume = mConeOutsideVolume;
    return AUD_OK;
}

AUD_RESULT SoundI::set3DCustomRolloff(const RolloffPoint* points, int count)
{
    if (count < 0)
        return AUD_ERR_INVALID_PARAM;
    if (points) {
        for (int i = 0; i < count; i++) {
            // Distances must rise strictly, so two points at the same distance are refused. The
            // checks all run before anything is stored, and a refused curve leaves the old one in
            // place.
            if (i > 0 && points[i].distance <= points[i - 1].distance)
                return AUD_ERR_INVALID_PARAM;
            if (i > 0 && (points[i].volume < 0.0f || points[i].volume > 1.0f))
                return AUD_ERR_INVALID_PARAM;
        }
    }
    // Only the pointer is kept, not a copy: the caller's array has to stay alive and in order for
    // as long as the sound uses it.
    mRolloff = points;
    mRolloffCount = count;
    return AUD_OK;
}

AUD_RESULT SoundI::get3DCustomRolloff(const RolloffPoint** points, int* count)
{
    if (points)
        *points = mRolloff;
    if (count)
        *count = mRolloffCount;
    return AUD_OK;
}

// The length is a size in bytes in both text modes and is capped at the size of the name buffer. A
// zero or negative length writes nothing and still succeeds; otherwise the text is cut to fit and
// terminated.
AUD_RESULT SoundI::getName(char* name, int length)
{
    if (!name)
        return AUD_ERR_INVALID_PARAM;
    if (length > SOUND_NAME_SIZE)
        length = SOUND_NAME_SIZE;
    if (length <= 0)
        return AUD_OK;
    if (mMode & SOUND_UNICODE) {
        // The fallback text is spelled out in wide characters because this branch copies 16-bit
        // units, for which a plain string literal would not do.
        static const AUD_WCHAR nullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
        const AUD_WCHAR* src = mName ? reinterpret_cast<const AUD_WCHAR*>(mName) : nullText;
        // Bytes become 16-bit units here: a 256-byte buffer holds 128 of them, 127 for text and
        // one for the terminator. A one-byte buffer holds none and is left untouched.
        const int chars = length / 2;
        if (chars > 0) {
            AUD_WCHAR* dest = reinterpret_cast<AUD_WCHAR*>(name);
            AUD_strncpyW(dest, src, chars - 1);
            dest[chars - 1] = 0;
        }
        return AUD_OK;
    }
    AUD_strncpy(name, mName ? mName : "(null)", length - 1);
    name[length - 1] = 0;
    return AUD_OK;
}

// A shared object stands for several entries, and its own mLength fits just one of them, so the
// codec is asked for the entry's length. If the codec cannot tell, the object's own length is the
// answer. An empty or invalid slot counts as 0.
unsigned int SoundI::subSoundLength(int index) const
{
    if (!mSubSounds || index < 0 || index >= mNumSubSounds || !mSubSounds[index])
        return 0;
    SoundI* s = mSubSounds[index];
    AUD_CODEC_WAVEFORMAT wf;
    if (s == mSharedSubSound && readCodecWaveFormat(index, &wf))
        return wf.lengthpcm;
    return s->mLength;
}

AUD_RESULT SoundI::getLength(unsigned int* length, unsigned int unit) const
{
    if (!length)
        return AUD_ERR_INVALID_PARAM;
    switch (unit) {
    case AUD_TIMEUNIT_PCM: *length = mLength; return AUD_OK;
    case AUD_TIMEUNIT_MS: {
        const unsigned int frequency = static_cast<unsigned int>(mDefaultFrequency);
        // The frequency is cut to a whole number first, so anything below 1 Hz also counts as zero
        // and must not reach the division. The product is formed in 64 bits: 10000000 samples
        // times 1000 would not fit in 32. At 44100 Hz that length gives 226757 ms.
        if (frequency == 0 || mLength == LENGTH_UNKNOWN)
            *length = LENGTH_UNKNOWN;
        else
            *length = static_cast<unsigned int>(static_cast<uint64_t>(mLength) * 1000u / frequency);
        return AUD_OK;
    }
    case AUD_TIMEUNIT_PCMBYTES:
        // A sound kept compressed reports the size of its decoded 16-bit form, two bytes per
        // sample and channel: 1000 stereo samples give 4000 bytes.
        if (mLength == LENGTH_UNKNOWN)
            *length = LENGTH_UNKNOWN;
        else if (mMode & SOUND_CREATECOMPRESSED)
            *length = mLength * static_cast<unsigned int>(mChannels) * 2u;
        else if (mFormat <= 12)
            *length = bytesFor(mLength, mFormat, mChannels);
        return AUD_OK;
    case AUD_TIMEUNIT_SENTENCE: *length = static_cast<unsigned int>(mSentenceCount); return AUD_OK;
    default:
        // Units not handled above are ones only the codec may understand, so without a codec they
        // are an error.
        if (!mCodec)
            return AUD_ERR_INVALID_PARAM;
        return mCodec->getLength(length, unit);
    }
}

AUD_RESULT SoundI::getSubSoundLength(int index, unsigned int unit, unsigned int* length) const
{
    if (!length || !mSubSounds || index < 0 || index >= mNumSubSounds)
        return AUD_ERR_INVALID_PARAM;
    const SoundI* s = mSubSounds[index];
    // An empty slot is valid and has length 0; only an index outside the array is an error.
    if (!s) {
        *length = 0;
        return AUD_OK;
    }
    if (s == mSharedSubSound) {
        // The shared object reports the current sub-sound only.
        const unsigned int pcm = subSoundLength(index);
        *length = unit == AUD_TIMEUNIT_PCM ? pcm : s->fromPCM(pcm, unit);
        return AUD_OK;
    }
    return s->getLength(length, unit);
}

AUD_RESULT SoundI::getFormat(int* type, int* format, int* channels, int* bits)
{
    if (type)
        *type = mType;
    if (format)
        *format = mFormat;
    if (channels)
        *channels = mChannels;
    // Formats 1 to 5 have a fixed width per sample, with both 4 and 5 at 32 bits. The other
    // formats in this range have none and report 0.
    if (bits && mFormat <= 12) {
        switch (mFormat) {
        case 1: *bits = 8; break;
        case 2: *bits = 16; break;
        case 3: *bits = 24; break;
        case 4:
        case 5: *bits = 32; break;
        default: *bits = 0; break;
        }
    }
    return AUD_OK;
}

AUD_RESULT SoundI::getNumSubSounds(int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = mNumSubSounds;
    return AUD_OK;
}

AUD_RESULT SoundI::getNumTags(int* count, int* updated)
{
    if (!count && !updated)
        return AUD_ERR_INVALID_PARAM;
    // A sound without a codec or tag list reports zero tags and succeeds, whereas getTag() answers
    // the same situation with a not-found error.
    int c = 0;
    int u = 0;
    if (mCodec && mCodec->mTagList)
        mCodec->mTagList->getNumTags(&c, &u);
    if (count)
        *count = c;
    if (updated)
        *updated = u;
    return AUD_OK;
}

AUD_RESULT SoundI::getTag(const char* name, int index, AUD_TAG* tag)
{
    if (!tag)
        return AUD_ERR_INVALID_PARAM;
    if (!mCodec || !mCodec->mTagList)
        return AUD_ERR_TAGNOTFOUND;
    return mCodec->mTagList->getTag(name, index, tag);
}

AUD_RESULT SoundI::getOpenState(int* state, unsigned int* percentBuffered, bool* starving, bool* diskBusy)
{
    int s = openState();
    // The worker is still building the sound: its codec is not ours to read.
    const bool opening = s == AUD_OPENSTATE_LOADING || s == AUD_OPENSTATE_CONNECTING || s == AUD_OPENSTATE_BUFFERING;
    // A ready sound with its busy bit set is shown as buffering. The opening flag was worked out
    // before this change, so the file of such a sound is still read below.
    if (s == AUD_OPENSTATE_READY && hasStatus(SOUND_STATUS_BUSY))
        s = AUD_OPENSTATE_BUFFERING;
    File* file = !opening && mCodec ? codecFile(mCodec) : nullptr;
    const unsigned int fileFlags = file ? file->getFlags() : 0;
    AUD_RESULT fileError = AUD_OK;
    if (isStream() && hasStatus(SOUND_STATUS_PLAYING) && s == AUD_OPENSTATE_READY && file) {
        // A source that failed under a playing stream shows here at once,
        // before the refill that meets it.
        const AUD_RESULT last = file->getLastFillResult();
        // End of file and an ejected disk do not count as failures here. With no failure, the
        // stream shows as playing until it is finished, and even then while its file is still
        // filling.
        if (last != AUD_OK && last != AUD_ERR_FILE_EOF && last != AUD_ERR_FILE_DISKEJECTED) {
            s = AUD_OPENSTATE_ERROR;
            fileError = last;
        } else if (!hasStatus(SOUND_STATUS_FINISHED) || (fileFlags & File::FLAG_FILLING))
            s = AUD_OPENSTATE_PLAYING;
    }
    // A sample is playing while channels hold it or its last one stopped
    // in this very mix.
    if (!isStream() && hasStatus(SOUND_STATUS_PLAYING) &&
        (mPlayCount > 0 || (mSystem && mLastStopClock == mSystem->mixerClock())))
        s = AUD_OPENSTATE_PLAYING;
    if (state)
        *state = s;
    // The fill level is given only in the ready and buffering states; in the others, playing
    // included, it is 0.
    if (percentBuffered)
        *percentBuffered = (file && (s == AUD_OPENSTATE_READY || s == AUD_OPENSTATE_BUFFERING))
            ? static_cast<unsigned int>(file->getFillPercent())
            : 0u;
    if (starving)
        *starving = (fileFlags & File::FLAG_WAITING) != 0;
    if (diskBusy)
        *diskBusy = (fileFlags & File::FLAG_FILLING) != 0;
    // A recorded result takes precedence over the error just found in the file. The acquire pairs
    // with the release in recordResult(), so whatever was written before the result is visible
    // too.
    const AUD_RESULT stored = static_cast<AUD_RESULT>(mOpenResult.load(std::memory_order_acquire));
    return stored != AUD_OK ? stored : fileError;
}

// The structure is cleared before the call, so a field the codec does not fill reads as zero, not
// as leftover stack data. On false the caller has to supply its own values.
bool SoundI::readCodecWaveFormat(int index, AUD_CODEC_WAVEFORMAT* wf) const
{
    if (!mCodec || !mCodec->mDescription.getwaveformat)
        return false;
    *wf = AUD_CODEC_WAVEFORMAT {};
    return mCodec->mDescription.getwaveformat(&mCodec->mState, index, wf) == AUD_OK;
}

unsigned int SoundI::pieceSize(const AUD_CODEC_WAVEFORMAT& wf) const
{
    const unsigned int align = static_cast<unsigned int>(wf.blockalign > 0 ? wf.blockalign : 1);
    if (align > READ_PIECE)
        return align;
    // Integer division first, so the piece ends on a block boundary: with 36-byte blocks, 16384 /
    // 36 = 455 blocks, or 16380 bytes.
    return READ_PIECE / align * align;
}

// Fills the buffer in steps until it is full, the source ends or a read fails. End of file is
// returned as a result of its own together with the bytes read so far. The busy bit is cleared
// once reading stops, on failure as well, since other threads wait on it.
AUD_RESULT SoundI::readData(void* buffer, unsigned int lengthBytes, unsigned int* read)
{
    if (!mCodec)
        return AUD_ERR_PLUGIN_MISSING;
    if (!buffer)
        return AUD_ERR_INVALID_PARAM;
    if (mFormat > 12)
        return AUD_ERR_FORMAT;
    File* file = codecFile(mCodec);
    if (!file)
        return AUD_ERR_UNSUPPORTED;
    AUD_CODEC_WAVEFORMAT wf {};
    // Without a description from the codec, the sound's own format, channels and block size stand
    // in.
    if (!readCodecWaveFormat(mCodec->mCurrentSubsound, &wf)) {
        wf.format = mFormat;
        wf.channels = mChannels;
        wf.blockalign = codecBlockAlign(mFormat, mChannels);
    }
    // Compressed data is copied from the file undecoded, so block-sized decode steps do not matter
    // and the whole request is one piece.
    unsigned int piece = (mMode & SOUND_CREATECOMPRESSED) ? lengthBytes : pieceSize(wf);
    // A mono sound over a source of several channels asks for its share of a piece: 16384 bytes
    // over two channels become 8192 per step.
    if (mChannels == 1 && wf.channels > 1)
        piece /= static_cast<unsigned int>(wf.channels);
    // Formats 1 to 5 are read in whole frames, one sample for each source channel. With a 4-byte
    // frame a request for 1003 bytes shrinks to 1000.
    if (mFormat >= 1 && mFormat <= 5 && wf.channels > 0) {
        const unsigned int frame = Codec::samplesToBytes(1, wf.format) * static_cast<unsigned int>(wf.channels);
        if (frame)
            lengthBytes = lengthBytes / frame * frame;
    }
    // The division by channels can leave nothing. A step of 0 bytes would read nothing and be
    // taken for the end of the file, so the full length is used instead.
    if (piece == 0)
        piece = lengthBytes;

    unsigned char* out = static_cast<unsigned char*>(buffer);
    unsigned int total = 0;
    AUD_RESULT result = AUD_OK;
    while (total < lengthBytes) {
        unsigned int want = lengthBytes - total;
        if (want > piece)
            want = piece;
        unsigned int got = 0;
        if (mMode & SOUND_CREATECOMPRESSED)
            result = file->read(out + total, 1, want, &got);
        else
            result = mCodec->read(out + total, want, &got);
        // A real failure leaves at once and does not write the read count, so callers set theirs
        // to zero beforehand.
        if (result != AUD_OK && result != AUD_ERR_FILE_EOF) {
            clearStatus(SOUND_STATUS_BUSY);
            return result;
        }
        // The callback gets the piece in place in the output buffer, before the position moves
        // past it. Its return value is not looked at.
        if (mPcmReadCallback)
            mPcmReadCallback(mCallbackHandle, out + total, got);
        total += got;
        mPosition += samplesFor(got, mFormat, mChannels);
        // Decoded data can run past the stated length, so the position is held at the end, except
        // when that length is unknown.
        if (mLength != LENGTH_UNKNOWN && mPosition > mLength)
            mPosition = mLength;
        // A step that succeeds with no data is turned into end of file; otherwise this loop and
        // the ones in read() could go on without progress.
        if (result == AUD_ERR_FILE_EOF || got == 0) {
            if (got == 0 && result == AUD_OK)
                result = AUD_ERR_FILE_EOF;
            break;
        }
    }
    if (read)
        *read = total;
    clearStatus(SOUND_STATUS_BUSY);
    return result;
}

// Position and length are samples, or bytes for a sound kept compressed, and the count handed back
// uses the same unit. The data goes to the separate channel pieces if the codec splits channels,
// otherwise through the sound's own lock(). An end of file met there is returned even though data
// was stored.
AUD_RESULT SoundI::read(unsigned int position, unsigned int length, unsigned int* readOut)
{
    mPosition = position;
    const bool compressed = (mMode & SOUND_CREATECOMPRESSED) != 0;
    unsigned int offset = position;
    unsigned int bytes = length;
    // Formats 6 to 9 pack a fixed number of samples into each block, so the count is rounded down
    // and neither offset nor size falls inside one. For format 6, 100 stereo samples are 100 / 14
    // = 7 blocks, times 8 bytes and 2 channels: 112 bytes. The product is formed in 64 bits and
    // capped as in bytesFor().
    auto wholeBlocks = [this](unsigned int samples) {
        const uint64_t channels = static_cast<uint64_t>(mChannels > 0 ? mChannels : 0);
        uint64_t bytes = 0;
        switch (mFormat) {
        case 6: bytes = samples / 14u * uint64_t {8} * channels; break;
        case 7: bytes = samples / 64u * uint64_t {36} * channels; break;
        case 8:
        case 9: bytes = samples / 28u * uint64_t {16} * channels; break;
        default: return bytesFor(samples, mFormat, mChannels);
        }
        return bytes < BYTES_TOO_MANY ? static_cast<unsigned int>(bytes) : BYTES_TOO_MANY;
    };
    if (!compressed) {
        offset = wholeBlocks(position);
        bytes = wholeBlocks(length);
    }
    AUD_CODEC_WAVEFORMAT wf {};
    if (!mCodec || !readCodecWaveFormat(mCodec->mCurrentSubsound, &wf))
        wf.blockalign = codecBlockAlign(mFormat, mChannels);
    const unsigned int piece = compressed ? bytes : pieceSize(wf);
    // A block larger than the standard piece is refused before any memory is locked.
    if (!compressed && piece > READ_PIECE)
        return AUD_ERR_INTERNAL;

    AUD_RESULT result = AUD_OK;
    unsigned int done = 0;
    if (mCodec && mCodec->mSplitChannels && mNumPieces > 0) {
        for (int k = 0; k < mNumPieces && result == AUD_OK; k++) {
            Sample* p = mPieces[k];
            void *p1 = nullptr, *p2 = nullptr;
            unsigned int l1 = 0, l2 = 0;
            const unsigned int pieceBytes = bytesFor(p->mLength, p->mFormat, p->mChannels);
            // The offset covers all channels together, so each piece takes an equal share: 8192
            // bytes over two pieces start at 4096 in each. From there a piece is filled to its own
            // end.
            const unsigned int pieceOffset = offset / static_cast<unsigned int>(mNumPieces);
            result = p->lock(pieceOffset, pieceBytes - pieceOffset, &p1, &p2, &l1, &l2);
            if (result != AUD_OK)
                break;
            unsigned int filled = 0;
            while (filled < l1) {
                unsigned int want = l1 - filled < piece ? l1 - filled : piece;
                unsigned int got = 0;
                result = readData(static_cast<unsigned char*>(p1) + filled, want, &got);
                filled += got;
                done += got;
                if (result != AUD_OK || got == 0)
                    break;
            }
            p->unlock(p1, p2, l1, l2);
            // End of file closes only this piece. Left in place it would stop the outer loop
            // before the remaining pieces were filled.
            if (result == AUD_ERR_FILE_EOF)
                result = AUD_OK;
        }
    } else {
        while (done < bytes) {
            const unsigned int want = bytes - done < piece ? bytes - done : piece;
            void *p1 = nullptr, *p2 = nullptr;
            unsigned int l1 = 0, l2 = 0;
            // One lock may come back as two ranges, and both are filled in order. Each successful
            // lock is matched by an unlock on every way out of the loop body.
            result = lock(offset + done, want, &p1, &p2, &l1, &l2);
            if (result != AUD_OK)
                return result;
            // A lock that succeeds but yields no memory would repeat forever, since done would not
            // grow.
            if (l1 == 0 && l2 == 0) {
                unlock(p1, p2, l1, l2);
                return AUD_ERR_FILE_BAD;
            }
            unsigned int got1 = 0, got2 = 0;
            result = readData(p1, l1, &got1);
            // The second range is read only if the first came back without end of file, so data
            // never lands behind a gap.
            if (result == AUD_OK && p2 && l2)
                result = readData(p2, l2, &got2);
            if (result != AUD_OK && result != AUD_ERR_FILE_EOF) {
                unlock(p1, p2, l1, l2);
                return result;
            }
            unlock(p1, p2, l1, l2);
            done += got1 + got2;
            if (result == AUD_ERR_FILE_EOF || got1 + got2 == 0)
                break;
        }
    }
    if (readOut) {
        if (compressed)
            *readOut = done;
        else
            *readOut = samplesFor(done, mFormat, mChannels);
    }
    return result;
}

// The codec may land somewhere other than the requested sample, so the position it reports is the
// one stored and passed to the callback. Both happen even if the codec's move failed; that result
// is what the caller gets.
AUD_RESULT SoundI::seek(int subSound, unsigned int pcm)
{
    if (!mCodec || !codecFile(mCodec))
        return AUD_ERR_FILE_COULDNOTSEEK;
    AUD_RESULT r = mCodec->setPosition(subSound, pcm, AUD_TIMEUNIT_PCM);
    // A codec that cannot report its position is where it was asked to be.
    unsigned int position = pcm;
    if (mCodec->getPosition(&position, AUD_TIMEUNIT_PCM) != AUD_OK)
        position = pcm;
    mPosition = position;
    if (mPcmSetPosCallback)
        mPcmSetPosCallback(this, subSound, mPosition, AUD_TIMEUNIT_PCM);
    return r;
}

AUD_RESULT SoundI::seekData(unsigned int pcm)
{
    if (!mCodec)
        return AUD_ERR_FILE_COULDNOTSEEK;
    // Decoded data left from the old place is dropped and the codec's state reset before the move.
    // Otherwise the next read would begin with samples from before the seek.
    mCodec->mReadAheadFill = 0;
    mCodec->mReadAheadPosition = 0;
    if (mCodec->mDescription.reset)
        mCodec->mDescription.reset(&mCodec->mState);
    return seek(mSubSoundIndex, pcm);
}

// Silences a range by writing zero bytes through lock(). Position and length use the same units as
// in read(), and the work goes in steps of whole blocks.
AUD_RESULT SoundI::clear(unsigned int position, unsigned int length)
{
    AUD_CODEC_WAVEFORMAT wf {};
    if (!mCodec || !readCodecWaveFormat(mCodec->mCurrentSubsound, &wf))
        wf.blockalign = codecBlockAlign(mFormat, mChannels);
    const unsigned int align = static_cast<unsigned int>(wf.blockalign > 0 ? wf.blockalign : 1);
    if (align > READ_PIECE)
        return AUD_ERR_INTERNAL;
    const unsigned int piece = READ_PIECE / align * align;
    unsigned int offset = position;
    unsigned int bytes = length;
    if (!(mMode & SOUND_CREATECOMPRESSED)) {
        offset = bytesFor(position, mFormat, mChannels);
        bytes = bytesFor(length, mFormat, mChannels);
    }
    while (bytes > 0) {
        const unsigned int want = bytes < piece ? bytes : piece;
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        AUD_RESULT r = lock(offset, want, &p1, &p2, &l1, &l2);
        if (r != AUD_OK)
            return r;
        if (p1 && l1)
            std::memset(p1, 0, l1);
        if (p2 && l2)
            std::memset(p2, 0, l2);
        unlock(p1, p2, l1, l2);
        // Advances by the requested size, not by what the lock returned, so the loop ends even if
        // a lock hands out less.
        offset += want;
        bytes -= want;
    }
    return AUD_OK;
}

AUD_RESULT SoundI::setSoundGroup(void* group)
{
    void* target = group;
    // Joining a group changes lists shared with other sounds, so it happens under the sound list
    // lock. The group the system returns is the one kept, which need not be the argument. Without
    // a system the argument is stored directly.
    if (mSystem) {
        AUD_OS_CRITICALSECTION* cs = Global::get()->mSoundListLock;
        scopedLock(cs, true);
        target = mSystem->attachToSoundGroup(this, group);
        scopedLock(cs, false);
    }
    mSoundGroup = target;
    return AUD_OK;
}

AUD_RESULT SoundI::getSoundGroup(void** group)
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    *group = mSoundGroup;
    return AUD_OK;
}

// Changes the bits in groups whose members exclude each other. A group not mentioned in the
// argument keeps its setting, apart from the voice bits. Other bits, such as those chosen at
// creation, cannot be changed here.
AUD_RESULT SoundI::setMode(unsigned int mode)
{
    if (mode & SOUND_LOOP_MASK) {
        mMode &= ~SOUND_LOOP_MASK;
        // With several loop bits given, off wins over normal and normal over bidi, so exactly one
        // remains.
        mMode |= (mode & SOUND_LOOP_OFF) ? SOUND_LOOP_OFF
                                         : ((mode & SOUND_LOOP_NORMAL) ? SOUND_LOOP_NORMAL : SOUND_LOOP_BIDI);
        // Turning looping on means a stream that had reached its end has more to play, so its end
        // marks are removed, on the parent as well.
        if (isStream() && (mode & (SOUND_LOOP_NORMAL | SOUND_LOOP_BIDI)) && !hasStatus(SOUND_STATUS_DIRECT)) {
            clearStatus(SOUND_STATUS_FINISHED | SOUND_STATUS_ENDED);
            if (mParent)
                mParent->clearStatus(SOUND_STATUS_FINISHED | SOUND_STATUS_ENDED);
        }
    }
    if (mode & (SOUND_HEADRELATIVE | SOUND_WORLDRELATIVE)) {
        mMode &= ~(SOUND_HEADRELATIVE | SOUND_WORLDRELATIVE);
        mMode |= (mode & SOUND_HEADRELATIVE) ? SOUND_HEADRELATIVE : SOUND_WORLDRELATIVE;
    }
    const unsigned int rolloffBits[] = {
        SOUND_ROLLOFF_LOG, SOUND_ROLLOFF_LINEAR, SOUND_ROLLOFF_CUSTOM, SOUND_ROLLOFF_LINEARSQUARE};
    // The first match in the order of the table wins, and the other rolloff bits are removed with
    // it.
    for (unsigned int bit : rolloffBits) {
        if (mode & bit) {
            mMode &= ~(SOUND_ROLLOFF_LOG | SOUND_ROLLOFF_LINEAR | SOUND_ROLLOFF_CUSTOM | SOUND_ROLLOFF_LINEARSQUARE);
            mMode |= bit;
            break;
        }
    }
    // Unlike the groups above, these bits are always replaced: a mode passed without them clears
    // them.
    mMode = (mMode & ~SOUND_VOICE_BITS) | (mode & SOUND_VOICE_BITS);
    // A sound with the hardware bit keeps its 2D or 3D setting; for the rest, 2D wins if both are
    // given.
    if (!(mMode & SOUND_HARDWARE) && (mode & (SOUND_2D | SOUND_3D))) {
        mMode &= ~(SOUND_2D | SOUND_3D);
        mMode |= (mode & SOUND_2D) ? SOUND_2D : SOUND_3D;
    }
    return AUD_OK;
}

AUD_RESULT SoundI::getMode(unsigned int* mode)
{
    if (!mode)
        return AUD_ERR_INVALID_PARAM;
    *mode = mMode;
    return AUD_OK;
}

// The lowest value accepted is -1, which is also what a new sound starts with.
AUD_RESULT SoundI::setLoopCount(int count)
{
    if (count < -1)
        return AUD_ERR_INVALID_PARAM;
    mLoopCount = count;
    return AUD_OK;
}

AUD_RESULT SoundI::getLoopCount(int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = mLoopCount;
    return AUD_OK;
}

// The end point belongs to the loop. An end of 0 or past the last sample means the last sample,
// and a start past the end falls back to 0. With a length of 1000, points 200 and 599 give a loop
// of 599 - 200 + 1 = 400 samples.
AUD_RESULT SoundI::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit)
{
    if (!plainUnit(startUnit) || !plainUnit(endUnit))
        return AUD_ERR_FORMAT;
    start = toPCM(start, startUnit);
    end = toPCM(end, endUnit);
    if (end == 0 || end >= mLength)
        end = mLength - 1;
    if (start >= mLength)
        start = 0;
    if (start >= end)
        return AUD_ERR_INVALID_PARAM;
    mLoopStart = start;
    mLoopLength = end - start + 1;
    // A looping stream is marked stale when the loop covers just part of it. A loop over the full
    // length needs no mark.
    if (isStream() && (mMode & (SOUND_LOOP_NORMAL | SOUND_LOOP_BIDI)) && (mLoopStart != 0 || mLoopLength != mLength))
        setStatus(SOUND_STATUS_STALE);
    return AUD_OK;
}

AUD_RESULT SoundI::getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit)
{
    if (!plainUnit(startUnit) || !plainUnit(endUnit))
        return AUD_ERR_FORMAT;
    if (start)
        *start = fromPCM(mLoopStart, startUnit);
    // Gives back the last sample inside the loop, undoing the + 1 of setLoopPoints(): 200 + 400 -
    // 1 = 599.
    if (end)
        *end = fromPCM(mLoopStart + mLoopLength - 1, endUnit);
    return AUD_OK;
}

// This and the music calls below go straight to optional entries in the codec's description. A
// codec lacking the entry, like a sound without a codec, gives a format error.
AUD_RESULT SoundI::getMusicNumChannels(int* count)
{
    if (!mCodec || !mCodec->mDescription.getmusicnumchannels)
        return AUD_ERR_FORMAT;
    return mCodec->mDescription.getmusicnumchannels(&mCodec->mState, count);
}

AUD_RESULT SoundI::setMusicChannelVolume(int channel, float volume)
{
    if (!mCodec || !mCodec->mDescription.setmusicchannelvolume)
        return AUD_ERR_FORMAT;
    return mCodec->mDescription.setmusicchannelvolume(&mCodec->mState, channel, volume);
}

AUD_RESULT SoundI::getMusicChannelVolume(int channel, float* volume)
{
    if (!mCodec || !mCodec->mDescription.getmusicchannelvolume)
        return AUD_ERR_FORMAT;
    return mCodec->mDescription.getmusicchannelvolume(&mCodec->mState, channel, volume);
}

AUD_RESULT SoundI::setMusicSpeed(float speed)
{
    // Speed is held between 0.01 and 100, so zero or a negative value never reaches the codec.
    speed = clampf(speed, 0.01f, 100.0f);
    if (!mCodec || !mCodec->mDescription.setmusicspeed)
        return AUD_ERR_FORMAT;
    return mCodec->mDescription.setmusicspeed(&mCodec->mState, speed);
}

AUD_RESULT SoundI::getMusicSpeed(float* speed)
{
    if (!speed)
        return AUD_ERR_INVALID_PARAM;
    if (!mCodec || !mCodec->mDescription.getmusicspeed) {
        *speed = 0.0f;
        return AUD_ERR_FORMAT;
    }
    return mCodec->mDescription.getmusicspeed(&mCodec->mState, speed);
}

AUD_RESULT SoundI::setUserData(void* data)
{
    mUserData = data;
    return AUD_OK;
}

AUD_RESULT SoundI::getUserData(void** data)
{
    if (!data)
        return AUD_ERR_INVALID_PARAM;
    *data = mUserData;
    return AUD_OK;
}

const DSPSound* SoundI::subSound(int index) const
{
    if (!mSubSounds || index < 0 || index >= mNumSubSounds)
        return nullptr;
    return mSubSounds[index];
}

// A sound split into pieces gives each voice its own piece. A sound without pieces, or an index
// outside them, gives the sound itself, so the result is not null for a valid slot.
DSPSound* SoundI::getChannelSample(int index)
{
    if (mNumPieces > 0 && index >= 0 && index < mNumPieces)
        return mPieces[index];
    return this;
}

ChannelSoundDefaults SoundI::getChannelDefaults() const
{
    return ChannelSoundDefaults {mDefaultFrequency, mDefaultVolume, mDefaultPan, mDefaultPriority, mFrequencyVariation,
        mVolumeVariation, mPanVariation};
}

// The values are copied as they stand now, but the rolloff curve is passed as a pointer to the
// caller's array.
ChannelSound3D SoundI::get3DSettings() const
{
    return ChannelSound3D {
        mMinDistance, mMaxDistance, mConeInsideAngle, mConeOutsideAngle, mConeOutsideVolume, mRolloff, mRolloffCount};
}

// The parent is marked too, so playing a sub-sound also shows on the sound that contains it.
void SoundI::markPlayed()
{
    setStatus(STATUS_PLAYED);
    if (mParent)
        mParent->setStatus(STATUS_PLAYED);
}

}  // namespace AUD

namespace AUD {

// A sub-sound without a codec of its own is described by its parent's; with neither, the result is
// null.
const Codec* SoundI::pcmCodec() const
{
    return mCodec ? mCodec : (mParent ? mParent->mCodec : nullptr);
}

bool SoundI::pcmCodecBlock(unsigned int* bytes, unsigned int* frames) const
{
    *bytes = *frames = 0;
    // Both outputs are already zero here, so a caller that ignores a false result finds no block
    // size. False means there is no codec or it does not decode through a block buffer.
    const Codec* codec = pcmCodec();
    if (!codec || !codec->mBlockBufferSize || !codec->mBlockSamples)
        return false;
    *bytes = codec->mBlockBufferSize;
    *frames = codec->mBlockSamples;
    return true;
}

}  // namespace AUD
