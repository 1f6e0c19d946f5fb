// Sync points, sub-sounds, sentences and release of the sound object.

#include <cstring>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_string.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_sample.h"
#include "audio/sound/aud_soundi.h"

namespace AUD {

namespace {

// The units a sync point may be given or asked in. addSyncPointInternal refuses others, while
// getSyncPointInfo leaves the offset output untouched for them.
bool syncUnit(unsigned int unit)
{
    return unit == AUD_TIMEUNIT_MS || unit == AUD_TIMEUNIT_PCM || unit == AUD_TIMEUNIT_PCMBYTES;
}

}  // namespace

// A shared sub-sound object reports only the points of its current sub-sound.
static bool syncPointVisible(const SoundI* sound, const SyncPoint* point)
{
    // The index is narrowed to 16 bits because addSyncPointInternal stores it that way, so an
    // index of -1 still compares equal on both sides as 0xFFFF.
    return !sound->mSharedSubSound || point->subSound == static_cast<uint16_t>(sound->mSubSoundIndex);
}

// mNumSyncPoints counts each linked point whatever its sub-sound, so it answers directly when
// nothing is filtered. With a shared sub-sound the list is walked instead: five linked points of
// which two carry the current sub-sound give 2.
AUD_RESULT SoundI::getNumSyncPoints(int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    if (!mSharedSubSound || !mSyncHead) {
        *count = mNumSyncPoints;
        return AUD_OK;
    }
    int n = 0;
    for (SyncPoint* p = mSyncHead->next; p != getSyncPointTail(); p = p->next)
        n += syncPointVisible(this, p) ? 1 : 0;
    *count = n;
    return AUD_OK;
}

// The index runs over the visible points, not over SyncPoint::index. If the list holds points of
// sub-sounds 0, 1, 0, 1 and sub-sound 1 is current, index 1 gives the fourth point. The range
// check comes before mSyncHead is followed, as a sound that was given no points has no list.
AUD_RESULT SoundI::getSyncPoint(int index, SyncPoint** point)
{
    int count = 0;
    if (!point || getNumSyncPoints(&count) != AUD_OK || index < 0 || index >= count)
        return AUD_ERR_INVALID_PARAM;
    int i = 0;
    for (SyncPoint* p = mSyncHead->next; p != getSyncPointTail(); p = p->next) {
        if (!syncPointVisible(this, p))
            continue;
        if (i++ == index) {
            *point = p;
            return AUD_OK;
        }
    }
    return AUD_ERR_INVALID_PARAM;
}

// Name and offset are both optional, but at least one must be asked for. A point without a name
// yields an empty string.
AUD_RESULT SoundI::getSyncPointInfo(
    SyncPoint* point, char* name, int nameLength, unsigned int* offset, unsigned int unit)
{
    if (!point || (!name && !offset))
        return AUD_ERR_INVALID_PARAM;
    if (name && nameLength > 0) {
        AUD_strncpy(name, point->name ? point->name : "", nameLength - 1);
        // The terminator is written here whatever the copy did. With nameLength 8, at most seven
        // characters survive.
        name[nameLength - 1] = 0;
    }
    if (offset && syncUnit(unit))
        *offset = fromPCM(point->offset, unit);
    return AUD_OK;
}

AUD_RESULT SoundI::addSyncPoint(unsigned int offset, unsigned int unit, const char* name, SyncPoint** point)
{
    // Must be cleared first: addSyncPointInternal takes a non-null *point as a node supplied by
    // the caller, so leftover contents would be linked into the list as one.
    if (point)
        *point = nullptr;
    return addSyncPointInternal(offset, unit, name, point, -1, true);
}

// Here `point` works both ways: a node passed in is linked as it is and stays the caller's, while
// a null *point makes the method allocate one and hand it back. A subSound of -1 means the current
// one. Passing renumber as false lets a caller add many points and number them once at the end.
AUD_RESULT SoundI::addSyncPointInternal(
    unsigned int offset, unsigned int unit, const char* name, SyncPoint** point, int subSound, bool renumber)
{
    if (!syncUnit(unit))
        return AUD_ERR_INVALID_PARAM;
    if (!mSyncHead) {
        // The list is made on the first add. Head and tail sentinels share one block, the tail
        // right behind the head, so inserting and unlinking need no end cases and freeing the head
        // frees both.
        mSyncHead = static_cast<SyncPoint*>(AUD_Calloc(2 * sizeof(SyncPoint)));
        if (!mSyncHead)
            return AUD_ERR_MEMORY;
        SyncPoint* tail = mSyncHead + 1;
        mSyncHead->next = tail;
        mSyncHead->prev = tail;
        tail->next = mSyncHead;
        tail->prev = mSyncHead;
        mSyncHead->offset = mSyncHead->sortKey = 0;
        tail->offset = tail->sortKey = 0xFFFFFFFFu;
    }
    // A caller's node is marked so that deletion unlinks it without freeing it. Its name is copied
    // only if it already points at a buffer, which must hold SOUND_NAME_SIZE bytes.
    SyncPoint* node = point ? *point : nullptr;
    if (node)
        node->callerMemory = true;
    else {
        // The name's storage sits directly behind the node in the same block, so one free returns
        // both.
        void* memory = AUD_Calloc(static_cast<unsigned int>(sizeof(SyncPoint) + (name ? SOUND_NAME_SIZE : 0)));
        if (!memory)
            return AUD_ERR_MEMORY;
        node = static_cast<SyncPoint*>(memory);
        if (name)
            node->name = reinterpret_cast<char*>(node + 1);
        if (point)
            *point = node;
    }
    // Offsets are kept in PCM whatever unit came in, so points added in different units sort
    // together and getSyncPointInfo converts from one base.
    node->offset = toPCM(offset, unit);
    node->sortKey = node->offset;
    if (name && node->name) {
        AUD_strncpy(node->name, name, SOUND_NAME_SIZE - 1);
        node->name[SOUND_NAME_SIZE - 1] = 0;
    }
    // Before the first greater offset: equal offsets keep their order.
    SyncPoint* at = mSyncHead->next;
    // With points at 100, 200 and 200, a new 200 lands after both. The tail test is needed as well
    // as the offset test: an offset of 0xFFFFFFFF is not greater than the tail's own and would
    // walk past it.
    while (at != getSyncPointTail() && at->offset <= node->offset)
        at = at->next;
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
    node->subSound = static_cast<uint16_t>(subSound == -1 ? mSubSoundIndex : subSound);
    // deleteSyncPointInternal compares this owner to refuse a point that belongs to another sound.
    node->sound = this;
    mNumSyncPoints++;
    if (renumber)
        renumberSyncPoints();
    return AUD_OK;
}

AUD_RESULT SoundI::deleteSyncPoint(SyncPoint* point)
{
    return deleteSyncPointInternal(point, false);
}

// Unlinks the node and frees it unless the caller supplied its memory. With noRenumber set, the
// remaining indices keep a gap until someone renumbers.
AUD_RESULT SoundI::deleteSyncPointInternal(SyncPoint* point, bool noRenumber)
{
    if (!point)
        return AUD_ERR_INVALID_PARAM;
    if (point->sound != this)
        return AUD_ERR_INVALID_SYNCPOINT;
    point->prev->next = point->next;
    point->next->prev = point->prev;
    point->next = point->prev = nullptr;
    // Read before the free below, after which the node may no longer be touched.
    const bool caller = point->callerMemory;
    mNumSyncPoints--;
    if (!caller) {
        AUD_Free(point);
    }
    if (!noRenumber)
        renumberSyncPoints();
    return AUD_OK;
}

// Numbers the whole list from 0 in offset order, whichever sub-sound a point belongs to. Under a
// shared sub-sound the number can therefore differ from the index getSyncPoint takes.
void SoundI::renumberSyncPoints()
{
    if (!mSyncHead)
        return;
    uint16_t i = 0;
    for (SyncPoint* p = mSyncHead->next; p != getSyncPointTail(); p = p->next)
        p->index = i++;
}

// An empty slot is not an error: the result is AUD_OK with a null sound.
AUD_RESULT SoundI::getSubSound(int index, SoundI** sound)
{
    if (!sound || !mSubSounds || index < 0 || index >= mNumSubSounds)
        return AUD_ERR_INVALID_PARAM;
    SoundI* slot = mSubSounds[index];
    if ((mMode & SOUND_NONBLOCKING) && slot && slot->isStream() && slot->openState() == AUD_OPENSTATE_SEEKING)
        return AUD_ERR_NOTREADY;
    // The slots of a shared sub-sound lead to one object, so asking for an index also switches
    // that object to it. A pointer fetched earlier for another index then describes the new
    // sub-sound.
    if (slot && slot == mSharedSubSound) {
        const AUD_RESULT result = updateSubSound(index);
        if (result != AUD_OK)
            return result;
    }
    *sound = slot;
    return AUD_OK;
}

AUD_RESULT SoundI::setSubSound(int index, SoundI* sound)
{
    return setSubSoundInternal(index, sound, false);
}

// Puts a sound in a slot, or empties the slot when `sound` is null, and keeps parent links, the
// filled count, the sentence and the total length in step. The checks come before any lock or
// change, so a refusal leaves both sounds as they were.
AUD_RESULT SoundI::setSubSoundInternal(int index, SoundI* sound, bool fromRelease)
{
    if (!mSubSounds || index < 0 || index >= mNumSubSounds)
        return AUD_ERR_INVALID_PARAM;
    // A sound with a parent already sits in a slot; taking it twice would leave its single mParent
    // and mSubSoundIndex describing one place only.
    if (sound && sound->mParent)
        return AUD_ERR_SUBSOUND_ALLOCATED;
    if (mSharedSubSound)
        return AUD_ERR_SUBSOUND_CANTMOVE;
    // The entries of a sentence play through one output without a break, so a newcomer must match
    // in kind, format and channel count.
    if (sound && mSentence) {
        if (sound->isStream() != isStream() ||
            (sound->mMode & SOUND_CREATECOMPRESSED) != (mMode & SOUND_CREATECOMPRESSED))
            return AUD_ERR_SUBSOUND_MODE;
        if (sound->mFormat != mFormat || sound->mChannels != mChannels)
            return AUD_ERR_FORMAT;
        if (!sound->isStream() && !(sound->mMode & SOUND_SOFTWARE))
            return AUD_ERR_NEEDSSOFTWARE;
    }
    const bool pcm = mFormat >= 1 && mFormat <= 5;
    const bool dspLock = mSystem && !fromRelease && (mMode & SOUND_SOFTWARE) && (pcm || mSentence);
    // The stream channel lock is taken before the DSP lock and both are given back in reverse.
    const bool streamLock = mSystem && isStream() && hasStatus(SOUND_STATUS_PLAYING) && !hasStatus(SOUND_STATUS_ENDED);
    if (streamLock)
        mSystem->lockStreamChannels();
    if (dspLock)
        mSystem->lockDSP();

    SoundI* old = mSubSounds[index];
    // Read while the slot still holds the old sound, since the sentence total is corrected by the
    // difference.
    const unsigned int oldLength = subSoundLength(index);
    const unsigned int newLength = sound ? sound->mLength : 0;
    if (sound && !sound->isStream()) {
        // The pieces of a sample decode through the parent's codec. They keep the owning sample of
        // the sound they replace, or take the new one if the slot was empty.
        for (int k = 0; k < sound->mNumPieces; k++) {
            sound->mPieces[k]->mCodec = mCodec;
            sound->mPieces[k]->mOwningSample = old ? old->mOwningSample : sound;
        }
        sound->mParent = this;
        sound->mSubSoundIndex = index;
    } else if (sound) {
        sound->mParent = this;
        sound->mSubSoundIndex = index;
    }
    if (old) {
        // A sentence may be reading through the old sound's codec, so that use ends before the
        // sound leaves the slot.
        if (old != sound && old->mCodec)
            forgetSubSoundCodec(old->mCodec);
        old->mParent = nullptr;
        // The codec belongs to this parent. Once the old sound has no parent, its release would
        // count that codec as its own and release it, so the pointer is dropped here.
        if (!isStream() && old->mCodec == mCodec)
            old->mCodec = nullptr;
        if (!sound)
            mNumFilledSubSounds--;
    } else if (sound)
        mNumFilledSubSounds++;
    mSubSounds[index] = sound;

    if (mSentence) {
        // Every entry naming the slot changes the length, not only the first.
        unsigned int uses = 0;
        for (int i = 0; i < mSentenceCount; i++) {
            if (mSentence[i].subsound == index) {
                mSentence[i].length = newLength;
                uses++;
            }
        }
        // A codec that states the length itself keeps it. Otherwise unsigned wrap-around makes
        // shrinking work: going from 500 to 300 in a slot used twice adds (300 - 500) * 2, and a
        // total of 1500 becomes 1100.
        if (!mCodec || !(mCodec->mFlags & CODEC_FLAG_HAS_LENGTH))
            mLength += (newLength - oldLength) * uses;
    }
    mLoopStart = 0;
    mLoopLength = mLength;
    // What already plays the sound follows its new whole.
    if (isStream())
        passLoopToChannel();
    else if (mSystem && mSentence && pcm && (mMode & SOUND_SOFTWARE) && newLength != oldLength) {
        // A slot emptied by its child's release has not taken the lock above.
        if (!dspLock)
            mSystem->lockDSP();
        mSystem->followSubSoundLength(this, index, oldLength, newLength);
        if (!dspLock)
            mSystem->unlockDSP();
    }
    if (dspLock)
        mSystem->unlockDSP();
    if (streamLock)
        mSystem->unlockStreamChannels();
    // What the stream buffered ahead may come from the slot's former content, so it no longer
    // counts as a ready start.
    if (isStream() && sound)
        setStatus(SOUND_STATUS_STALE);
    return AUD_OK;
}

// Sets the order in which sub-sounds play as one sound. Null indices with a count of n mean slots
// 0 to n - 1, and null with a count of 0 removes the sentence. The old entries are replaced only
// once the given indices have passed the checks.
AUD_RESULT SoundI::setSubSoundSentence(const int* indices, int count)
{
    if (!mSubSounds || mNumSubSounds == 0)
        return AUD_ERR_SUBSOUNDS;
    if (indices && count == 0)
        return AUD_ERR_INVALID_PARAM;
    if (!(mMode & SOUND_SOFTWARE) && !isStream())
        return AUD_ERR_NEEDSSOFTWARE;
    if (mSystem) {
        mSystem->lockStreamChannels();
        mSystem->stopSound(this);
    }
    endSharedSentence();
    AUD_RESULT result = AUD_OK;
    if (indices) {
        if (!isStream()) {
            // A sample container takes its format from the first filled slot named, so the old one
            // is cleared to let the loop find it.
            mFormat = 0;
            mChannels = 0;
        }
        // A container of one shared stream object is played as that stream.
        const bool streams = isStream() || (mSharedSubSound && mSharedSubSound->isStream());
        for (int i = 0; i < count && result == AUD_OK; i++) {
            const int index = indices[i];
            if (index < 0 || index >= mNumSubSounds) {
                result = AUD_ERR_INVALID_PARAM;
                break;
            }
            SoundI* s = mSubSounds[index];
            // An empty slot may be named. It counts with the length subSoundLength gives it, and
            // setSubSound corrects that once the slot is filled.
            if (!s)
                continue;
            if (!isStream() && mFormat == 0 && mChannels == 0) {
                mFormat = s->mFormat;
                mChannels = s->mChannels;
            }
            if (s->isStream() != streams || (s->mMode & SOUND_CREATECOMPRESSED) != (mMode & SOUND_CREATECOMPRESSED))
                result = AUD_ERR_SUBSOUND_MODE;
            else if (s->mFormat != mFormat || s->mChannels != mChannels)
                result = AUD_ERR_FORMAT;
            else if (!s->isStream() && !(s->mMode & SOUND_SOFTWARE))
                result = AUD_ERR_NEEDSSOFTWARE;
        }
    }
    if (result == AUD_OK) {
        AUD_Free(mSentence);
        mSentence = nullptr;
        mSentenceCount = 0;
        if (count > 0) {
            mSentence =
                static_cast<DSPSentenceEntry*>(AUD_Calloc(static_cast<unsigned int>(sizeof(DSPSentenceEntry) * count)));
            if (!mSentence)
                result = AUD_ERR_MEMORY;
        }
        if (result == AUD_OK) {
            // The count follows the allocation, so a failed one leaves a null list with a count of
            // 0.
            mSentenceCount = count;
            unsigned int total = 0;
            for (int i = 0; i < count; i++) {
                mSentence[i].subsound = indices ? indices[i] : i;
                mSentence[i].length = subSoundLength(mSentence[i].subsound);
                total += mSentence[i].length;
            }
            if (!mCodec || !(mCodec->mFlags & CODEC_FLAG_HAS_LENGTH)) {
                mLength = total;
                mLoopStart = 0;
                mLoopLength = total;
            }
        }
    }
    // Given back before the sentence starts, because that may wait for a background open and then
    // decode a whole buffer.
    if (mSystem)
        mSystem->unlockStreamChannels();
    // The shared stream object plays the sentence, starting prebuffered;
    // without one it plays its sub-sound again.
    if (result == AUD_OK)
        result = startSharedSentence();
    return result;
}

// Creates a sample for one entry of this sound's codec, reads its data unless SOUND_OPENONLY is
// set, and stores it in the slot. The sample only borrows the codec, whose position moves in the
// process.
AUD_RESULT SoundI::loadSubSound(int index, unsigned int mode)
{
    if (!mSubSounds || mNumSubSounds == 0)
        return AUD_ERR_INVALID_HANDLE;
    if (index < 0 || index >= mNumSubSounds)
        return AUD_ERR_INVALID_PARAM;
    AUD_CODEC_WAVEFORMAT wf {};
    if (!mCodec || !readCodecWaveFormat(index, &wf))
        return AUD_ERR_PLUGIN_MISSING;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    Sample* sample = nullptr;
    AUD_RESULT r = mSystem->createSample(mode, &wf, &sample);
    if (r != AUD_OK)
        return r;
    sample->mType = mType;
    sample->mCodec = mCodec;
    // A failed load gives the sample back; the codec stays with this sound.
    auto fail = [sample](AUD_RESULT result) {
        sample->mCodec = nullptr;
        sample->release(true);
        return result;
    };
    if (mCodec->mDescription.soundcreate) {
        r = mCodec->mDescription.soundcreate(&mCodec->mState, index, sample);
        if (r != AUD_OK)
            return fail(r);
    }
    // Data read ahead belongs to wherever the codec stood before, and would otherwise be delivered
    // as the start of this entry.
    mCodec->mReadAheadFill = 0;
    mCodec->mReadAheadPosition = 0;
    if (mCodec->mDescription.reset)
        mCodec->mDescription.reset(&mCodec->mState);
    r = mCodec->setPosition(index, 0, AUD_TIMEUNIT_PCM);
    if (r != AUD_OK)
        return fail(r);
    if (mPcmSetPosCallback)
        mPcmSetPosCallback(this, index, 0, AUD_TIMEUNIT_PCM);
    if (!(mode & SOUND_OPENONLY)) {
        r = sample->read(0, sample->mLength, nullptr);
        // Data that ends before the declared length still makes a usable sample.
        if (r != AUD_OK && r != AUD_ERR_FILE_EOF)
            return fail(r);
    }
    r = setSubSound(index, sample);
    if (r != AUD_OK)
        return fail(r);
    sample->mPosition = 0;
    return AUD_OK;
}

// The lock is shared with cancelOpening, so whoever clears the pointer waits until a cancel in
// progress is done with the file.
void SoundI::setOpeningFile(File* file)
{
    std::lock_guard<std::mutex> guard(mOpeningLock);
    mOpeningFile = file;
}

void SoundI::cancelOpening()
{
    std::lock_guard<std::mutex> guard(mOpeningLock);
    if (mOpeningFile)
        mOpeningFile->cancel();
}

AUD_RESULT SoundI::waitIdleAndStop()
{
    // The non-blocking worker finishes its open first; a source that keeps
    // it waiting is cut short.
    cancelOpening();
    // Polls every 2 ms until the open has succeeded or failed and nothing marks the sound busy.
    // The worker must not call this for the sound it is opening, as it would wait for itself.
    while (!(openState() == AUD_OPENSTATE_READY || openState() == AUD_OPENSTATE_ERROR) || hasStatus(SOUND_STATUS_BUSY))
        AUD_OS_Time_Sleep(2);
    return mSystem ? mSystem->stopSound(this) : AUD_OK;
}

void SoundI::clearSyncPoints()
{
    if (mSyncHead) {
        // Renumbering is skipped because the whole list goes. Nodes the caller supplied are
        // unlinked but stay allocated.
        while (mSyncHead->next != getSyncPointTail())
            deleteSyncPointInternal(mSyncHead->next, true);
        AUD_Free(mSyncHead);
        mSyncHead = nullptr;
    }
    AUD_Free(mBulkSyncPoints);
    mBulkSyncPoints = nullptr;
}

// Takes the sound apart in a fixed order: stop, sync points, sub-sounds, codec, parent slot,
// lists, memory. With freeThis false the object is emptied but its memory remains, which the
// shared sub-sound needs.
AUD_RESULT SoundI::release(bool freeThis)
{
    if (hasStatus(SOUND_STATUS_RELEASING))
        return AUD_ERR_INVALID_HANDLE;
    setStatus(SOUND_STATUS_RELEASING);
    if (mCodec && codecFile(mCodec))
        codecFile(mCodec)->cancel();
    AUD_RESULT stopped = waitIdleAndStop();
    if (stopped != AUD_OK)
        return stopped;
    clearSyncPoints();

    // Worked out before the links below are cut. A child using its parent's codec must leave it
    // alone; a sound without a parent, or with a codec of its own, releases it.
    const bool ownsCodec = !mParent || mParent == this || mParent->mCodec != mCodec;
    if (mSubSounds && mNumFilledSubSounds > 0) {
        for (int i = 0; i < mNumSubSounds; i++) {
            SoundI* s = mSubSounds[i];
            if (!s)
                continue;
            // Children lose their pointers to the shared codec and worker state first, so their
            // own release cannot free what this sound still uses.
            if (s->mCodec == mCodec)
                s->mCodec = nullptr;
            if (s->mNonBlocking == mNonBlocking)
                s->mNonBlocking = nullptr;
            // The shared object fills many slots; the later ones are cleared so that it is
            // released once.
            for (int j = i + 1; j < mNumSubSounds; j++)
                if (mSubSounds[j] == s && s == mSharedSubSound)
                    mSubSounds[j] = nullptr;
            if (s == mSharedSubSound) {
                // Freed once with the array below.
                s->release(false);
                mSubSounds[i] = nullptr;
                continue;
            }
            // Without a parent the child does not call back into setSubSoundInternal while this
            // loop runs over the slots.
            s->mParent = nullptr;  // detached here; the slot is cleared below
            s->release(true);
            mSubSounds[i] = nullptr;
        }
        mNumFilledSubSounds = 0;
    }
    AUD_Free(mSubSounds);
    mSubSounds = nullptr;
    if (mSharedSubSound && mSharedSubSound != this) {
        AUD_Free(mSharedSubSound);
        mSharedSubSound = nullptr;
    }
    if (mParent && mCodec)
        mParent->forgetSubSoundCodec(mCodec);
    if (mCodec && ownsCodec)
        mCodec->release();
    mCodec = nullptr;
    if (!(mParent && mParent->mNonBlocking == mNonBlocking))
        AUD_Free(mNonBlocking);
    mNonBlocking = nullptr;

    if (mParent && mParent->mSubSounds) {
        for (int i = 0; i < mParent->mNumSubSounds; i++) {
            if (mParent->mSubSounds[i] == this) {
                // Reached when a child is released on its own: the parent's slot is emptied and
                // its length corrected. A parent with a shared sub-sound refuses the change, so
                // mParent stays set and the `shared` test below still holds.
                mParent->setSubSoundInternal(i, nullptr, true);
                break;
            }
        }
    }
    AUD_Free(mSentence);
    mSentence = nullptr;
    mSentenceCount = 0;
    AUD_Free(mName);
    mName = nullptr;

    AUD_OS_CRITICALSECTION* cs = Global::get()->mSoundListLock;
    if (cs)
        AUD_OS_CriticalSection_Enter(cs);
    mNode.removeNode();
    mSoundGroupNode.removeNode();
    if (cs)
        AUD_OS_CriticalSection_Leave(cs);

    const bool shared = mParent && mParent->mSharedSubSound == this;
    if (freeThis && !shared) {
        // The memory comes from the AUD allocator, so the destructor is run by hand in place of
        // delete.
        this->~SoundI();
        AUD_Free(this);
    }
    return AUD_OK;
}

}  // namespace AUD
