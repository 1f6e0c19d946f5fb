/*
 * Lends out sample memory for reading and writing, and keeps a guard of loop data behind the loop
 * end. For a split sample, lock gathers the mono pieces into the system's shared interleave buffer
 * and unlock scatters them back; an unsplit one goes straight to lockImpl and unlockImpl.
 * SampleSoftware lends its own block, and its unlockImpl rewrites the guard and then publishes the
 * write to the mixer. A successful lock must be paired with an unlock. Setters change the whole
 * first and then its pieces.
 */
#include "audio/sound/aud_sample.h"

#include <cstring>

#include "audio/core/aud_global.h"
#include "audio/core/aud_samplesoftware.h"

namespace AUD {

namespace {

// Interleave unit of a split sample by format; 0 for formats it cannot split.
unsigned int interleaveUnit(int format, int pieces)
{
    switch (format) {
    case 1:
    case 10: return 1;
    case 2:
    case 6: return 2;
    case 3: return 3;
    case 4:
    case 5: return 4;
    case 7: return pieces == 2 ? 4 : 36;
    case 8:
    case 9: return 16;
    default: return 0;
    }
}

// Byte i of a lock that may wrap into a second part.
unsigned char* lockedByte(void* p1, unsigned int l1, void* p2, unsigned int i)
{
    // With l1 = 6, byte 8 of the lock is byte 2 of the second part.
    return i < l1 ? static_cast<unsigned char*>(p1) + i : static_cast<unsigned char*>(p2) + (i - l1);
}

}  // namespace

AUD_RESULT Sample::getMemoryUsedImpl(MemoryTracker* tracker)
{
    // Adds only what Sample has beyond SoundI, since the base call below counts the rest.
    MemoryTracker::add(tracker, 0, 0x200, static_cast<unsigned int>(sizeof(Sample) - sizeof(SoundI)));
    return SoundI::getMemoryUsedImpl(tracker);
}

// Channels are stopped before the pieces go, so none is still playing a piece that is being freed.
// A call while a release is already under way is refused.
AUD_RESULT Sample::release(bool freeThis)
{
    if (hasStatus(SOUND_STATUS_RELEASING))
        return AUD_ERR_INVALID_HANDLE;
    if (mSystem) {
        mSystem->stopSound(this);
        if (mInterleave)
            mSystem->releaseInterleaveBuffer();
    }
    mInterleave = nullptr;
    for (int k = 0; k < mNumPieces; k++) {
        if (!mPieces[k])
            continue;
        // Cleared first, so that the piece's own release finds no codec to act on.
        mPieces[k]->mCodec = nullptr;
        mPieces[k]->release(true);
        mPieces[k] = nullptr;
    }
    mNumPieces = 0;
    return SoundI::release(freeThis);
}

// Needs at least one piece, which both callers check, because it divides by the count. Unit i of
// piece k lies at (i * pieces + k) * unit in the buffer. With 2 pieces and a unit of 2, offset 8
// and length 16 give each piece offset 4 and 4 units, and unit 1 of piece 1 lies at byte 6. A
// piece that fails to lock ends the copy, with the earlier pieces already done.
AUD_RESULT Sample::transferPieces(unsigned int offset, unsigned int length, bool toPieces)
{
    const unsigned int pieces = static_cast<unsigned int>(mNumPieces);
    const unsigned int unit = interleaveUnit(mFormat, mNumPieces);
    if (unit == 0 || (toPieces && mFormat > 10))
        return AUD_ERR_FORMAT;
    const unsigned int share = length / pieces;
    const unsigned int units = share / unit;
    for (unsigned int k = 0; k < pieces; k++) {
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        AUD_RESULT r = mPieces[k]->lock(offset / pieces, share, &p1, &p2, &l1, &l2);
        if (r != AUD_OK)
            return r;
        const unsigned int have = l1 + l2;
        // Copies whole units only, and no more than the piece really lent.
        for (unsigned int i = 0; i < units && (i + 1) * unit <= have; i++) {
            unsigned char* mixed = mInterleave + (i * pieces + k) * unit;
            for (unsigned int b = 0; b < unit; b++) {
                unsigned char* own = lockedByte(p1, l1, p2, i * unit + b);
                if (toPieces)
                    *own = mixed[b];
                else
                    mixed[b] = *own;
            }
        }
        // Needed after a plain read too: a software piece rewrites its loop guard on unlock.
        mPieces[k]->unlock(p1, p2, l1, l2);
    }
    return AUD_OK;
}

// A split sample lends at most 16384 bytes at a time, so callers must go by *len1. Of 40000 bytes
// in all, offset 30000 with length 20000 yields 10000, and offset 0 with length 40000 yields
// 16384.
AUD_RESULT Sample::lock(
    unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2)
{
    if (!ptr1 || !len1)
        return AUD_ERR_INVALID_PARAM;
    if (mNumPieces == 0)
        return lockImpl(offset, length, ptr1, ptr2, len1, len2);
    if (mMode & SOUND_CREATECOMPRESSED)
        return AUD_ERR_FORMAT;
    if (!mInterleave)
        return AUD_ERR_INTERNAL;
    const unsigned int total = bytesFor(mLength, mFormat, mChannels);
    if (offset >= total)
        return AUD_ERR_INVALID_PARAM;
    // Success keeps this lock held until unlock lets it go, because another split sample would
    // overwrite the shared buffer.
    if (mSystem)
        mSystem->lockSamples();
    unsigned int n = length;
    // Comparing with total - offset avoids the overflow that offset + length could have; offset is
    // below total here.
    if (n > total - offset)
        n = total - offset;
    if (n > SAMPLE_INTERLEAVE_SIZE)
        n = SAMPLE_INTERLEAVE_SIZE;
    AUD_RESULT r = transferPieces(offset, n, false);
    if (r != AUD_OK) {
        if (mSystem)
            mSystem->unlockSamples();
        return r;
    }
    *ptr1 = mInterleave;
    *len1 = n;
    if (ptr2)
        *ptr2 = nullptr;
    if (len2)
        *len2 = 0;
    // unlock copies back this remembered range, whatever lengths its caller passes.
    mLockedLength = n;
    mLockedOffset = offset;
    return AUD_OK;
}

AUD_RESULT Sample::unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2)
{
    if (!ptr1 || len1 == 0)
        return AUD_ERR_INVALID_PARAM;
    if (mNumPieces == 0)
        return unlockImpl(ptr1, ptr2, len1, len2);
    AUD_RESULT r = transferPieces(mLockedOffset, mLockedLength, true);
    // Let go even when the copy back failed, to match the hold taken in lock.
    if (mSystem)
        mSystem->unlockSamples();
    return r;
}

// Each piece is a sound with settings of its own, so the change has to be repeated on all of them.
AUD_RESULT Sample::setDefaults(float frequency, float volume, float pan, int priority)
{
    SoundI::setDefaults(frequency, volume, pan, priority);
    for (int k = 0; k < mNumPieces; k++)
        mPieces[k]->setDefaults(frequency, volume, pan, priority);
    return AUD_OK;
}

AUD_RESULT Sample::setVariations(float frequency, float volume, float pan)
{
    SoundI::setVariations(frequency, volume, pan);
    for (int k = 0; k < mNumPieces; k++)
        mPieces[k]->setVariations(frequency, volume, pan);
    return AUD_OK;
}

// Distances the base refuses do not reach the pieces, so the whole and its pieces stay alike. Loop
// count and loop points work the same way.
AUD_RESULT Sample::set3DMinMaxDistance(float min, float max)
{
    AUD_RESULT r = SoundI::set3DMinMaxDistance(min, max);
    if (r != AUD_OK)
        return r;
    for (int k = 0; k < mNumPieces; k++)
        mPieces[k]->set3DMinMaxDistance(min, max);
    return AUD_OK;
}

AUD_RESULT Sample::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    SoundI::set3DConeSettings(insideAngle, outsideAngle, outsideVolume);
    for (int k = 0; k < mNumPieces; k++)
        mPieces[k]->set3DConeSettings(insideAngle, outsideAngle, outsideVolume);
    return AUD_OK;
}

AUD_RESULT Sample::setMode(unsigned int mode)
{
    SoundI::setMode(mode);
    for (int k = 0; k < mNumPieces; k++)
        mPieces[k]->setMode(mode);
    return AUD_OK;
}

AUD_RESULT Sample::setLoopCount(int count)
{
    AUD_RESULT r = SoundI::setLoopCount(count);
    if (r != AUD_OK)
        return r;
    for (int k = 0; k < mNumPieces; k++)
        mPieces[k]->setLoopCount(count);
    return AUD_OK;
}

AUD_RESULT Sample::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit)
{
    AUD_RESULT r = SoundI::setLoopPoints(start, startUnit, end, endUnit);
    if (r != AUD_OK)
        return r;
    for (int k = 0; k < mNumPieces; k++)
        mPieces[k]->setLoopPoints(start, startUnit, end, endUnit);
    return AUD_OK;
}

// A plain Sample has no data block to lend; SampleSoftware overrides this.
AUD_RESULT Sample::lockImpl(unsigned int, unsigned int, void**, void**, unsigned int*, unsigned int*)
{
    return AUD_ERR_SUBSOUNDS;
}

AUD_RESULT Sample::unlockImpl(void*, void*, unsigned int, unsigned int)
{
    return AUD_OK;
}

AUD_RESULT Sample::setBufferData(void*)
{
    return AUD_ERR_NEEDSSOFTWARE;
}

// Software sample.

unsigned int SampleSoftware::guardSize(int format, int channels)
{
    const unsigned int c = static_cast<unsigned int>(channels > 0 ? channels : 0);
    // Formats 1 to 5 get four interleave units per channel: format 2 in stereo gives 8 * 2 = 16
    // bytes. Formats 10 to 12 get 4 bytes whatever the channel count.
    switch (format) {
    case 1: return 4 * c;
    case 2: return 8 * c;
    case 3: return 12 * c;
    case 4:
    case 5: return 16 * c;
    case 6: return 8 * c;
    case 7: return 36 * c;
    case 8:
    case 9: return 16 * c;
    case 10:
    case 11:
    case 12: return 4;
    default: return 0;
    }
}

// Null detaches. The offset returns to 0 because no guard has been written into the new block yet,
// and a restore there would overwrite its data.
void SampleSoftware::attachMemory(SampleSoftwareData* memory)
{
    mMemory = memory;
    mData = memory ? memory->mData : nullptr;
    mGuardSave = memory ? memory->mLoopPad : nullptr;
    mGuardOffset = 0;
}

AUD_RESULT SampleSoftware::setBufferData(void* data)
{
    mData = static_cast<unsigned char*>(data);
    return AUD_OK;
}

bool SampleSoftware::guardFits(unsigned int end, unsigned int size) const
{
    // Our own block has guard room after the data; the caller's memory ends
    // with the sample, so a guard there would write past it.
    if (mMemory && mMemory->mDataMemory)
        return true;
    // With 1000 bytes of data and a 16-byte guard, a loop end at 900 fits (916) and one at 1000
    // does not (1016).
    return end + size <= bytesFor(mLength, mFormat, mChannels);
}

// Puts the sample's own bytes back from the save area. It goes by mGuardOffset and not by the
// current loop, so a guard written for earlier loop points is still undone in its place; a second
// call does nothing.
void SampleSoftware::restoreGuard()
{
    if (mGuardOffset == 0 || !mGuardSave || !mData)
        return;
    std::memcpy(mData + mGuardOffset, mGuardSave, guardSize(mFormat, mChannels));
    mGuardOffset = 0;
}

void SampleSoftware::refreshLoopGuard()
{
    if (mFormat < 1 || mFormat > 5 || !mGuardSave || !mData)
        return;
    const unsigned int size = guardSize(mFormat, mChannels);
    const unsigned int end = bytesFor(mLoopStart + mLoopLength, mFormat, mChannels);
    const unsigned int start = bytesFor(mLoopStart, mFormat, mChannels);
    const unsigned int loop = mMode & SOUND_LOOP_MASK;
    // Must come before the save below, or the old guard would be saved as sample data, and before
    // the mode test, so that turning looping off leaves the original bytes.
    restoreGuard();
    if (loop != SOUND_LOOP_NORMAL && loop != SOUND_LOOP_BIDI)
        return;
    if (!guardFits(end, size))
        return;
    std::memcpy(mGuardSave, mData + end, size);
    mGuardOffset = end;
    if (loop == SOUND_LOOP_NORMAL) {
        // A read running past the loop end meets the loop's first bytes. The two ranges overlap
        // when the loop is shorter than the guard, hence memmove.
        std::memmove(mData + end, mData + start, size);
        return;
    }
    // Mirror sample-wise around the loop end.
    const unsigned int width = Codec::samplesToBytes(1, mFormat);
    const unsigned int endSample = end / width;
    const unsigned int count = size / width;
    const unsigned int channels = static_cast<unsigned int>(mChannels);
    // In mono, with a loop ending at sample 100 and a guard of four samples, the guard receives
    // samples 99, 98, 97 and 96.
    for (unsigned int i = 0; i < count; i++) {
        const unsigned int back = channels + i;
        // Stops before the source would fall in front of the first sample.
        if (back > endSample)
            break;
        std::memcpy(mData + end + i * width, mData + (endSample - back) * width, width);
    }
}

AUD_RESULT SampleSoftware::setMode(unsigned int mode)
{
    // Comes first, as the refresh reads the new mMode.
    Sample::setMode(mode);
    refreshLoopGuard();
    return AUD_OK;
}

// Treats the data as a ring. With 1000 bytes, offset 900 and length 300, the first part is the
// last 100 bytes and the second is 200 bytes from the start.
AUD_RESULT SampleSoftware::lockImpl(
    unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2)
{
    if (mFormat > 12)
        return AUD_ERR_FORMAT;
    const unsigned int size = guardSize(mFormat, mChannels);
    const unsigned int end = bytesFor(mLoopStart + mLoopLength, mFormat, mChannels);
    // A lock that starts inside the guard gets the sample's real bytes back first: with a loop end
    // at 400 and a 16-byte guard, that is offsets 400 to 415. unlockImpl writes the guard again.
    if (mFormat >= 1 && mFormat <= 5 && mGuardSave && mGuardOffset && offset >= end && offset < end + size)
        restoreGuard();
    const unsigned int bytes = bytesFor(mLength, mFormat, mChannels);
    // Refusing a length above the whole keeps the wrapped part from running into the first one.
    if (offset >= bytes || length > bytes || !mData) {
        *ptr1 = nullptr;
        *len1 = 0;
        if (ptr2)
            *ptr2 = nullptr;
        if (len2)
            *len2 = 0;
        return AUD_ERR_INVALID_PARAM;
    }
    *ptr1 = mData + offset;
    if (offset + length <= bytes) {
        *len1 = length;
        if (ptr2)
            *ptr2 = nullptr;
        if (len2)
            *len2 = 0;
        return AUD_OK;
    }
    *len1 = bytes - offset;
    if (ptr2)
        *ptr2 = mData;
    if (len2)
        *len2 = offset + length - bytes;
    return AUD_OK;
}

AUD_RESULT SampleSoftware::unlockImpl(void*, void*, unsigned int, unsigned int)
{
    refreshLoopGuard();
    // Comes after the guard is written: this release pairs with the acquire in pcmData, so a mixer
    // that sees the new count also sees the data and guard bytes.
    mWrites.fetch_add(1, std::memory_order_release);
    return AUD_OK;
}

AUD_RESULT SampleSoftware::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x200, static_cast<unsigned int>(sizeof(SampleSoftware) - sizeof(Sample)));
    if (mData) {
        // Extra bytes reported on top of the data; format 2 in stereo gives 2 * 16 + 16 = 48.
        unsigned int room;
        const unsigned int c = static_cast<unsigned int>(mChannels > 0 ? mChannels : 0);
        switch (mFormat) {
        case 12: room = 24; break;
        case 1: room = c * 8 + 16; break;
        case 2:
        case 6: room = c * 16 + 16; break;
        case 3: room = c * 24 + 16; break;
        case 4:
        case 5:
        case 8:
        case 9: room = c * 32 + 16; break;
        default: room = 16; break;
        }
        const unsigned int bytes = bytesFor(mLength, mFormat, mChannels) + room;
        if ((mMode & SOUND_LOWMEM) && (Global::memoryTypeMask() & AUD_MEMORY_DSP_BUFFER))
            MemoryTracker::add(tracker, 0, 0x400, bytes);
        else if (!(mMode & SOUND_OPENMEMORY_POINT))
            MemoryTracker::add(tracker, 0, 0x200, bytes);
    }
    if (mMemory && mMemory->mLoopPadMemory)
        MemoryTracker::add(tracker, 0, 0x200, guardSize(mFormat, mChannels));
    return Sample::getMemoryUsedImpl(tracker);
}

AUD_RESULT SampleSoftware::release(bool freeThis)
{
    if (hasStatus(SOUND_STATUS_RELEASING))
        return AUD_ERR_INVALID_HANDLE;
    // A failure here returns before anything is given up, so the sound keeps its memory.
    AUD_RESULT stopped = waitIdleAndStop();
    if (stopped != AUD_OK)
        return stopped;
    if (mMemory)
        mMemory->release();
    mMemory = nullptr;
    mGuardSave = nullptr;
    mData = nullptr;
    return Sample::release(freeThis);
}

}  // namespace AUD
