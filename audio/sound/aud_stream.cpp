/*
 * Plays sounds that are decoded block by block into a ring buffer over which real voices loop.
 * Stream holds the decoding side: its position, loops and sentence entries, and the fills that
 * write the ring. ChannelStream drives the voices, counts what was heard against what was
 * refilled, and asks for the next block. A seek sets the position first and prebuffers after; on a
 * non-blocking stream it is queued for the worker. mDecodeLock guards codec and ring, the
 * stream-update lock guards the channel's counters. The last methods switch one stream between a
 * container's sub-sounds or start its sentence.
 */
#include "audio/sound/aud_stream.h"
#include "audio/sound/aud_streamseek.h"

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/sound/aud_soundhost.h"

#include <algorithm>
#include <cstring>

namespace AUD {

namespace {

const unsigned int STATUS_STALE_START = SOUND_STATUS_STALE;  // the buffer no longer holds the prebuffered start
// Stands for a length not known yet. Real lengths are kept below it, and fill puts the true one in
// its place when the data ends.
const unsigned int UNKNOWN_LENGTH = 0xFFFFFFFFu;

// The end of the file and an ejected disk count as usable fills: what was read stays valid, and
// the rest of the block is cleared to silence.
bool fillSucceeded(AUD_RESULT result)
{
    return result == AUD_OK || result == AUD_ERR_FILE_DISKEJECTED || result == AUD_ERR_FILE_EOF;
}

// Holds the stream-update lock until the scope ends or release.
class StreamUpdateLock {
public:
    // A null system turns the guard into a no-op, which the methods below repeat in their own
    // tests.
    explicit StreamUpdateLock(ChannelSystem* system) : mSystem(system)
    {
        if (mSystem)
            mSystem->lockStreamUpdate();
    }
    ~StreamUpdateLock() { release(); }
    StreamUpdateLock(const StreamUpdateLock&) = delete;
    StreamUpdateLock& operator=(const StreamUpdateLock&) = delete;
    void release()
    {
        // mHeld makes a second release harmless, so the destructor does not unlock again after an
        // early release.
        if (mSystem && mHeld)
            mSystem->unlockStreamUpdate();
        mHeld = false;
    }
    // Takes the lock back after release, so that one guard can open a gap around slow work within
    // its scope.
    void retake()
    {
        if (mSystem && !mHeld)
            mSystem->lockStreamUpdate();
        mHeld = true;
    }

private:
    ChannelSystem* mSystem;
    bool mHeld = true;
};

// A file error the codec may have taken for the end of its data.
AUD_RESULT fileError(Stream* stream)
{
    File* file = stream->mCodec ? codecFile(stream->mCodec) : nullptr;
    const AUD_RESULT last = file ? file->getLastFillResult() : AUD_OK;
    // A stream without a codec or file reports no error. A plain end of file is no error either;
    // other failures come back as they are.
    return fillSucceeded(last) ? AUD_OK : last;
}

// What the data did not cover plays as silence, wrapping at the ring's end.
// Moves a fill past `got` bytes written at `offset` of a ring of
// `bufferLength` bytes, wrapping at its end.
void advanceFill(
    unsigned int got, unsigned int bufferLength, unsigned int* offset, unsigned int* rest, unsigned int* filled)
{
    *offset += got;
    // Callers limit each read to the space before the ring's end, so the offset reaches
    // bufferLength at most exactly and a plain reset to 0 is enough. The unit is that of
    // Sample::mLength, PCM samples.
    if (*offset >= bufferLength)
        *offset = 0;
    *rest -= got;
    if (filled)
        *filled += got;
}

// In a ring of 1000 with offset 900 and 300 left, this clears 100 at 900 and then 200 at 0.
void clearRing(Sample* buffer, unsigned int offset, unsigned int rest)
{
    while (rest > 0) {
        const unsigned int piece = std::min(rest, buffer->mLength - offset);
        buffer->clear(offset, piece);
        rest -= piece;
        offset = 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- Stream

bool Stream::fitsInBuffer() const
{
    // True when the whole sound fits in the ring, so the voices can play and loop it there without
    // refills. User-fed streams and sentences are ruled out, because their data has to be
    // delivered as it plays.
    return mBuffer && !(mMode & SOUND_OPENUSER) && mLength <= mBuffer->mLength && mSentenceCount == 0 &&
        !mSentenceActive && (mBuffer->mMode & SOUND_SOFTWARE);
}

// Gives the stream's own copy of the entries, made by startSentence, not the container's list. A
// non-null result comes with a count above 0, so callers may index the last entry.
const DSPSentenceEntry* Stream::playedSentence(int* count) const
{
    *count = 0;
    if (!mSentenceActive || !mPlayed || mPlayedCount <= 0)
        return nullptr;
    *count = mPlayedCount;
    return mPlayed;
}

// Tells whether the ring still holds the start of this sub-sound, so that a switch to it can be
// skipped.
bool Stream::prebufferedAt(int index) const
{
    if (mSubSoundIndex != index || mSentenceActive || hasStatus(STATUS_STALE_START) || !mBuffer)
        return false;
    // After a seek to the start and a prebuffer, the decode position stands one ring length
    // further on, or at the end of a short sound. With a ring of 32768 and a start of 0, a length
    // of 100000 expects 32768 and a length of 20000 expects 20000. The sum is 64-bit so that it
    // cannot wrap.
    const uint64_t filled = static_cast<uint64_t>(mInitialPosition) + mBuffer->mLength;
    return mPosition == (filled < mLength ? filled : mLength);
}

// Turns a position in the whole sentence into an entry and a place within it. With lengths 1000, 0
// and 500, position 1200 gives entry 2 at 200. From 1500 on it returns false and leaves both
// outputs as they were, which getPosition relies on.
bool Stream::findEntry(unsigned int position, int* entry, unsigned int* within) const
{
    int count = 0;
    const DSPSentenceEntry* entries = playedSentence(&count);
    uint64_t start = 0;
    for (int e = 0; e < count; e++) {
        // Empty slots have no length and are never entered.
        if (position < start + entries[e].length) {
            *entry = e;
            *within = static_cast<unsigned int>(position - start);
            return true;
        }
        start += entries[e].length;
    }
    return false;
}

// A stream shared by a container plays the container's list; a stream with sub-sounds of its own
// plays the list it holds itself.
SoundI* Stream::sentenceOwner()
{
    return mContainer ? mContainer : this;
}

// Points the buffer at the codec that holds the entry's data and seeks there. It does not touch
// mPosition, so a fill passing from one entry to the next keeps its running count.
AUD_RESULT Stream::enterEntry(int entry, unsigned int within)
{
    int count = 0;
    const DSPSentenceEntry* entries = playedSentence(&count);
    if (entry < 0 || entry >= count)
        return AUD_ERR_SUBSOUNDS;
    const int index = entries[entry].subsound;
    SoundI* owner = sentenceOwner();
    SoundI* slot = index >= 0 && index < owner->mNumSubSounds ? owner->mSubSounds[index] : nullptr;
    mEntry = entry;
    // The container reports the same current sub-sound as the stream, so its visible sync points
    // follow the entry being decoded.
    mSubSoundIndex = owner->mSubSoundIndex = index;
    mEntryPosition = within;
    // An empty slot, or one holding this very stream, is read through the stream's own codec; the
    // sub-sound index set above picks the entry in it.
    if (!slot || slot == this) {
        mBuffer->mCodec = mCodec;
        return seekCodec(within);
    }
    // A stream of its own: the buffer reads through its codec, wherever that
    // codec's current sub-sound is.
    Codec* codec = slot->mCodec;
    if (!codec)
        return AUD_ERR_INTERNAL;
    // The buffer borrows the other stream's codec until the next entry, leaveSentence or
    // forgetSubSoundCodec puts its own back.
    mBuffer->mCodec = codec;
    codec->mReadAheadFill = 0;
    codec->mReadAheadPosition = 0;
    if (codec->mDescription.reset)
        codec->mDescription.reset(&codec->mState);
    return mBuffer->seek(-1, within);
}

void Stream::forgetSubSoundCodec(Codec* codec)
{
    // A refill may be reading through it: the buffer lets go of it first.
    std::lock_guard<std::recursive_mutex> decoding(mDecodeLock);
    if (mBuffer && codec && mBuffer->mCodec == codec && codec != mCodec) {
        mBuffer->mCodec = mCodec;
        // With the codec gone the sentence cannot go on, so later fills take the ordinary path
        // through the stream's own codec.
        mSentenceActive = false;
    }
}

// The playing channel keeps loop points of its own for working out what is heard. They are atomics
// because the stream thread reads them while a caller changes them.
void Stream::passLoopToChannel()
{
    if (!mStreamChannel)
        return;
    mStreamChannel->mLoopStart.store(mLoopStart, std::memory_order_relaxed);
    mStreamChannel->mLoopLength.store(mLoopLength, std::memory_order_relaxed);
}

AUD_RESULT Stream::setMode(unsigned int mode)
{
    const AUD_RESULT result = SoundI::setMode(mode);
    // A mode without loop bits leaves the channel's looping alone. With them, the channel takes
    // the bits the sound ended up with, not those passed in, and keeps its other bits.
    if (mStreamChannel && (mode & SOUND_LOOP_MASK)) {
        const unsigned int channelMode = mStreamChannel->getMode();
        mStreamChannel->mMode.store(
            (channelMode & ~SOUND_LOOP_MASK) | (mMode & SOUND_LOOP_MASK), std::memory_order_relaxed);
    }
    return result;
}

// Giving the buffer its own codec back matters as much as the flag: the last entry may have left
// it on another stream's codec.
void Stream::leaveSentence()
{
    std::lock_guard<std::recursive_mutex> decoding(mDecodeLock);
    mSentenceActive = false;
    if (mBuffer)
        mBuffer->mCodec = mCodec;
}

AUD_RESULT Stream::seekSentence(unsigned int position)
{
    int entry = 0;
    unsigned int within = 0;
    if (!findEntry(position, &entry, &within))
        return AUD_ERR_SUBSOUNDS;
    const AUD_RESULT result = enterEntry(entry, within);
    if (result != AUD_OK)
        return result;
    // Set after the entry was entered, so a failed seek leaves the old position standing.
    mPosition = mLastSetPosition = position;
    return AUD_OK;
}

// Copies the owner's entries, takes their summed length as the stream's own, then seeks to the
// start and prebuffers. Channels must be stopped before this, since length, loop and ring all
// change.
AUD_RESULT Stream::startSentence()
{
    std::lock_guard<std::recursive_mutex> decoding(mDecodeLock);
    leaveSentence();
    SoundI* owner = sentenceOwner();
    const int count = owner->sentenceCount();
    if (count <= 0)
        return AUD_ERR_SUBSOUNDS;
    // The old array is freed after the new one exists, so running out of memory leaves mPlayed and
    // its count in agreement.
    if (count > mPlayedCount) {
        void* grown = AUD_Alloc(static_cast<unsigned int>(sizeof(DSPSentenceEntry) * count));
        if (!grown)
            return AUD_ERR_MEMORY;
        AUD_Free(mPlayed);
        mPlayed = static_cast<DSPSentenceEntry*>(grown);
    }
    // Because of the copy, setSubSoundSentence can free and replace the owner's list while refills
    // here still read theirs.
    std::memcpy(mPlayed, owner->sentenceEntries(), sizeof(DSPSentenceEntry) * count);
    mPlayedCount = count;
    mSentenceActive = true;
    const DSPSentenceEntry* entries = mPlayed;
    uint64_t total = 0;
    for (int e = 0; e < count; e++)
        total += entries[e].length;
    // Summed in 64 bits and capped one below UNKNOWN_LENGTH, so that a very long sentence is not
    // mistaken for one of unknown length.
    mLength = static_cast<unsigned int>(std::min<uint64_t>(total, UNKNOWN_LENGTH - 1));
    mLengthBytes = SoundI::bytesFor(mLength, mFormat, mChannels);
    mLoopStart = 0;
    mLoopLength = mLength;
    // A sentence is refilled entry by entry even when it would fit in the ring.
    clearStatus(SOUND_STATUS_DIRECT);
    // A sentence of empty slots alone is refused. This also keeps mLength - 1 in fillSentence from
    // wrapping.
    AUD_RESULT result = mLength > 0 ? setPosition(0) : AUD_ERR_SUBSOUNDS;
    if (result == AUD_OK)
        result = prebuffer();
    if (result != AUD_OK)
        leaveSentence();
    return result;
}

// Fills part of the ring across entry borders, so one block may hold the end of one entry and the
// start of the next. Each pass either handles the sentence's end, moves to the next entry or reads
// one piece. The caller must hold mDecodeLock.
AUD_RESULT Stream::fillSentence(unsigned int offset, unsigned int length, unsigned int* filled)
{
    int count = 0;
    const DSPSentenceEntry* entries = playedSentence(&count);
    const unsigned int bufferLength = mBuffer->mLength;
    unsigned int rest = length;
    AUD_RESULT result = AUD_OK;
    int emptyEntries = 0;
    while (rest > 0 && !hasStatus(SOUND_STATUS_ENDED)) {
        const bool loops = (mMode & SOUND_LOOP_NORMAL) && mRemainingLoops != 0;
        // The last position to play, inclusive. A loop start of 1000 and a loop length of 500 give
        // 1499.
        const unsigned int end = loops ? mLoopStart + mLoopLength - 1 : mLength - 1;
        if (mPosition > end) {
            if (!loops) {
                mPosition = mLength;
                setStatus(SOUND_STATUS_ENDED);
                break;
            }
            if ((result = seekSentence(mLoopStart)) != AUD_OK)
                return result;
            // A negative count is not decremented and so loops without limit.
            if (mRemainingLoops > 0)
                --mRemainingLoops;
            continue;
        }
        const unsigned int entryLength = entries[mEntry].length;
        // Counts entries passed since the last read. A sentence whose remaining entries yield
        // nothing would otherwise be circled for good.
        if (mEntryPosition >= entryLength) {
            // The entry is done: the next one follows in the same block.
            if (++emptyEntries > count)
                return AUD_ERR_SUBSOUNDS;
            if (mEntry + 1 >= count) {
                // Steps past the end so that the next pass takes the branch above, which either
                // loops back or marks the stream as ended.
                mPosition = end + 1;
                continue;
            }
            if ((result = enterEntry(mEntry + 1, 0)) != AUD_OK)
                return result;
            continue;
        }
        // Three limits apply: the ring's end, the entry's end and the end of the loop or sentence.
        // With 4096 wanted at offset 30000 of a 32768 ring the first leaves 2768; an entry with
        // 1000 left cuts it to 1000, and the loop continues from there.
        unsigned int n = std::min(rest, bufferLength - offset);
        n = std::min(n, entryLength - mEntryPosition);
        n = std::min(n, end - mPosition + 1);
        unsigned int got = 0;
        result = mBuffer->read(offset, n, &got);
        if (!fillSucceeded(result))
            return result;
        emptyEntries = 0;
        mEntryPosition += got;
        mPosition += got;
        advanceFill(got, bufferLength, &offset, &rest, filled);
        // If an entry of 1000 runs dry at 900, both positions move on by the missing 100.
        // mPosition thus stays the sum of the entry lengths, which findEntry depends on.
        if (result == AUD_ERR_FILE_EOF && mEntryPosition < entryLength) {
            // The entry's data ended short of its length: the sentence goes on
            // from where the next entry starts.
            mPosition += entryLength - mEntryPosition;
            mEntryPosition = entryLength;
        } else if (got == 0)
            break;
    }
    // Whatever could not be read becomes silence, so the voices do not repeat the previous round
    // of the ring.
    clearRing(mBuffer, offset, rest);
    return result;
}

// Decodes `length` samples into the ring at `offset`, looping the source as often as needed within
// the one call. The count in `filled` leaves out samples that were cleared to silence. The caller
// must hold mDecodeLock.
AUD_RESULT Stream::fill(unsigned int offset, unsigned int length, unsigned int* filled)
{
    if (filled)
        *filled = 0;
    if (!mBuffer)
        return AUD_ERR_INTERNAL;
    if (mSentenceActive)
        return fillSentence(offset, length, filled);
    const unsigned int bufferLength = mBuffer->mLength;
    unsigned int rest = length;
    AUD_RESULT result = AUD_OK;
    while (rest > 0 && !hasStatus(SOUND_STATUS_ENDED)) {
        // Looping needs both the mode and loops left. At 0 the fill runs on to the end of the
        // sound, and a negative count is not decremented, so it does not run out.
        const bool loops = (mMode & SOUND_LOOP_NORMAL) && mRemainingLoops != 0;
        const unsigned int end = loops           ? mLoopStart + mLoopLength - 1
            : (mCodec && (mCodec->mFlags & 0x1)) ? mLength - 1
            : mLength == UNKNOWN_LENGTH          ? UNKNOWN_LENGTH
                                                 : mLength - 1;
        unsigned int n = std::min(rest, bufferLength - offset);
        n = mPosition > end ? 0 : std::min<unsigned int>(n, end - mPosition + 1);
        unsigned int got = 0;
        if (n == 0)
            result = AUD_ERR_FILE_EOF;
        else
            result = mBuffer->read(offset, n, &got);
        if (!fillSucceeded(result))
            return result;
        // Holds where the latest read began. After a single prebuffering read it is still 0, which
        // lets setPosition(0) succeed on a forward-only source; once later reads have moved it,
        // that source refuses.
        mLastSetPosition = mPosition;
        mPosition += got;
        advanceFill(got, bufferLength, &offset, &rest, filled);
        if (mPosition > end || result == AUD_ERR_FILE_EOF) {
            if (!loops) {
                // A station's length is a guess until its data ends.
                File* file = mCodec ? codecFile(mCodec) : nullptr;
                const bool forwardOnly = file && !(file->getFlags() & File::FLAG_SEEKABLE);
                // For a source that cannot seek, the point where the data ended replaces a length
                // that was unknown or stated too long.
                if (mLength == UNKNOWN_LENGTH || (forwardOnly && mPosition < mLength))
                    mLength = mPosition;
                mPosition = mLength;
                setStatus(SOUND_STATUS_ENDED);
                break;
            }
            // The source returns to the loop start while the ring offset goes on, so the join
            // falls inside the block without a gap.
            mPosition = mLoopStart;
            const AUD_RESULT sought = mBuffer->seek(mSubSoundIndex, mLoopStart);
            if (sought != AUD_OK)
                return sought;
            if (mRemainingLoops > 0)
                --mRemainingLoops;
            continue;
        }
        // No data and no end either: stop here instead of spinning, and leave the rest to silence.
        if (got == 0)
            break;
    }
    clearRing(mBuffer, offset, rest);
    return result;
}

// Moves the decoder only. The ring keeps its old content until prebuffer is called, so the two
// belong together.
AUD_RESULT Stream::setPosition(unsigned int position)
{
    std::lock_guard<std::recursive_mutex> decoding(mDecodeLock);
    // With looping on, positions behind the loop's end are refused as well, since play would not
    // get there. A loop start of 1000 and length of 4000 allow up to 4999.
    const unsigned int limit = (mMode & SOUND_LOOP_OFF) ? mLength : mLoopStart + mLoopLength;
    if (mLength != UNKNOWN_LENGTH && position > limit - 1)
        return AUD_ERR_INVALID_POSITION;
    if (!mCodec || !mBuffer)
        return AUD_ERR_INTERNAL;
    // A source that only reads forward (a station) can only be at its start:
    // nothing is read for it here, on the caller's thread.
    File* file = codecFile(mCodec);
    if (!mSentenceActive && file && !(file->getFlags() & File::FLAG_SEEKABLE))
        return position != 0 || mLastSetPosition != 0 ? AUD_ERR_FILE_COULDNOTSEEK : AUD_OK;
    // The ended mark would otherwise stop the fill loops at once, and nothing would be decoded
    // from the new position.
    clearStatus(SOUND_STATUS_ENDED | SOUND_STATUS_FINISHED);
    if (mSentenceActive)
        return seekSentence(position);
    const AUD_RESULT result = seekCodec(position);
    if (result != AUD_OK)
        return result;
    mPosition = mLastSetPosition = position;
    return AUD_OK;
}

AUD_RESULT Stream::seekCodec(unsigned int position)
{
    // What the codec read ahead belongs to the old position.
    mCodec->mReadAheadFill = 0;
    mCodec->mReadAheadPosition = 0;
    if (mCodec->mDescription.reset)
        mCodec->mDescription.reset(&mCodec->mState);
    return mBuffer->seek(mSubSoundIndex, position);
}

// Fills the ring from offset 0 with what follows the current decode position. The position must be
// set first, and the voices must start at 0 to hear it in order.
AUD_RESULT Stream::prebuffer()
{
    std::lock_guard<std::recursive_mutex> decoding(mDecodeLock);
    if (!mBuffer)
        return AUD_OK;
    unsigned int amount = mBuffer->mLength;
    // A sound that fits is read once. Asking for the full ring would make a looping sound repeat
    // into the space behind its end.
    if (fitsInBuffer())
        amount = mLength;
    const AUD_RESULT result = fill(0, amount, nullptr);
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return result;
    if (amount < mBuffer->mLength)
        mBuffer->clear(amount, mBuffer->mLength - amount);
    // The ring holds a fresh start again, so the next play may skip its seek.
    clearStatus(STATUS_STALE_START);
    return AUD_OK;
}

AUD_RESULT Stream::getCodecPosition(unsigned int* position, unsigned int unit)
{
    const int state = openState();
    if (state != AUD_OPENSTATE_READY && state != AUD_OPENSTATE_SETPOSITION)
        return AUD_ERR_NOTREADY;
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    return mCodec ? mCodec->getPosition(position, unit) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT Stream::setLoopCount(int count)
{
    const int state = openState();
    if (state != AUD_OPENSTATE_READY && state != AUD_OPENSTATE_SETPOSITION)
        return AUD_ERR_NOTREADY;
    // Two values are kept: mLoopCount is the setting, mRemainingLoops is used up by the fills and
    // reset from it at each play.
    mLoopCount = count;
    mRemainingLoops = count;
    return AUD_OK;
}

// The order matters: the open in the background ends, the channel stops, the stream service leaves
// it, and only then do the buffer and the base class go. The releasing status is set by
// SoundI::release, not here.
AUD_RESULT Stream::release(bool freeThis)
{
    if (hasStatus(SOUND_STATUS_RELEASING))
        return AUD_ERR_INVALID_HANDLE;
    // A read in flight for this stream ends now rather than when its source
    // answers; a background open may still be filling it: it finishes first.
    if (mCodec && codecFile(mCodec))
        codecFile(mCodec)->cancel();
    waitIdleAndStop();
    if (mSystem)
        mSystem->lockStreamList();
    mStreamSoundNode.removeNode();
    if (mSystem)
        mSystem->unlockStreamList();
    if (mStreamChannel) {
        mStreamChannel->stop();
        // The stream service may still be in this stream's refill.
        if (mStreamChannel->mSystem)
            mStreamChannel->mSystem->waitForStreamService(mStreamChannel);
        mStreamChannel->~ChannelStream();
        AUD_Free(mStreamChannel);
        mStreamChannel = nullptr;
    }
    // Freed after the wait above, because a refill in progress may still read the entries.
    AUD_Free(mPlayed);
    mPlayed = nullptr;
    mPlayedCount = 0;
    mSentenceActive = false;
    if (mBuffer) {
        // The codec is the stream's: the buffer only borrowed it.
        mBuffer->mCodec = nullptr;
        mBuffer->mParent = nullptr;
        mBuffer->release(true);
        mBuffer = nullptr;
    }
    return SoundI::release(freeThis);
}

// ---------------------------------------------------------- ChannelStream

template <class Step> AUD_RESULT ChannelStream::forward(Step step)
{
    // Calls the step on each bound voice and skips empty slots. The value returned is that of the
    // last voice called, or AUD_OK when none is bound.
    AUD_RESULT result = AUD_OK;
    for (int i = 0; i < mNumVoices; ++i)
        if (mVoices[i])
            result = step(mVoices[i]);
    return result;
}

void ChannelStream::setVoices(ChannelReal* const* voices, int count)
{
    // The count is clamped to the array and the slots behind it are cleared. An empty first slot
    // therefore means a channel without voices, the test used throughout this class.
    mNumVoices = std::min(std::max(count, 0), MAX_VOICES);
    for (int i = 0; i < MAX_VOICES; ++i)
        mVoices[i] = i < mNumVoices ? voices[i] : nullptr;
}

AUD_RESULT ChannelStream::update3D()
{
    return forward([](ChannelReal* v) { return v->update3D(); });
}

AUD_RESULT ChannelStream::moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force)
{
    return forward([=](ChannelReal* v) { return v->moveChannelGroup(from, to, force); });
}

// Readies a play: resets counters and loops, chooses between playing the buffer directly and
// running it as a ring, binds the voices, and last joins the list the stream service walks. If a
// voice fails, the channel does not enter that list.
AUD_RESULT ChannelStream::prepareSound()
{
    mFlags &= ~FLAG_STOPPED;
    if (!mStream || !mStream->mBuffer)
        return AUD_ERR_INTERNAL;
    Stream* stream = mStream;
    Sample* buffer = stream->mBuffer;
    // The stream list's lock publishes it with the channel's entry below.
    mFinished.store(false, std::memory_order_relaxed);
    mLastVoicePosition = mWritePosition = 0;
    stream->clearStatus(SOUND_STATUS_FINISHED);
    stream->setStatus(SOUND_STATUS_PLAYING);
    // Every play makes the sound's loops afresh.
    stream->mRemainingLoops = stream->mLoopCount;
    // The channel had moved away from 0, so the ring need not hold the start. The mark makes the
    // coming seek decode again instead of taking its shortcut.
    if (mPosition != 0)
        stream->setStatus(STATUS_STALE_START);
    mPosition = stream->mInitialPosition;
    mPlayed = mRefilled = 0;
    if (mVoices[0]) {
        mMinFrequency = std::max(100.0f, mVoices[0]->mMinFrequency);
        mMaxFrequency = mVoices[0]->mMaxFrequency;
    }
    if (stream->fitsInBuffer()) {
        // Marked as ended from the outset because all data is already in the buffer. Refills are
        // skipped, and account may finish the play as soon as the position passes the end.
        stream->setStatus(SOUND_STATUS_DIRECT | SOUND_STATUS_ENDED);
        const unsigned int start = mLoopStart.load(std::memory_order_relaxed);
        const unsigned int loopLength = mLoopLength.load(std::memory_order_relaxed);
        if (getMode() & (SOUND_LOOP_NORMAL | SOUND_LOOP_BIDI)) {
            buffer->setMode(SOUND_LOOP_NORMAL);
            buffer->setLoopPoints(start, AUD_TIMEUNIT_PCM, start + loopLength - 1, AUD_TIMEUNIT_PCM);
        } else {
            buffer->setMode(SOUND_LOOP_OFF);
            buffer->setLoopPoints(0, AUD_TIMEUNIT_PCM, buffer->mLength - 1, AUD_TIMEUNIT_PCM);
        }
    } else {
        stream->clearStatus(SOUND_STATUS_DIRECT);
        // The voices circle the whole ring whether or not the sound loops; the sound's own loops
        // are made by fill as it decodes.
        buffer->setMode(SOUND_LOOP_NORMAL);
        buffer->setLoopPoints(0, AUD_TIMEUNIT_PCM, buffer->mLength - 1, AUD_TIMEUNIT_PCM);
    }
    for (int i = 0; i < mNumVoices; ++i) {
        ChannelReal* voice = mVoices[i];
        if (!voice)
            continue;
        buffer->mParent = stream;
        voice->mSound = buffer;
        voice->mMode.store(buffer->mMode, std::memory_order_relaxed);
        voice->mLoopStart.store(buffer->mLoopStart, std::memory_order_relaxed);
        voice->mLoopLength.store(buffer->mLoopLength, std::memory_order_relaxed);
        voice->mLength = buffer->mLength;
        voice->mSubIndex = i;
        voice->mDSP = nullptr;
        // The voice's loops are laps of the buffer, so they are unlimited here. The sound's loop
        // count is kept by the channel in account.
        voice->mLoopCount.store(-1, std::memory_order_relaxed);
        voice->mParent = mParent;
        voice->mFlags |= FLAG_BOUND;
        const AUD_RESULT result = voice->prepareSound();
        if (result != AUD_OK)
            return result;
    }
    // A channel played again may still be linked. Unlinking first keeps its node from being
    // inserted twice.
    unlinkFromService();
    mSystem->lockStreamList();
    mStreamNode.owner = this;
    mStreamNode.addBefore(&mSystem->streamChannels());
    mSystem->unlockStreamList();
    return AUD_OK;
}

void ChannelStream::unlinkFromService()
{
    mSystem->lockStreamList();
    // The service remembers the node it will visit next. Moving that on before the removal keeps
    // its walk from following an unlinked node.
    if (mSystem->mStreamServiceNext == &mStreamNode)
        mSystem->mStreamServiceNext = mStreamNode.next;
    mStreamNode.removeNode();
    mSystem->unlockStreamList();
}

AUD_RESULT ChannelStream::start()
{
    if (!mVoices[0])
        return AUD_ERR_INVALID_HANDLE;
    for (int i = 0; i < mNumVoices; ++i) {
        ChannelReal* voice = mVoices[i];
        if (!voice)
            continue;
        // A failing voice ends the start at once; voices before it are already playing.
        const AUD_RESULT result = voice->start();
        if (result != AUD_OK)
            return result;
        voice->changeFlags(FLAG_STOPPED | FLAG_RESERVED, FLAG_PLAYING);
    }
    return AUD_OK;
}

AUD_RESULT ChannelStream::update(int milliseconds)
{
    return forward([=](ChannelReal* v) { return v->update(milliseconds); });
}

// Says whether a whole block of the ring has been heard and can be overwritten. With blocks of
// 4096 and 5000 played, one is due while mRefilled is 0; after that refill only 904 are free and
// nothing is due.
bool ChannelStream::blockDue() const
{
    const unsigned int block = mStream->mBlockSize;
    if (mPlayed > mRefilled)
        return mPlayed - mRefilled >= block;
    // The played count wrapped.
    return mPlayed != 0 && mPlayed < mRefilled && mRefilled - mPlayed >= block;
}

// Pauses the voices without touching the channel's own paused state, so a pause made for a seek or
// an error is not taken for one the user asked for.
void ChannelStream::pauseVoices(bool paused)
{
    forward([=](ChannelReal* v) { return v->setPaused(paused); });
}

// Asks ahead of a fill whether its read would block. Only network files are tested; for them
// updateStream writes silence and keeps its timing.
bool ChannelStream::starving(unsigned int amount) const
{
    // A disk keeps up with a short wait; a station may go quiet for seconds.
    File* file = mStream->mCodec ? codecFile(mStream->mCodec) : nullptr;
    if (!file || file->getKind() != File::KIND_NETWORK)
        return false;
    // A block's worth of bytes as PCM, which a compressed source never needs more of.
    unsigned int need = SoundI::bytesFor(amount, mStream->mFormat, mStream->mChannels);
    // 4096 samples of 16-bit stereo need 16384 bytes. If the file's block size were also 16384,
    // the test would ask for 8192.
    need = std::min(need, file->getBlockSize() / 2);
    if (file->readWouldWait(need)) {
        file->setFlags(File::FLAG_WAITING);
        return true;
    }
    file->clearFlags(File::FLAG_WAITING);
    return false;
}

// One pass of the stream service for this channel. It learns how far the voices got, books that in
// account, then refills each block that has become free. The update lock covers the counters but
// is let go around each decode.
AUD_RESULT ChannelStream::updateStream()
{
    StreamUpdateLock lock(mSystem);
    Stream* stream = mStream;
    AUD_RESULT result = AUD_OK;
    unsigned int current = 0;
    if (!stream || (mFlags & FLAG_STOPPED))
        return AUD_OK;
    const int openState = stream->openState();
    // While a seek or switch is pending the worker owns codec and ring, so this pass must not
    // touch them.
    if (openState != AUD_OPENSTATE_READY) {
        // A queued seek runs once this pass has seen it and left the buffer alone.
        if (openState == AUD_OPENSTATE_SETPOSITION)
            stream->setStatus(SOUND_STATUS_SEEKWAIT);
        return AUD_ERR_NOTREADY;
    }
    stream->clearStatus(SOUND_STATUS_SEEKWAIT);
    if (mVoices[0]) {
        bool playing = false;
        if ((result = mVoices[0]->isPlaying(&playing, false)) != AUD_OK)
            return result;
        // A voice that stopped by itself ends the whole stream.
        if (!playing)
            markFinished();
    }
    if (isFinished()) {
        stream->setStatus(SOUND_STATUS_ENDED);
        return AUD_OK;
    }
    if (mVoices[0] && (result = mVoices[0]->getPosition(&current, AUD_TIMEUNIT_PCM)) != AUD_OK)
        return result;
    // Bookkeeping first: the played count says which blocks are free.
    account(current);
    const unsigned int bufferLength = stream->mBuffer->mLength;
    // Several blocks may be due after a late pass. The flags are tested again each round because a
    // stop can come in while the lock is released.
    while (!stream->hasStatus(SOUND_STATUS_DIRECT) && !(mFlags & FLAG_STOPPED) && !isFinished() && blockDue()) {
        unsigned int amount = stream->mBlockSize;
        // A block is cut at the ring's end: with a ring of 10000 and blocks of 4096, the third
        // write at 8192 takes 1808 and the next begins at 0.
        if (mWritePosition >= bufferLength)
            amount = 0;
        else if (mWritePosition + amount > bufferLength)
            amount = bufferLength - mWritePosition;
        const unsigned int at = mWritePosition;
        // No lock over the decode and its reads: stops, pauses and position
        // queries from the caller go on while the source is slow.
        lock.release();
        {
            // Taken after the update lock was released and given up before retake. setPositionEx
            // takes the two the other way round, so holding this one while waiting for the update
            // lock would deadlock.
            std::lock_guard<std::recursive_mutex> decoding(stream->mDecodeLock);
            if (starving(amount))
                stream->mBuffer->clear(at, amount);  // the source is late: silence, not old data
            else {
                result = stream->fill(at, amount, nullptr);
                if (fillSucceeded(result) && fileError(stream) != AUD_OK)
                    result = fileError(stream);
            }
        }
        lock.retake();
        if ((mFlags & FLAG_STOPPED) || isFinished())
            return AUD_OK;  // stopped meanwhile: the counters are no longer this play's
        // A real read error stops the sound where it is. The open state and the recorded result
        // let the owner find out why.
        if (!fillSucceeded(result)) {
            pauseVoices(true);
            stream->setOpenState(AUD_OPENSTATE_ERROR);
            stream->recordResult(result);
            markFinished();
            return result;
        }
        // The block just written replaced part of the prebuffered start, so a new play has to
        // decode it again.
        stream->setStatus(STATUS_STALE_START);
        mWritePosition += amount;
        if (mWritePosition >= bufferLength)
            mWritePosition -= bufferLength;
        // Silence written for a late source counts as refilled too. The ring keeps pace with the
        // voices, and decoding resumes where it left off.
        mRefilled += amount;
    }
    return AUD_OK;
}

// Turns the voice's place in the ring into the position heard in the sound. It applies loops and
// detects the end; the caller holds the update lock.
void ChannelStream::account(unsigned int current)
{
    Stream* stream = mStream;
    int64_t delta = static_cast<int64_t>(current) - mLastVoicePosition;
    // A smaller value than last time means the voice passed the ring's end. In a ring of 32768,
    // going from 32000 to 500 gives -31500 + 32768 = 1268. One lap at most can be told apart, so
    // passes must come more often than that.
    if (delta < 0)
        delta += stream->mBuffer->mLoopLength;
    if (delta < 0)
        delta = 0;
    const unsigned int length = stream->mLength;
    unsigned int loopStart = mLoopStart.load(std::memory_order_relaxed);
    unsigned int loopLength = mLoopLength.load(std::memory_order_relaxed);
    // fill may have shortened the length once the data ended, so the loop is cut to fit what
    // exists.
    if (length != UNKNOWN_LENGTH && static_cast<uint64_t>(loopStart) + loopLength > length)
        loopLength = length - loopStart;
    const int loops = mLoopCount.load(std::memory_order_relaxed);
    const bool looping = (getMode() & SOUND_LOOP_NORMAL) && loops != 0;
    const uint64_t end =
        looping ? static_cast<uint64_t>(loopStart) + loopLength - 1 : static_cast<uint64_t>(length) - 1;
    uint64_t position = static_cast<uint64_t>(mPosition) + static_cast<uint64_t>(delta);
    // The end is inclusive. With a loop start of 1000 and length of 4000 it is 4999, and a
    // position of 5100 becomes 1100.
    if (position > end) {
        if ((looping || length == UNKNOWN_LENGTH) && loopLength > 0) {
            position -= loopLength;
            if (loops > 0)
                mLoopCount.store(loops - 1, std::memory_order_relaxed);
        } else if (stream->hasStatus(SOUND_STATUS_ENDED)) {
            position = length;
            pauseVoices(true);
            markFinished();
        }
    }
    mPosition = static_cast<unsigned int>(position);
    // Advances by what was heard, not by the position, so loops in the sound do not disturb the
    // count blockDue compares.
    mPlayed += static_cast<unsigned int>(delta);
    mLastVoicePosition = current;
}

AUD_RESULT ChannelStream::stop()
{
    // A refill in flight holds no lock this needs: the stop never waits for
    // it, and the refill drops what it read once it sees the channel stopped.
    markFinished();
    if (mSystem) {
        // Channel lock first, update lock second, as in setPositionEx; reversing it in one place
        // could deadlock.
        mSystem->lockStreamChannels();
        mSystem->lockStreamUpdate();
    }
    AUD_RESULT result = AUD_OK;
    // Taken by reference so that clearing it empties the slot itself and later calls no longer
    // reach the voice.
    for (ChannelReal*& voice : mVoices) {
        if (!voice)
            continue;
        voice->changeFlags(FLAG_IN_USE | FLAG_RESERVED | FLAG_PLAYING | FLAG_PAUSED, FLAG_STOPPED);
        result = voice->stop();
        voice->mSound = nullptr;
        voice->mDSP = nullptr;
        voice->mParent = nullptr;
        voice = nullptr;
    }
    if (mSystem) {
        mSystem->unlockStreamUpdate();
        mSystem->unlockStreamChannels();
        // Called after both locks are given back, as it takes the stream list's lock.
        unlinkFromService();
    }
    if (mStream)
        mStream->clearStatus(SOUND_STATUS_PLAYING);
    ChannelReal::stop();
    return result;
}

AUD_RESULT ChannelStream::setPaused(bool paused)
{
    // The voices stay silent until the queued seek is done. endQueuedSeek then applies the state
    // held in FLAG_PAUSED, so a resume here must not start them early.
    if (mFlags & FLAG_SEEK_QUEUED)
        return AUD_OK;
    if (mSystem)
        mSystem->lockStreamUpdate();
    const AUD_RESULT result = forward([=](ChannelReal* v) { return v->setPaused(paused); });
    ChannelReal::setPaused(paused);
    if (mSystem)
        mSystem->unlockStreamUpdate();
    return result;
}

AUD_RESULT ChannelStream::setVolume(float volume)
{
    return forward([=](ChannelReal* v) { return v->setVolume(volume); });
}

AUD_RESULT ChannelStream::setFrequency(float frequency)
{
    return forward([=](ChannelReal* v) { return v->setFrequency(frequency); });
}

AUD_RESULT ChannelStream::setPan(float leftRight, float frontBack)
{
    // Two voices, or more under this channel mask, are treated as left and right partners: even
    // ones go fully left, odd ones fully right, and leftRight is ignored. Otherwise the voices
    // share the pan given.
    const bool pairs = mNumVoices >= 2 && (mNumVoices == 2 || (mStream && mStream->mChannelMask == 0x20000000));
    AUD_RESULT result = AUD_OK;
    for (int i = 0; i < mNumVoices; ++i)
        if (mVoices[i])
            result = mVoices[i]->setPan(pairs ? ((i & 1) ? 1.0f : -1.0f) : leftRight, frontBack);
    return result;
}

AUD_RESULT ChannelStream::setDelay()
{
    return forward([](ChannelReal* v) { return v->setDelay(); });
}

AUD_RESULT ChannelStream::setSpeakerMix(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
    float backRight, float sideLeft, float sideRight)
{
    return forward([=](ChannelReal* v) {
        return v->setSpeakerMix(frontLeft, frontRight, centre, lfe, backLeft, backRight, sideLeft, sideRight);
    });
}

AUD_RESULT ChannelStream::setSpeakerLevels(int speaker, const float* levels, int count)
{
    return forward([=](ChannelReal* v) { return v->setSpeakerLevels(speaker, levels, count); });
}

AUD_RESULT ChannelStream::refreshVolume()
{
    return forward([](ChannelReal* v) { return v->refreshVolume(); });
}

AUD_RESULT ChannelStream::set3DAttributes()
{
    return forward([](ChannelReal* v) { return v->set3DAttributes(); });
}

AUD_RESULT ChannelStream::set3DMinMaxDistance()
{
    return forward([](ChannelReal* v) { return v->set3DMinMaxDistance(); });
}

AUD_RESULT ChannelStream::set3DOcclusion(float direct, float reverb)
{
    return forward([=](ChannelReal* v) { return v->set3DOcclusion(direct, reverb); });
}

AUD_RESULT ChannelStream::setPosition(unsigned int position, unsigned int unit)
{
    return setPositionEx(position, unit, false);
}

// Lets the voices go on after a seek made by the worker, unless the channel itself is paused.
void ChannelStream::endQueuedSeek()
{
    // Cleared first, because setPaused returns early while it is set. setPaused also takes the
    // update lock again, so that lock must allow nesting.
    mFlags &= ~FLAG_SEEK_QUEUED;
    mSystem->lockStreamUpdate();
    if (mVoices[0])
        setPaused((mFlags & FLAG_PAUSED) != 0);
    mSystem->unlockStreamUpdate();
}

// Takes one of four ways: sounds held whole in the buffer move their voices; a play's seek to a
// start already buffered does nothing; a non-blocking stream queues the work; otherwise the decode
// happens here. The worker comes in with fromWorker set to run what was queued.
AUD_RESULT ChannelStream::setPositionEx(unsigned int position, unsigned int unit, bool fromWorker)
{
    if (mFlags & FLAG_STOPPED)
        return AUD_ERR_INVALID_HANDLE;
    Stream* stream = mStream;
    if (!stream)
        return AUD_ERR_INVALID_PARAM;
    // One seek at a time: while one is pending, only the worker carrying it out gets through.
    if (stream->openState() == AUD_OPENSTATE_SETPOSITION && !fromWorker)
        return AUD_ERR_NOTREADY;
    if (unit == AUD_TIMEUNIT_RESAMPLER_FRACTION) {
        StreamUpdateLock voices(mSystem);
        return mVoices[0] ? mVoices[0]->setPosition(position, unit) : AUD_OK;
    }
    // The rest of the method works in samples. At 44100 Hz, 1500 ms become 66150.
    if (unit == AUD_TIMEUNIT_MS)
        position = static_cast<unsigned int>(position / 1000.0 * stream->mDefaultFrequency);
    else if (unit == AUD_TIMEUNIT_PCMBYTES && stream->mChannels > 0)
        position = SoundI::samplesFor(position, stream->mFormat, stream->mChannels);
    else if (unit != AUD_TIMEUNIT_PCM)
        return AUD_ERR_FORMAT;
    // The counters and the heard position are the stream thread's too.
    StreamUpdateLock counters(mSystem);
    if (stream->hasStatus(SOUND_STATUS_DIRECT)) {
        // The buffer is the sound here, so the position is valid for the voices as it stands and
        // nothing is decoded.
        forward([=](ChannelReal* v) { return v->setPosition(position, AUD_TIMEUNIT_PCM); });
        mLastVoicePosition = position;
        mWritePosition = mPlayed = mRefilled = 0;
        mPosition = position;
        return AUD_OK;
    }
    // The play's own seek to the start right after a prebuffer needs nothing.
    if (!stream->hasStatus(STATUS_STALE_START) && !(mFlags & FLAG_PLAYING) && position == mPosition)
        return AUD_OK;
    // Let go before the stream channel lock is taken further down, which keeps the lock order used
    // in stop.
    counters.release();
    if ((stream->mMode & SOUND_NONBLOCKING) && !fromWorker) {
        // The caller never decodes: silence now, the seek on the worker.
        mFlags |= FLAG_SEEK_QUEUED;
        pauseVoices(true);
        if (stream->mBuffer)
            stream->mBuffer->clear(0, stream->mBuffer->mLength);
        // The position is the one asked for from now on, set before the
        // worker can run: a channel that loses this voice meanwhile carries
        // it onto its virtual voice. The cleared buffer no longer holds the start.
        unsigned int before = 0;
        {
            StreamUpdateLock target(mSystem);
            // Kept so that the position can go back if the seek could not be queued.
            before = mPosition;
            mPosition = position;
            stream->setStatus(STATUS_STALE_START);
        }
        const AUD_RESULT queued = queueStreamSeek(stream, position, AUD_TIMEUNIT_PCM);
        if (queued != AUD_OK) {
            StreamUpdateLock target(mSystem);
            mPosition = before;
        }
        return queued;
    }
    // The worker's voices stay paused from the queueing until it is done.
    bool paused = false;
    // The voices' own state is noted and put back afterwards, so a channel paused before the seek
    // stays paused.
    if (!fromWorker) {
        mSystem->lockStreamChannels();
        if (mVoices[0])
            mVoices[0]->getPaused(&paused);
        pauseVoices(true);
    }
    // The refill decodes from the same codec: no seek in the middle of it.
    mSystem->lockStreamUpdate();
    // Waits on mDecodeLock for a refill in progress, then moves the decoder. If that fails, voices
    // and counters are left as they were.
    AUD_RESULT result = stream->setPosition(position);
    if (result == AUD_OK) {
        // prebuffer writes from the ring's start, so the voices go to 0 and all ring counters
        // restart with them. Only mPosition takes the target.
        forward([](ChannelReal* v) { return v->setPosition(0, AUD_TIMEUNIT_PCM); });
        mLastVoicePosition = mWritePosition = mPlayed = mRefilled = 0;
        mPosition = position;
        result = stream->prebuffer();
    }
    mSystem->unlockStreamUpdate();
    if (!fromWorker) {
        pauseVoices(paused);
        mSystem->unlockStreamChannels();
    }
    return result;
}

// Reports the position heard, not the one decoded, which runs ahead by what the ring holds. Units
// outside the sample, time and sentence groups are answered by the codec.
AUD_RESULT ChannelStream::getPosition(unsigned int* position, unsigned int unit)
{
    if (!position || !mStream)
        return AUD_ERR_INVALID_PARAM;
    unit &= ~0x10000000u;
    if (unit == AUD_TIMEUNIT_RESAMPLER_FRACTION) {
        *position = 0;
        return mVoices[0] ? mVoices[0]->getPosition(position, unit) : AUD_OK;
    }
    // The range test alone would admit combinations of units; the last term lets through values
    // with a single bit set.
    if (unit != AUD_TIMEUNIT_MS && unit != AUD_TIMEUNIT_PCM && unit != AUD_TIMEUNIT_PCMBYTES &&
        !(unit >= AUD_TIMEUNIT_SENTENCE_MS && unit <= AUD_TIMEUNIT_SENTENCE_SUBSOUND && (unit & (unit - 1)) == 0))
        return mStream->getCodecPosition(position, unit);
    unsigned int p = 0;
    {
        // The stream thread moves it as the voices play.
        StreamUpdateLock heard(mSystem);
        p = mPosition;
    }
    if (unit == 0x10000 || unit == 0x20000 || unit == 0x40000 || unit == 0x80000 || unit == 0x100000) {
        // Sentence units: the entry heard, its sub-sound, or where within it.
        int count = 0;
        const DSPSentenceEntry* entries = mStream->playedSentence(&count);
        if (!entries)
            return AUD_ERR_INVALID_PARAM;
        // The defaults cover a position at or behind the sentence's end: findEntry then changes
        // nothing, and the last entry is reported as fully played.
        int entry = count - 1;
        unsigned int within = entries[entry].length;
        mStream->findEntry(p, &entry, &within);
        if (unit == 0x80000)
            *position = static_cast<unsigned int>(entry);
        else if (unit == 0x100000)
            *position = static_cast<unsigned int>(entries[entry].subsound);
        else {
            p = within;
            // Brings the sentence units 0x10000, 0x20000 and 0x40000 down to 1, 2 and 4, so the
            // switch below converts the place within the entry like a plain position.
            unit >>= 16;
        }
        if (unit >= 0x80000)
            return AUD_OK;
    }
    switch (unit) {
    case AUD_TIMEUNIT_PCM: *position = p; return AUD_OK;
    // 66150 samples at 44100 Hz give 1500. A frequency of 0 gives 0 instead of a division by zero.
    case AUD_TIMEUNIT_MS:
        *position =
            mStream->mDefaultFrequency > 0.0f ? static_cast<unsigned int>(p / mStream->mDefaultFrequency * 1000.0f) : 0;
        return AUD_OK;
    case AUD_TIMEUNIT_PCMBYTES: *position = SoundI::bytesFor(p, mStream->mFormat, mStream->mChannels); return AUD_OK;
    default: return AUD_ERR_FORMAT;
    }
}

AUD_RESULT ChannelStream::setLoopPoints(unsigned int start, unsigned int length)
{
    // The sound takes an inclusive end where the channel takes a length: start 1000 and length 500
    // become 1000 to 1499.
    if (ChannelReal::setLoopPoints(start, length) == AUD_OK && mStream)
        mStream->setLoopPoints(start, AUD_TIMEUNIT_PCM, start + length - 1, AUD_TIMEUNIT_PCM);
    return AUD_OK;
}

AUD_RESULT ChannelStream::setLoopCount(int count)
{
    // The channel counts loops down as they are heard and the stream as they are decoded, so both
    // need the number.
    if (ChannelReal::setLoopCount(count) == AUD_OK && mStream)
        mStream->setLoopCount(count);
    return AUD_OK;
}

// Goes by the finished mark, not by the voices, which keep circling the ring until account or a
// stop ends the play.
AUD_RESULT ChannelStream::isPlaying(bool* playing, bool)
{
    if (!playing)
        return AUD_ERR_INVALID_PARAM;
    *playing = !isFinished();
    return AUD_OK;
}

AUD_RESULT ChannelStream::getDSPHead(DSPI** unit)
{
    if (!mVoices[0])
        return ChannelReal::getDSPHead(unit);
    return mVoices[0]->getDSPHead(unit);
}

AUD_RESULT ChannelStream::setMode(unsigned int mode)
{
    AUD_RESULT result = ChannelReal::setMode(mode);
    if (result != AUD_OK)
        return result;
    if (mStream && (result = mStream->setMode(mode)) != AUD_OK)
        return result;
    // The loop bits are kept from the voices. Their looping runs the ring, and switching it off
    // would silence the stream after one lap.
    const unsigned int ring = mode & ~(SOUND_LOOP_OFF | SOUND_LOOP_NORMAL | SOUND_LOOP_BIDI);
    return forward([=](ChannelReal* v) { return v->setMode(ring); });
}

}  // namespace AUD

namespace AUD {

// ------------------------------------------------ shared sub-sound stream

namespace {

// A background open's stream is switched on its worker: here its channels
// only stop and the request is queued.
AUD_RESULT queueSwitch(SoundI* container, Stream* stream, int index, bool sentence)
{
    // A switch is queued only from the ready state, so it cannot overtake an open or seek already
    // under way.
    if (stream->openState() != AUD_OPENSTATE_READY)
        return AUD_ERR_NOTREADY;
    if (container->mSystem)
        container->mSystem->stopSound(stream);
    container->mSubSoundIndex = index;
    // The request is complete before it is queued, as the worker may start on it at once.
    stream->mPendingSubSound = index;
    stream->mSentencePending = sentence;
    return queueStreamSwitch(stream);
}

bool switchesOnWorker(const Stream* stream)
{
    // Needs both the mode and the worker's state; without the latter the switch is made on the
    // caller's thread.
    return (stream->mMode & SOUND_NONBLOCKING) && stream->mNonBlocking;
}

}  // namespace

// Ends the old sentence on the shared stream before the container's entries are replaced.
// Containers without a shared stream have nothing to end here.
void SoundI::endSharedSentence()
{
    if (!mSharedSubSound || mSharedSubSound == this || !mSharedSubSound->isStream())
        return;
    Stream* stream = static_cast<Stream*>(mSharedSubSound);
    if (mSystem)
        mSystem->stopSound(stream);
    // The worker's next switch ends it there: no wait here for a refill.
    if (switchesOnWorker(stream))
        return;
    // Waits for a refill that is still walking the sentence, so the flag does not change in the
    // middle of it.
    std::lock_guard<std::recursive_mutex> decoding(stream->mDecodeLock);
    stream->mSentenceActive = false;
}

// Starts the container's new sentence, or ends one, on whichever stream plays it: this sound
// itself, if it is a stream with streams in its slots, or the shared stream object. Each does it
// directly or through its worker.
AUD_RESULT SoundI::startSharedSentence()
{
    if (!mSharedSubSound && isStream() && mSubSounds) {
        // A parent stream of streams of its own plays the sentence itself.
        Stream* stream = static_cast<Stream*>(this);
        // With no sentence to start and none running, queueing would only stop the stream for
        // nothing.
        if (switchesOnWorker(stream))
            return mSentenceCount > 0 || stream->mSentenceActive ? queueSwitch(this, stream, mSubSoundIndex, true)
                                                                 : AUD_OK;
        if (mSentenceCount <= 0) {
            stream->leaveSentence();
            return AUD_OK;
        }
        AUD_RESULT result = stream->waitIdleAndStop();
        return result == AUD_OK ? stream->startSentence() : result;
    }
    if (!mSharedSubSound || mSharedSubSound == this || !mSharedSubSound->isStream())
        return AUD_OK;
    Stream* stream = static_cast<Stream*>(mSharedSubSound);
    // The last argument is false when the sentence was removed, which asks the worker for the
    // plain sub-sound instead.
    if (switchesOnWorker(stream))
        return mSentenceCount > 0 || stream->mSentenceActive
            ? queueSwitch(this, stream, mSubSoundIndex, mSentenceCount > 0)
            : AUD_OK;
    if (mSentenceCount <= 0)
        return AUD_OK;
    AUD_RESULT result = stream->waitIdleAndStop();
    if (result == AUD_OK)
        result = stream->startSentence();
    return result;
}

// Turns the shared stream into another entry of the same codec: it checks the format, stops, takes
// over the entry's length, loop and name, then seeks and prebuffers.
AUD_RESULT SoundI::updateSubSound(int index, bool fromWorker)
{
    if (!mSharedSubSound || !mSharedSubSound->isStream() || index < 0 || index >= mNumSubSounds)
        return AUD_ERR_INVALID_PARAM;
    Stream* stream = static_cast<Stream*>(mSharedSubSound);
    // A stream that is not playing and still holds this entry's start can be used as it is;
    // otherwise the worker does the switch and calls back with fromWorker set.
    if (!fromWorker && switchesOnWorker(stream))
        return !stream->hasStatus(SOUND_STATUS_PLAYING) && stream->prebufferedAt(index)
            ? AUD_OK
            : queueSwitch(this, stream, index, false);
    if (stream->mSubSoundIndex == index && !stream->mSentenceActive && !fromWorker)
        return AUD_OK;
    AUD_CODEC_WAVEFORMAT wf {};
    // Read and checked before anything is stopped, so an entry that does not fit leaves the
    // current one untouched.
    if (!readCodecWaveFormat(index, &wf))
        return AUD_ERR_FORMAT;
    // The buffer holds one sample format; the codec widens the channels.
    if (wf.format != stream->mFormat || wf.channels > stream->mChannels || wf.frequency <= 0)
        return AUD_ERR_FORMAT;
    // The worker runs while the stream is in its switching state; its
    // caller stopped the channels already.
    AUD_RESULT result = fromWorker ? AUD_OK : stream->waitIdleAndStop();
    if (result != AUD_OK)
        return result;
    if (mSystem)
        mSystem->lockStreamChannels();
    {
        // No refill may be reading the old entry's sentence meanwhile.
        std::lock_guard<std::recursive_mutex> decoding(stream->mDecodeLock);
        stream->mSentenceActive = false;
    }
    // One entry of its own now, no longer the container's sentence.
    stream->clearStatus(SOUND_STATUS_PLAYING | SOUND_STATUS_ENDED | SOUND_STATUS_FINISHED);
    clearStatus(SOUND_STATUS_ENDED | SOUND_STATUS_FINISHED);
    // Stream and container change together, as syncPointVisible and seekCodec each use their own
    // copy.
    stream->mSubSoundIndex = mSubSoundIndex = index;
    if (wf.name[0])
        stream->setName(wf.name);
    stream->mDefaultFrequency = static_cast<float>(wf.frequency);
    stream->mLength = wf.lengthpcm;
    stream->mLengthBytes = wf.lengthbytes;
    stream->mLoopStart = 0;
    stream->mLoopLength = wf.lengthpcm;
    // An entry with no loop end loops to its last sample: a length of 4000 gives an end of 3999.
    // An empty entry is skipped, as its length minus one would wrap.
    if (wf.lengthpcm > 0)
        stream->setLoopPoints(static_cast<unsigned int>(wf.loopstart), AUD_TIMEUNIT_PCM,
            wf.loopend ? static_cast<unsigned int>(wf.loopend) : wf.lengthpcm - 1, AUD_TIMEUNIT_PCM);
    // Defaults and sync points are the entry's own.
    stream->clearSyncPoints();
    if (mCodec && mCodec->mDescription.soundcreate)
        result = mCodec->mDescription.soundcreate(&mCodec->mState, index, stream);
    if (mSystem)
        mSystem->unlockStreamChannels();
    // The seek has to precede the prebuffer, which decodes from wherever the stream stands. Both
    // are skipped if the codec refused the entry.
    if (result == AUD_OK)
        result = stream->setPosition(0);
    if (result == AUD_OK)
        result = stream->prebuffer();
    return result;
}

}  // namespace AUD
