/*
 * Holds what units have in common: a copied description, its optional callbacks, playback defaults
 * and the tie to a system. alloc() installs the description, and queries about parameters, info
 * and type are answered from that copy. Calls backed by a callback test for it first and pass
 * getState(), through which the callback can find its unit. execute() and read() just return
 * errors here and rely on derived classes for real work. release() unlinks the unit from its
 * system before teardown, which happens at once or through the request queue.
 */
#include "audio/dsp/aud_dspi.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspsystem.h"

#include <algorithm>
#include <cstring>

namespace AUD {

namespace {

const int kParameterTextLimit = 16;

// Copies at most limit - 1 characters and always terminates.
void copyText(char* dst, const char* src, int limit)
{
    // A null target or a limit below 1 writes nothing, while a null source gives an empty string.
    if (!dst || limit <= 0)
        return;
    const char* text = src ? src : "";
    const size_t n = strnlen(text, static_cast<size_t>(limit - 1));
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// lo must not exceed hi. A NaN comes out as lo, because std::max keeps its first argument when the
// comparison is false.
template <class T> T clampTo(T value, T lo, T hi)
{
    return std::min(hi, std::max(lo, value));
}

}  // namespace

DSPI::DSPI()
{
    // Lets code that holds the list node get back to the unit.
    mSystemNode.owner = this;
    mState.speakermask = 0xFFFF;
}

DSPI::~DSPI()
{
    // A unit freed without release must not stay in the system's list.
    if (mSystemKey >= 0 && mSystem)
        mSystem->unlinkUnit(this);
}

// Ends the object's life: it must sit in memory from AUD_Alloc, and nothing may touch it once this
// returns.
void DSPI::releasePlugin()
{
    this->~DSPI();
    AUD_Free(this);
}

AUD_DSP_STATE* DSPI::getState()
{
    // Set again on each call, so every callback starts with a state that points to this unit.
    mState.instance = this;
    return &mState;
}

AUD_RESULT DSPI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    unsigned int bytes = static_cast<unsigned int>(std::max<int>(mDescription.mSize, 0));
    // Four bytes per sample plus 16: a width of 2 and a block of 1024 add 8208 bytes.
    if (mOwnBuffer && mSystem)
        bytes += static_cast<unsigned int>(mSystem->getOutputWidth() * mSystem->getDSPBlockLength()) * 4 + 16;
    MemoryTracker::add(tracker, 0, DSP_MEMORY_UNITS, bytes);
    if (mDescription.getmemoryused)
        return mDescription.getmemoryused(getState(), tracker);
    return AUD_OK;
}

AUD_RESULT DSPI::execute(float**, int*, unsigned int*, int, int, unsigned int)
{
    return AUD_ERR_INTERNAL;
}

AUD_RESULT DSPI::read(void*, unsigned int*, int, int, unsigned int)
{
    return AUD_ERR_UNSUPPORTED;
}

// The checks come before any change, so a rejected description leaves the unit as it was. A
// channel count of 0 is accepted for filters, refused for categories 1 to 5 and required for the
// input resampler.
AUD_RESULT DSPI::alloc(const AUD_DSP_DESCRIPTION_EX* description)
{
    if (!description || description->channels < 0)
        return AUD_ERR_INVALID_PARAM;
    const int channels = description->channels;
    switch (description->mCategory) {
    case AUD_DSP_CATEGORY_FILTER:
        if (mSystem && channels > mSystem->getMaxInputChannels())
            return AUD_ERR_TOOMANYCHANNELS;
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        if (channels == 0)
            return AUD_ERR_INVALID_PARAM;
        break;
    case AUD_DSP_CATEGORY_SOUNDCARD:
    case AUD_DSP_CATEGORY_WAVETABLE: break;
    case AUD_DSP_CATEGORY_INPUT_RESAMPLER:
        if (channels != 0)
            return AUD_ERR_INVALID_PARAM;
        break;
    default: return AUD_ERR_INVALID_PARAM;
    }
    mDescription = *description;
    mLastTick = 0;
    clearFlag(DSP_FLAG_ACTIVE | DSP_FLAG_INSERTED);
    mState.speakermask = 0xFFFF;
    mPeakChannels.store(0, std::memory_order_relaxed);
    return AUD_OK;
}

// Works depth first: inputs are positioned before this unit. Their results are dropped and only
// this unit's own is returned. An input reachable by two paths is positioned once per path.
AUD_RESULT DSPI::setPosition(unsigned int position, bool recurse)
{
    if (recurse && mSystem) {
        int count = 0;
        getNumInputs(&count, true);
        for (int i = 0; i < count; ++i) {
            DSPI* input = nullptr;
            if (getInput(i, &input, nullptr, false) == AUD_OK)
                input->setPosition(position, recurse);
        }
    }
    // Unlike reset(), a missing callback is not an error here, so units without a position can sit
    // anywhere in a recursive seek.
    if (!mDescription.setposition)
        return AUD_OK;
    return mDescription.setposition(getState(), position);
}

AUD_RESULT DSPI::release(bool freeMemory)
{
    if (mSystem) {
        // A unit that cannot be stopped stays linked and is not released.
        const AUD_RESULT stopped = mSystem->stopDSP(this);
        if (stopped != AUD_OK)
            return stopped;
        mSystem->unlinkUnit(this);
        // With freeMemory the teardown is handed to the request queue, and the caller must treat
        // the unit as gone. Otherwise the unit's connection requests are flushed first and the
        // teardown runs here.
        if (freeMemory)
            return mSystem->queueRequest(DSP_REQUEST_RELEASE, this, nullptr, nullptr, 0);
        mSystem->flushDSPConnectionRequests(true, this);
    }
    return releaseInternal(freeMemory, true);
}

// A unit without a system yields null together with AUD_OK, so callers must test the pointer as
// well.
AUD_RESULT DSPI::getSystemObject(DSPSystem** system)
{
    if (!system)
        return AUD_ERR_INVALID_PARAM;
    *system = mSystem;
    return AUD_OK;
}

AUD_RESULT DSPI::addInput(DSPI* unit, DSPConnectionI** connection)
{
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    return addInputQueued(unit, true, nullptr, connection);
}

AUD_RESULT DSPI::remove()
{
    return removeInternal(true);
}

AUD_RESULT DSPI::reset()
{
    if (!mDescription.reset)
        return AUD_ERR_UNSUPPORTED;
    return mDescription.reset(getState());
}

// Values outside the range are clamped, not refused: with a range of 0 to 1, 1.5 reaches the
// callback as 1. An index outside the table is refused.
AUD_RESULT DSPI::setParameter(int index, float value)
{
    if (!mDescription.setparameter)
        return AUD_ERR_UNSUPPORTED;
    if (index < 0 || index >= mDescription.numparameters || !mDescription.paramdesc)
        return AUD_ERR_INVALID_PARAM;
    const AUD_DSP_PARAMETERDESC& desc = mDescription.paramdesc[index];
    if (value < desc.min)
        value = desc.min;
    if (value > desc.max)
        value = desc.max;
    return mDescription.setparameter(getState(), index, value);
}

AUD_RESULT DSPI::getParameter(int index, float* value, char* text, int textLength)
{
    if (!mDescription.getparameter)
        return AUD_ERR_UNSUPPORTED;
    if (index < 0 || index >= mDescription.numparameters)
        return AUD_ERR_INVALID_PARAM;
    float v = 0.0f;
    // The callback writes its text here because it is not told how long the caller's buffer is. If
    // it fails, the caller's outputs stay untouched.
    char buffer[32] = {};
    const AUD_RESULT result = mDescription.getparameter(getState(), index, &v, buffer);
    if (result != AUD_OK)
        return result;
    if (value)
        *value = v;
    buffer[sizeof(buffer) - 1] = '\0';
    // Allows up to 16 characters plus the terminator, or less if the caller has less room: a
    // textLength of 8 leaves 7 characters.
    copyText(text, buffer, std::min(textLength, kParameterTextLimit + 1));
    return AUD_OK;
}

AUD_RESULT DSPI::getNumParameters(int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = mDescription.numparameters;
    return AUD_OK;
}

AUD_RESULT DSPI::getParameterInfo(
    int index, char* name, char* label, char* description, int descriptionLength, float* min, float* max)
{
    if (index < 0 || index >= mDescription.numparameters || !mDescription.paramdesc)
        return AUD_ERR_INVALID_PARAM;
    const AUD_DSP_PARAMETERDESC& desc = mDescription.paramdesc[index];
    // name and label come without a length, so the caller's buffers must hold the whole
    // description arrays. The last byte is overwritten so that a completely filled array still
    // ends in a terminator.
    if (name) {
        std::memcpy(name, desc.name, sizeof(desc.name));
        name[sizeof(desc.name) - 1] = '\0';
    }
    if (label) {
        std::memcpy(label, desc.label, sizeof(desc.label));
        label[sizeof(desc.label) - 1] = '\0';
    }
    copyText(description, desc.description, descriptionLength);
    if (min)
        *min = desc.min;
    if (max)
        *max = desc.max;
    return AUD_OK;
}

AUD_RESULT DSPI::showConfigDialog(void* window, bool show)
{
    if (!mDescription.config)
        return AUD_ERR_UNSUPPORTED;
    return mDescription.config(getState(), window, show ? 1 : 0);
}

AUD_RESULT DSPI::getInfo(char* name, unsigned int* version, int* channels, int* configWidth, int* configHeight)
{
    // Copies the full name array, so the caller's buffer must be at least that large. Null
    // arguments are skipped.
    if (name) {
        std::memcpy(name, mDescription.name, sizeof(mDescription.name));
        name[sizeof(mDescription.name) - 1] = '\0';
    }
    if (version)
        *version = mDescription.version;
    if (channels)
        *channels = mDescription.channels;
    if (configWidth)
        *configWidth = mDescription.configwidth;
    if (configHeight)
        *configHeight = mDescription.configheight;
    return AUD_OK;
}

// Reports mType, a separate field from the mCategory that alloc() checks.
AUD_RESULT DSPI::getType(int* type)
{
    if (!type)
        return AUD_ERR_INVALID_PARAM;
    *type = mDescription.mType;
    return AUD_OK;
}

// Volume is held to 0..1, pan to -1..1 and priority to 0..256, so a priority of 300 is stored as
// 256. The frequency is stored as given.
AUD_RESULT DSPI::setDefaults(float frequency, float volume, float pan, int priority)
{
    mDefaultFrequency = frequency;
    mDefaultVolume = clampTo(volume, 0.0f, 1.0f);
    mDefaultPan = clampTo(pan, -1.0f, 1.0f);
    mDefaultPriority = clampTo(priority, 0, 256);
    return AUD_OK;
}

AUD_RESULT DSPI::getDefaults(float* frequency, float* volume, float* pan, int* priority)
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

// The base has no ring to give back, so this succeeds; DSPFilter overrides it.
AUD_RESULT DSPI::stopBuffering()
{
    return AUD_OK;
}

// Only the pointer is kept: the caller still owns what it points to, and it is neither read nor
// freed here.
AUD_RESULT DSPI::setUserData(void* value)
{
    mUserData = value;
    return AUD_OK;
}

AUD_RESULT DSPI::getUserData(void** value)
{
    if (!value)
        return AUD_ERR_INVALID_PARAM;
    *value = mUserData;
    return AUD_OK;
}

}  // namespace AUD
