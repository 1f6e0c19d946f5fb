/*
 * Resamples PCM data from memory into the unit's output buffer, a block at a time. execute applies
 * a waiting seek, finds the sentence entry and cuts the block to the play times. play then repeats
 * three steps: framesToEvent counts the frames to the next boundary, the kernel renders them, and
 * nextEntry or loopOrEnd carries the position across. Positions and speeds are 32.32 fixed point,
 * with whole frames in the upper bits. Loop settings, speed and seeks reach the mix through
 * atomics. alloc must come before setFrequency, which needs the output rate stored there.
 */
#include "audio/dsp/aud_dspwavetable.h"

#include "audio/dsp/aud_dsp_kernels.h"
#include "audio/dsp/aud_dspsoundcard.h"
#include "audio/dsp/aud_dspsystem.h"
#include "audio/platform/aud_os_misc.h"

#include <algorithm>
#include <cstring>

namespace AUD {

namespace {

const unsigned int LOOP_BITS = DSPVoiceLoop::MODE_LOOP_NORMAL | DSPVoiceLoop::MODE_LOOP_BIDI;

}  // namespace

// Without a voice the default state stands: no loop. Otherwise the points go from whole frames to
// 32.32, so they compare directly with play positions. A count of 0 means no jumps are left; a
// negative one loops without end, because loopOrEnd lowers positive counts only.
DSPWaveTable::LoopState DSPWaveTable::loopStateOf(const DSPVoiceLoop* voice)
{
    LoopState s;
    if (!voice)
        return s;
    s.mode = voice->mMode.load(std::memory_order_relaxed);
    s.count = voice->mLoopCount.load(std::memory_order_relaxed);
    s.start = static_cast<int64_t>(voice->mLoopStart.load(std::memory_order_relaxed)) << 32;
    s.length = static_cast<int64_t>(voice->mLoopLength.load(std::memory_order_relaxed)) << 32;
    // An empty loop would turn round on the spot for ever.
    s.loops = (s.mode & LOOP_BITS) && s.count != 0 && s.length > 0;
    return s;
}

namespace {

uint64_t nowMicroseconds()
{
    uint64_t us = 0;
    AUD_OS_Time_GetUs(&us);
    return us;
}

}  // namespace

// The reference travels in mDSPSoundCard, where alloc picks it up as the tick source. Without one,
// width and format keep the description's defaults and alloc falls back to the system's sound
// card.
void DSPWaveTable::describe(AUD_DSP_DESCRIPTION_EX* description, DSPI* reference)
{
    *description = AUD_DSP_DESCRIPTION_EX {};
    std::strcpy(description->name, "AUD WaveTable Unit");
    description->version = 0x00010100;
    if (reference) {
        description->channels = reference->getDescription().channels;
        description->mFormat = reference->getDescription().mFormat;
    }
    description->mCategory = AUD_DSP_CATEGORY_WAVETABLE;
    description->mDSPSoundCard = reference;
    description->reset = resetCallback;
    description->setposition = setPositionCallback;
    description->setparameter = setParameterCallback;
    description->getparameter = getParameterCallback;
}

AUD_RESULT DSPWaveTable::alloc(const AUD_DSP_DESCRIPTION_EX* description)
{
    const AUD_RESULT result = DSPI::alloc(description);
    if (result != AUD_OK)
        return result;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    mFrequency.store(0.0f, std::memory_order_relaxed);
    mReverse.store(0, std::memory_order_relaxed);
    // The pointer field carries the output rate as a plain integer; setFrequency casts it back and
    // it must not be dereferenced.
    mUserData = reinterpret_cast<void*>(static_cast<intptr_t>(mSystem->getOutputRate()));
    mPendingPosition.store(-1, std::memory_order_relaxed);
    // The largest tick stands for "not ended": getFinished asks whether the end tick is below the
    // source's last tick, which cannot hold for this value.
    mEndTick.store(0xFFFFFFFFu, std::memory_order_relaxed);
    mLastTick = 0xFFFFFFFFu;
    mTickSource = mDescription.mDSPSoundCard ? mDescription.mDSPSoundCard : mSystem->getSoundCard();
    return AUD_OK;
}

AUD_RESULT DSPWaveTable::setFrequency(float frequency)
{
    const DSPVoiceLoop* voice = mVoice.load(std::memory_order_acquire);
    if (frequency < 0.0f) {
        mReverse.store(1, std::memory_order_relaxed);
        // A ping-pong on its way back has mReverse set by loopOrEnd, so clearing it here on a mere
        // pitch change would turn the sound round in mid-loop.
        frequency = -frequency;
    } else if (!voice || !(voice->mMode.load(std::memory_order_relaxed) & DSPVoiceLoop::MODE_LOOP_BIDI))
        mReverse.store(0, std::memory_order_relaxed);
    mFrequency.store(frequency, std::memory_order_relaxed);
    const int rate = static_cast<int>(reinterpret_cast<intptr_t>(mUserData));
    // Source frames advanced per output frame, in 32.32: 24000 Hz at an output rate of 48000 gives
    // 0.5, stored as 2147483648. The speed carries no sign; the direction stays in mReverse and
    // play negates the step.
    const float speed = rate > 0 ? frequency / static_cast<float>(rate) * 4294967296.0f : 0.0f;
    mSpeed.store(static_cast<int64_t>(speed), std::memory_order_relaxed);
    return AUD_OK;
}

// Leaves the end tick and the finished flag alone; setFinished(false, ...) clears those.
void DSPWaveTable::resetPlayState()
{
    mPosition.store(0, std::memory_order_relaxed);
    mPendingPosition.store(-1, std::memory_order_relaxed);
    mReverse.store(0, std::memory_order_relaxed);
    mTimes.mStartTime.store(0, std::memory_order_relaxed);
    mTimes.mStopTime.store(0, std::memory_order_relaxed);
    mTimes.mPauseTime.store(0, std::memory_order_relaxed);
}

AUD_RESULT DSPWaveTable::setFinished(bool finished, bool protect)
{
    if (!finished) {
        mEndTick.store(0xFFFFFFFFu, std::memory_order_relaxed);
        clearFlag(DSP_FLAG_FINISHED);
        return AUD_OK;
    }
    if (protect && mSystem) {
        mSystem->lockDSPGraph();
        mEndTick.store(0, std::memory_order_relaxed);
        mSystem->unlockDSPGraph();
    }
    if (mTickSource)
        mEndTick.store(mTickSource->mLastTick.load() + 1, std::memory_order_relaxed);
    // Readers skip a finished unit; without the flag it would go on sounding.
    setFlag(DSP_FLAG_FINISHED);
    return AUD_OK;
}

// The flag answers at once, but execute clears it at the start of its next call; the end tick goes
// on answering after that. A unit without a tick source counts as finished.
AUD_RESULT DSPWaveTable::getFinished(bool* finished) const
{
    if (!finished)
        return AUD_ERR_INVALID_PARAM;
    *finished = !mTickSource || mEndTick.load(std::memory_order_relaxed) < mTickSource->mLastTick.load() ||
        hasFlag(DSP_FLAG_FINISHED);
    return AUD_OK;
}

// Picks the entry at the voice's sentence index, or entry 0 without a voice. The offset adds up
// the table lengths of the earlier entries whose sub-sounds exist: lengths 1000 and 500 put entry
// 2 at frame 1500. It can succeed with null data, so callers check entry.data themselves.
bool DSPWaveTable::findEntry(const DSPSound* sound, const DSPVoiceLoop* voice, Entry& entry) const
{
    if (!sound)
        return false;
    entry = Entry {};
    entry.count = sound->sentenceCount();
    if (entry.count > 0) {
        const DSPSentenceEntry* entries = sound->sentenceEntries();
        const int index = voice ? voice->mSentenceIndex.load(std::memory_order_relaxed) : 0;
        if (!entries || index < 0 || index >= entry.count)
            return false;
        for (int i = 0; i < index; ++i)
            if (sound->subSound(entries[i].subsound))
                entry.offset += entries[i].length;
        entry.sound = sound->subSound(entries[index].subsound);
        if (!entry.sound)
            return false;
        entry.index = index;
        // Never past the sub-sound's own data.
        entry.length = std::min(entries[index].length, entry.sound->pcmLength());
    } else {
        entry.sound = sound;
        entry.length = sound->pcmLength();
    }
    entry.data = entry.sound->pcmData();
    return true;
}

// Returns how many output frames can be rendered before the position meets a boundary, capped at
// what the block still needs, and says which kind of boundary it is. local counts from the start
// of the entry.
unsigned int DSPWaveTable::framesToEvent(const DSPSound* sound, const Entry& entry, const LoopState& loop,
    const Run& run, int64_t local, unsigned int remaining, Event* event) const
{
    *event = EVENT_NONE;
    // Keeps a speed of zero away from the division below. Steps up to 256 / 2^32 of a frame are
    // treated alike: the rest of the block has no boundary in it.
    if (run.speed <= 256)
        return remaining;
    const int64_t end = static_cast<int64_t>(entry.length) << 32;
    int64_t distance = 0;
    Event reached = EVENT_END;
    if (!run.reverse) {
        const int64_t limit = loop.loops ? loop.start + loop.length : static_cast<int64_t>(sound->pcmLength()) << 32;
        distance = std::max<int64_t>(limit - local, 0);
        // The entry's data may stop before the loop end or the sound's length; then the entry's
        // end is the nearer boundary.
        if (local + distance > end) {
            distance = std::max<int64_t>(end - local, 0);
            reached = entry.count > 0 ? EVENT_SENTENCE : EVENT_END;
        }
    } else if (loop.loops && local >= loop.start && (loop.mode & DSPVoiceLoop::MODE_LOOP_BIDI)) {
        // A ping-pong turns on the loop start's frame, as it turns on the loop end's.
        distance = ((local >> 32) - (loop.start >> 32)) << 32;
    } else if (loop.loops && local >= loop.start) {
        // Otherwise backwards the boundary is passed, not met: the frame at
        // the loop start (or at 0) still plays before the wrap.
        distance = local - loop.start + 1;
    } else {
        distance = std::max<int64_t>(local + 1, 0);
        if (entry.count > 0 && entry.index > 0)
            reached = EVENT_SENTENCE;
    }
    const uint64_t speed = static_cast<uint64_t>(run.speed);
    // Rounds up, so the last frame rendered still starts before the boundary. At speed 1.5 with
    // 1000 frames to go this gives 667: the last one starts at 999 and the position lands on
    // 1000.5.
    const uint64_t frames = (static_cast<uint64_t>(distance) + speed - 1) / speed;
    // A boundary met exactly at the block's end is still reported, so it is handled now and not
    // left to the next block.
    if (frames > remaining)
        return remaining;
    *event = reached;
    return static_cast<unsigned int>(frames);
}

// The new index goes into the voice, where findEntry reads it back. Without a voice there is
// nowhere to keep it, so the unit ends with the entry it is on. Backwards, index - 1 stays in
// range because framesToEvent reports a sentence boundary only above entry 0.
bool DSPWaveTable::nextEntry(
    const DSPSound* sound, Entry& entry, DSPVoiceLoop* voice, const Run& run, int64_t& position)
{
    if (!voice) {
        position = (entry.offset + entry.length) << 32;
        return false;
    }
    if (run.reverse)
        voice->mSentenceIndex.store(entry.index - 1, std::memory_order_relaxed);
    else if (entry.index + 1 < entry.count)
        voice->mSentenceIndex.store(entry.index + 1, std::memory_order_relaxed);
    else if ((sound->pcmMode() & LOOP_BITS) && voice->mLoopCount.load(std::memory_order_relaxed) != 0) {
        voice->mSentenceIndex.store(0, std::memory_order_relaxed);
        // Stepping back by the loop length instead of going to 0 keeps the fraction: 1500.5 with a
        // loop of 1500 becomes 0.5.
        position -= static_cast<int64_t>(voice->mLoopLength.load(std::memory_order_relaxed)) << 32;
    } else {
        position = (entry.offset + entry.length) << 32;
        return false;
    }
    // Saved first because findEntry overwrites the entry even when it fails.
    const int64_t offset = entry.offset;
    if (!findEntry(sound, voice, entry) || !entry.data) {
        position = offset << 32;
        return false;
    }
    const int64_t local = position - (entry.offset << 32);
    // Normally the position carries over with its fraction. If it falls outside the new entry it
    // goes to the first frame, or, backwards, to the smallest step below the end, which is still
    // inside the last frame.
    if (local < 0 || local >= (static_cast<int64_t>(entry.length) << 32))
        position = run.reverse ? ((entry.offset + entry.length) << 32) - 1 : entry.offset << 32;
    return true;
}

bool DSPWaveTable::loopOrEnd(
    const Entry& entry, const LoopState& loop, DSPVoiceLoop* voice, Run& run, int64_t& position)
{
    const bool reverse = run.reverse;
    if (loop.loops && (loop.mode & DSPVoiceLoop::MODE_LOOP_BIDI)) {
        if (position < 0)
            position = 0;
        run.reverse = !reverse;
        // Stored as well as kept in run, so that the next block and isReverse see the new
        // direction.
        mReverse.store(run.reverse ? 1 : 0, std::memory_order_relaxed);
        return true;
    }
    if (loop.loops && (loop.mode & DSPVoiceLoop::MODE_LOOP_NORMAL)) {
        // The wrap keeps the overshoot. With a loop at 100 of length 50, 150.5 goes to 100.5
        // forwards and 99.5 goes to 149.5 backwards. Both while loops end because loop.loops
        // guarantees a length above zero.
        if (reverse) {
            while (position < loop.start)
                position += loop.length;
        } else {
            position = position < loop.length ? 0 : position - loop.length;
            while (position >= loop.start + loop.length)
                position -= loop.length;
        }
        // A count of 2 jumps back twice, so the loop sounds three times; at 0 loopStateOf reports
        // no loop and play runs on to the end. The voice cannot be null here, since loop.loops is
        // set only from one.
        int count = loop.count;
        // The voice's thread may set a new count meanwhile; that one wins.
        if (count > 0)
            voice->mLoopCount.compare_exchange_strong(count, count - 1, std::memory_order_relaxed);
        return true;
    }
    position = reverse ? 0 : (entry.offset + entry.length) << 32;
    return false;
}

// Silences the frames from the end point to the end of the range and leaves those already
// rendered. Samples are interleaved, hence the factor of channels.
void DSPWaveTable::finish(float* out, int channels, unsigned int from, unsigned int to, unsigned int tick)
{
    if (to > from)
        std::memset(
            out + static_cast<size_t>(from) * channels, 0, static_cast<size_t>(to - from) * channels * sizeof(float));
    mEndTick.store(tick, std::memory_order_relaxed);
    setFlag(DSP_FLAG_FINISHED);
}

void DSPWaveTable::play(const DSPSound* sound, Entry& entry, float* out, int channels, unsigned int from,
    unsigned int to, unsigned int tick)
{
    // One view of the owner's settings per block: the frames counted to a
    // boundary must be the frames the kernel then reads.
    DSPVoiceLoop* voice = mVoice.load(std::memory_order_acquire);
    Run run;
    run.speed = mSpeed.load(std::memory_order_relaxed);
    run.reverse = isReverse();
    const DSPResampleKernel kernel = dspResampleKernel(mSystem->getResampleMethod(), run.speed);
    const int format = sound->pcmFormat();
    unsigned int produced = from;
    int idle = 0;
    while (produced < to) {
        // Read again for every run because loopOrEnd may just have lowered the count.
        const LoopState loop = loopStateOf(voice);
        // Never read outside the entry, whatever position or entry the owner set.
        const int64_t end = static_cast<int64_t>(entry.length) << 32;
        int64_t local =
            std::min(std::max<int64_t>(mPosition.load(std::memory_order_relaxed) - (entry.offset << 32), 0), end);
        Event event = EVENT_NONE;
        const unsigned int frames = framesToEvent(sound, entry, loop, run, local, to - produced, &event);
        kernel(out + static_cast<size_t>(produced) * channels, static_cast<int>(frames), entry.data, format, &local,
            run.reverse ? -run.speed : run.speed, channels);
        produced += frames;
        // Back from entry-relative to whole-sound position, the form that mPosition and both
        // boundary handlers use.
        int64_t position = local + (entry.offset << 32);
        bool going = true;
        if (event == EVENT_SENTENCE)
            going = nextEntry(sound, entry, voice, run, position);
        else if (event == EVENT_END)
            going = loopOrEnd(entry, loop, voice, run, position);
        // A stream's refill overwrites only what this position has passed.
        mPosition.store(position, std::memory_order_release);
        // Turns that move nothing (empty entries, loops set behind the
        // position) must not keep the mixer here.
        idle = frames == 0 && event != EVENT_NONE ? idle + 1 : 0;
        // The allowance lets a sentence step over all its entries even if they are empty. Without
        // a sentence, the fifth turn in a row that renders nothing ends the unit.
        if (!going || idle > entry.count + 4) {
            finish(out, channels, produced, to, tick);
            return;
        }
    }
}

AUD_RESULT DSPWaveTable::execute(float** outBuffer, int* outChannels, unsigned int* length, int, int, unsigned int tick)
{
    clearFlag(DSP_FLAG_FINISHED | DSP_FLAG_SILENT);
    const DSPSound* sound = mSound.load(std::memory_order_acquire);
    const int channels = sound ? sound->pcmChannels() : 0;
    *outBuffer = mOutputBuffer;
    *outChannels = channels;
    // The block for this tick is already in the buffer, so it is handed back without moving the
    // position again.
    if (tick == mLastTick)
        return AUD_OK;
    if (!mSystem || !mOutputBuffer) {
        setFlag(DSP_FLAG_SILENT);
        return AUD_ERR_INTERNAL;
    }
    const bool profiling = mSystem->isProfiling();
    const uint64_t stamp = profiling ? nowMicroseconds() : 0;
    // The position lands before the seek stops being pending, so a reader
    // never sees the old one; a seek posted meanwhile waits for the next block.
    int pending = mPendingPosition.load(std::memory_order_acquire);
    if (pending >= 0) {
        mPosition.store(static_cast<int64_t>(pending) << 32, std::memory_order_release);
        mPendingPosition.compare_exchange_strong(pending, -1, std::memory_order_acq_rel);
    }
    Entry entry;
    if (!findEntry(sound, mVoice.load(std::memory_order_acquire), entry) || channels <= 0) {
        setFlag(DSP_FLAG_SILENT);
        return AUD_ERR_INVALID_PARAM;
    }
    // The output buffer is one block long at the system's full width; more channels, or more
    // frames than the cap below allows, would write past it.
    if (channels > mSystem->getOutputWidth()) {
        setFlag(DSP_FLAG_SILENT);
        return AUD_ERR_TOOMANYCHANNELS;
    }
    *length = std::min<unsigned int>(*length, static_cast<unsigned int>(mSystem->getDSPBlockLength()));
    float* out = mOutputBuffer;
    if (!entry.data)
        finish(out, channels, 0, *length, tick);
    else {
        // Only the frames from cut.first on, cut.count of them, are rendered. With a count of 0
        // play does nothing, so the position holds still until the start time or through a pause.
        const DSPTimeCut cut = dspCutForPlayTimes(mTimes, out, channels, *length, mSystem->getMixedSamples());
        if (cut.stopped) {
            mEndTick.store(tick, std::memory_order_relaxed);
            setFlag(DSP_FLAG_FINISHED);
        }
        if (cut.paused)
            clearFlag(DSP_FLAG_ACTIVE);
        play(sound, entry, out, channels, cut.first, cut.first + cut.count, tick);
    }
    if (profiling) {
        mCpuLast.store(static_cast<uint16_t>(nowMicroseconds() - stamp), std::memory_order_relaxed);
        updatePeakLevels(out, *length, channels);
    }
    return AUD_OK;
}

// Drops a seek still waiting; the position already playing stays.
AUD_RESULT DSPWaveTable::resetCallback(AUD_DSP_STATE* state)
{
    DSPWaveTable* unit = static_cast<DSPWaveTable*>(state->instance);
    unit->mPendingPosition.store(-1, std::memory_order_release);
    return AUD_OK;
}

// Posts the seek for the next execute; a later call replaces one still waiting. The cap at
// 0x7FFFFFFF keeps the value from turning negative, which would mean no seek. The voice's sentence
// index is not changed, and play clamps a position outside the current entry to its edges.
AUD_RESULT DSPWaveTable::setPositionCallback(AUD_DSP_STATE* state, unsigned int position)
{
    DSPWaveTable* unit = static_cast<DSPWaveTable*>(state->instance);
    const DSPSound* sound = unit->mSound.load(std::memory_order_acquire);
    if (!sound)
        return AUD_ERR_INVALID_PARAM;
    const unsigned int target = std::min(position, sound->pcmLength());
    unit->mPendingPosition.store(
        static_cast<int>(std::min<unsigned int>(target, 0x7FFFFFFFu)), std::memory_order_release);
    return AUD_OK;
}

// The unit has no parameters, so this and the getter refuse every index.
AUD_RESULT DSPWaveTable::setParameterCallback(AUD_DSP_STATE*, int, float)
{
    return AUD_ERR_INVALID_PARAM;
}

AUD_RESULT DSPWaveTable::getParameterCallback(AUD_DSP_STATE*, int, float*, char*)
{
    return AUD_ERR_INVALID_PARAM;
}

}  // namespace AUD
