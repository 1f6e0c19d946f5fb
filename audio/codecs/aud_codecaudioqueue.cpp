/*
 * Decodes files through the platform's audio file and render queue services into 16-bit PCM.
 * openInternal gives the service callbacks that read from the codec's File, creates a render queue
 * and links the instance into a global list; startAt positions the queue and readInternal pulls
 * frames from it. resetQueues walks the list to drop and rebuild the queues around an
 * interruption, using the frame position each instance keeps in mSampleTime. One mutex guards the
 * list as well as reads, seeks and resets.
 */
#include "audio/codecs/aud_codecaudioqueue.h"

#include <mutex>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

// The listed instances; the interruption walk and opens and closes on the
// loading threads meet here.
std::mutex s_listLock;
// Head of a list doubly linked through mNext and mPrevious, newest instance first.
CodecAudioQueue* s_first = nullptr;

// The first character lands in the highest byte, so ".mp3" gives 0x2E6D7033. Going through uint8_t
// keeps a negative char from spreading its sign over the other bytes.
uint32_t fourCC(const char* s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Without the platform's decoding libraries every file goes to the next
// codec; the log says why once.
AUD_RESULT serviceMissing()
{
    static std::once_flag once;
    std::call_once(
        once, [] { AUD_OS_Log("AUD Audio Queue Codec: cannot open audio files: %s", pau::AudioFileServiceProblem()); });
    return AUD_ERR_FORMAT;
}

// Gives null when the state yields no codec, which the callbacks turn into AUD_ERR_INVALID_PARAM.
CodecAudioQueue* membersOf(AUD_CODEC_STATE* state, Codec** codec)
{
    *codec = Codec::fromState(state);
    return *codec ? CodecAudioQueue::of(*codec) : nullptr;
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecAudioQueue::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(
            &d, "AUD Audio Queue Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecAudioQueue>());
        d.open = openCallback;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        d.getmemoryused = getMemoryUsedCallback;
        return d;
    }();
    return &description;
}

// Does not take the list lock, because openInternal takes it while linking and a std::mutex must
// not be locked twice by one thread. closeCallback leaves it to closeInternal for the same reason.
AUD_RESULT CodecAudioQueue::openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo)
{
    Codec* codec;
    CodecAudioQueue* queue = membersOf(state, &codec);
    return queue ? queue->openInternal(codec, mode, createinfo) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecAudioQueue::closeCallback(AUD_CODEC_STATE* state)
{
    Codec* codec;
    CodecAudioQueue* queue = membersOf(state, &codec);
    return queue ? queue->closeInternal(codec) : AUD_ERR_INVALID_PARAM;
}

AUD_RESULT CodecAudioQueue::readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec;
    CodecAudioQueue* queue = membersOf(state, &codec);
    if (!queue)
        return AUD_ERR_INVALID_PARAM;
    // An interruption on the application's thread drops and rebuilds the
    // queue this reads from.
    std::lock_guard<std::mutex> lock(s_listLock);
    // The lock is shared by all instances, so reads of different sounds also wait for each other.
    return queue->readInternal(codec, buffer, size, read);
}

AUD_RESULT CodecAudioQueue::setPositionCallback(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int)
{
    Codec* codec;
    CodecAudioQueue* queue = membersOf(state, &codec);
    if (!queue)
        return AUD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(s_listLock);
    return queue->startAt(position);
}

AUD_RESULT CodecAudioQueue::getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker)
{
    Codec* codec;
    CodecAudioQueue* queue = membersOf(state, &codec);
    if (!queue)
        return AUD_ERR_INVALID_PARAM;
    if (tracker && queue->mReported)
        return AUD_OK;
    if (codec->mOwnWaveFormats)
        MemoryTracker::add(tracker, 0, CODEC_MEMORY_BIT, sizeof(AUD_CODEC_WAVEFORMAT));
    // Calls with a tracker count the format block once; a call without one clears the mark for the
    // next round.
    queue->mReported = tracker != nullptr;
    return AUD_OK;
}

// The service names an absolute position for each read, so the callback seeks every time and does
// not depend on where the file was left. Reaching the end of the file is a success with a smaller
// count; other failures go back as their own code.
int32_t CodecAudioQueue::fileReadCallback(
    void* client, int64_t position, uint32_t count, void* buffer, uint32_t* actual)
{
    auto* queue = static_cast<CodecAudioQueue*>(client);
    File* file = codecFile(queue->mCodec);
    // Positions past the library's 32-bit files do not exist.
    if (!buffer || !actual || position < 0 || position > 0x7FFFFFFF || !file)
        return pau::kAudioFileBroken;
    *actual = 0;
    AUD_RESULT result = file->seek(static_cast<int>(position), 0);
    if (result != AUD_OK)
        return static_cast<int32_t>(result);
    unsigned int got = 0;
    result = file->read(buffer, 1, count, &got);
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return static_cast<int32_t>(result);
    *actual = got;
    return 0;
}

// An unknown or failing size is reported as 0.
int64_t CodecAudioQueue::fileGetSizeCallback(void* client)
{
    auto* queue = static_cast<CodecAudioQueue*>(client);
    File* file = codecFile(queue->mCodec);
    unsigned int size = 0;
    if (!file || file->getSize(&size) != AUD_OK || size == File::LENGTH_UNKNOWN)
        return 0;
    return size;
}

AUD_RESULT CodecAudioQueue::createQueue()
{
    return pau::AudioRenderQueueNew(mAudioFile, &mQueue) == 0 ? AUD_OK : AUD_ERR_INTERNAL;
}

AUD_RESULT CodecAudioQueue::openInternal(Codec* codec, unsigned int mode, void* createinfo)
{
    // Must be set before the file is opened below, since the callbacks find the File through it.
    mCodec = codec;
    const auto* info = static_cast<const AUD_SOUND_CREATEINFO*>(createinfo);
    // Without creation info the policy is 0, and startAt then leaves the queue's default in place.
    mPolicy = info ? info->audioqueuepolicy : 0;
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    pau::AudioFileCallbacks callbacks;
    callbacks.client = this;
    callbacks.read = fileReadCallback;
    callbacks.getSize = fileGetSizeCallback;
    const int32_t status = pau::AudioFileOpenWithCallbacks(callbacks, &mAudioFile);
    if (status == pau::kAudioFileServiceMissing)
        return serviceMissing();
    if (status != 0)
        return AUD_ERR_FORMAT;
    if (pau::AudioFileGetDescription(mAudioFile, &mSource) != 0 || mSource.channels == 0)
        return AUD_ERR_INTERNAL;
    // Rendering keeps nothing compressed: MPEG audio asked for as a
    // compressed sample is left to the MPEG codec, whose units decode it.
    const uint32_t id = mSource.formatId;
    if ((mode & 0x200) && (id == fourCC(".mp1") || id == fourCC(".mp2") || id == fourCC(".mp3")))
        return AUD_ERR_FORMAT;
    mTotalFrames = mSource.totalFrames;
    // A frame is one 16-bit sample per channel, 12 bytes for six channels. The output size is
    // rounded down to whole frames so that a full read never splits one.
    mBytesPerFrame = mSource.channels * 2;
    mOutputBytes = OUTPUT_BYTES - OUTPUT_BYTES % mBytesPerFrame;
    result = createQueue();
    if (result != AUD_OK)
        return result;
    auto* wf = static_cast<AUD_CODEC_WAVEFORMAT*>(AUD_Calloc(sizeof(AUD_CODEC_WAVEFORMAT)));
    if (!wf)
        return AUD_ERR_MEMORY;
    // Format 2 is 16-bit PCM, matching the int16_t samples the queue renders.
    wf->format = 2;
    wf->channels = static_cast<int>(mSource.channels);
    wf->frequency = static_cast<int>(mSource.sampleRate);
    wf->lengthbytes = static_cast<unsigned int>(mSource.dataBytes);
    // Totals beyond 32 bits are held at the largest value instead of wrapping to a short length.
    wf->lengthpcm = mTotalFrames > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(mTotalFrames);
    wf->blockalign = static_cast<int>(mOutputBytes);
    codec->mOwnWaveFormats = wf;
    codec->mState.waveformat = wf;
    // Linking comes last, when nothing more can fail, so resetQueues never meets an instance whose
    // open was given up.
    std::lock_guard<std::mutex> lock(s_listLock);
    mNext = s_first;
    mPrevious = nullptr;
    if (s_first)
        s_first->mPrevious = this;
    s_first = this;
    mListed = true;
    return AUD_OK;
}

AUD_RESULT CodecAudioQueue::closeInternal(Codec* codec)
{
    {
        // Unlinking comes before the disposal below, so that a reset on another thread cannot
        // restart a queue that is being torn down. The lock is needed only for this step.
        std::lock_guard<std::mutex> lock(s_listLock);
        if (mListed) {
            if (mPrevious)
                mPrevious->mNext = mNext;
            else
                s_first = mNext;
            if (mNext)
                mNext->mPrevious = mPrevious;
            mListed = false;
        }
    }
    // The queue was made from the audio file and therefore goes first.
    pau::AudioRenderQueueDispose(mQueue);
    mQueue = nullptr;
    pau::AudioFileClose(mAudioFile);
    mAudioFile = nullptr;
    if (codec->mOwnWaveFormats)
        AUD_Free(codec->mOwnWaveFormats);
    codec->mOwnWaveFormats = nullptr;
    codec->mState.waveformat = nullptr;
    return AUD_OK;
}

// The caller holds the list lock. A queue dropped by a suspend or after a stall is created again
// first, so this serves seeks, resumes and stall recovery alike.
AUD_RESULT CodecAudioQueue::startAt(uint64_t frame)
{
    if (!mQueue) {
        const AUD_RESULT result = createQueue();
        if (result != AUD_OK)
            return result;
    }
    // The policy the caller asked for: software decoding always exists here,
    // hardware decoding never.
    if (mPolicy != 0) {
        // Applied at every start, because a newly created queue does not carry the earlier
        // setting. Policy 2 asks for hardware, any other nonzero value for software.
        const int32_t status = pau::AudioRenderQueueSetCodecPolicy(
            mQueue, mPolicy == 2 ? pau::kCodecPolicyHardwareOnly : pau::kCodecPolicySoftwareOnly);
        if (status == pau::kAudioQueueInvalidCodecAccess)
            return mPolicy == 2 ? AUD_ERR_NEEDSHARDWARE : AUD_ERR_INTERNAL;
        if (status != 0)
            return AUD_ERR_INTERNAL;
    }
    if (pau::AudioRenderQueueStartAt(mQueue, frame) != 0)
        return AUD_ERR_INTERNAL;
    // Updated only once the start has succeeded. Clearing mFinished lets a sound that played to
    // its end be read again after a seek.
    mSampleTime = frame;
    mFinished = false;
    return AUD_OK;
}

AUD_RESULT CodecAudioQueue::readInternal(Codec*, void* buffer, unsigned int size, unsigned int* read)
{
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    if (!buffer)
        return AUD_ERR_INVALID_PARAM;
    // A suspended instance has no queue and also reports the end, but mFinished stays false, so
    // reading can continue after the resume.
    if (mFinished || !mQueue)
        return AUD_ERR_FILE_EOF;
    // Requests are cut to whole frames and to one output block: 1002 bytes of stereo become 1002 /
    // 4 = 250 frames. A larger request therefore comes back short without being at the end.
    const unsigned int frames = (size < mOutputBytes ? size : mOutputBytes) / mBytesPerFrame;
    uint32_t rendered = 0;
    if (pau::AudioRenderQueueRender(mQueue, static_cast<int16_t*>(buffer), frames, &rendered) != 0)
        return AUD_ERR_INTERNAL;
    if (rendered == 0 && !pau::AudioRenderQueueInputExhausted(mQueue)) {
        // The queue stalled with input left: build it again where it stopped
        // and render once more, so that a reader never takes an empty read
        // for the end.
        pau::AudioRenderQueueDispose(mQueue);
        // The null pointer makes startAt create a new queue instead of restarting the stalled one.
        mQueue = nullptr;
        const AUD_RESULT result = startAt(mSampleTime);
        if (result != AUD_OK)
            return result;
        if (pau::AudioRenderQueueRender(mQueue, static_cast<int16_t*>(buffer), frames, &rendered) != 0)
            return AUD_ERR_INTERNAL;
    }
    // Advances by the frames really delivered, since this is where a rebuilt queue resumes.
    mSampleTime += rendered;
    // An exhausted input ends the sound even when the length was estimated too long.
    if (rendered == 0 || (mTotalFrames && mSampleTime >= mTotalFrames))
        mFinished = true;
    *read = rendered * mBytesPerFrame;
    // The last frames are returned with AUD_OK even though mFinished is already set; the following
    // call reports the end.
    return rendered ? AUD_OK : AUD_ERR_FILE_EOF;
}

// Suspend alone drops the queues, resume alone starts them at their kept positions, and both
// together rebuild them in one pass. Finished instances are passed over, as they have nothing left
// to play. The first start that fails ends the walk, and its code is returned.
AUD_RESULT CodecAudioQueue::resetQueues(bool suspend, bool resume)
{
    std::lock_guard<std::mutex> lock(s_listLock);
    for (CodecAudioQueue* queue = s_first; queue; queue = queue->mNext) {
        if (queue->mFinished)
            continue;
        if (suspend) {
            pau::AudioRenderQueueDispose(queue->mQueue);
            queue->mQueue = nullptr;
        }
        if (resume) {
            const AUD_RESULT result = queue->startAt(queue->mSampleTime);
            if (result != AUD_OK)
                return result;
        }
    }
    return AUD_OK;
}

int CodecAudioQueue::openCount()
{
    std::lock_guard<std::mutex> lock(s_listLock);
    int n = 0;
    for (CodecAudioQueue* queue = s_first; queue; queue = queue->mNext)
        ++n;
    return n;
}

// Counts only instances that hold a queue, so between a suspend and its resume the result can be
// lower than openCount.
int CodecAudioQueue::queueCount()
{
    std::lock_guard<std::mutex> lock(s_listLock);
    int n = 0;
    for (CodecAudioQueue* queue = s_first; queue; queue = queue->mNext)
        n += queue->mQueue ? 1 : 0;
    return n;
}

}  // namespace AUD
