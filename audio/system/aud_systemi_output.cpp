/*
 * Lists and opens output drivers and holds the format, buffer and file settings of the system.
 * Driver calls go through the output plugin's description, whose callbacks may be null and are
 * tested first. The setters for format, software channels and buffer size refuse once the system
 * is initialised, while setDriver then swaps the device under the running mixer. The driver
 * queries share checkDriverIndex, which by way of getNumDrivers also makes sure that mOutput
 * exists.
 */
#include "audio/system/aud_systemi.h"

#include <climits>

#include "audio/core/aud_output.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

AUD_RESULT SystemI::getNumDrivers(int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    if (!mInitialized) {
        // Before init there may be no output yet, so the chosen type is made now to be asked.
        const AUD_RESULT result = setOutput(mOutputType);
        if (result != AUD_OK) {
            *count = 0;
            return result;
        }
    }
    uint64_t now = 0;
    AUD_OS_Time_GetMs(&now);
    checkDriverList(false, now);
    *count = 0;
    const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
    // An output without getnumdrivers reports 0 drivers and success, so checkDriverIndex then
    // refuses every index.
    return d.getnumdrivers ? d.getnumdrivers(mOutput->prepareState(), count) : AUD_OK;
}

AUD_RESULT SystemI::checkDriverIndex(int driver)
{
    int count = 0;
    const AUD_RESULT result = getNumDrivers(&count);
    if (result != AUD_OK)
        return result;
    return (driver < 0 || driver >= count) ? AUD_ERR_INVALID_PARAM : AUD_OK;
}

AUD_RESULT SystemI::getDriverInfo(int driver, char* name, int nameLength, AUD_GUID* identifier)
{
    const AUD_RESULT result = checkDriverIndex(driver);
    if (result != AUD_OK)
        return result;
    const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
    if (d.getdriverinfo)
        return d.getdriverinfo(mOutput->prepareState(), driver, name, nameLength, identifier);
    // This fallback gives the name only: identifier is not written. With neither callback the call
    // succeeds and writes nothing.
    if (d.getdrivername)
        return d.getdrivername(mOutput->prepareState(), driver, name, nameLength);
    return AUD_OK;
}

AUD_RESULT SystemI::getDriverCaps(int driver, unsigned int* caps, int* rate, int* speakerMode)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    const AUD_RESULT result = checkDriverIndex(driver);
    if (result != AUD_OK)
        return result;
    return mOutput->getDriverCaps(driver, caps, rate, speakerMode);
}

// rate, format and speakerMode work both ways: they start as the current settings, and the driver
// may replace them with what it opened. The plain init callback gets no speakerMode, so that one
// stays as asked; with neither callback all three do.
AUD_RESULT SystemI::openOutput(
    int driver, unsigned int flags, void* extraDriverData, int* rate, int* format, int* speakerMode)
{
    const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
    const DSPSettings& s = getDSPSettings();
    const int channels = s.speakerMode == 2 ? 2 : s.outputChannels;
    const int blockCount = mTotalBufferLength / s.blockLength;
    *rate = s.outputRate;
    *format = s.outputFormat;
    *speakerMode = s.speakerMode;
    if (d.initex)
        return d.initex(mOutput->prepareState(), driver, flags, rate, channels, format, speakerMode, s.blockLength,
            blockCount, nullptr, nullptr, extraDriverData);
    if (d.init)
        return d.init(
            mOutput->prepareState(), driver, flags, rate, channels, format, s.blockLength, blockCount, extraDriverData);
    return AUD_OK;
}

void SystemI::closeOutputDevice()
{
    const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
    if (d.close)
        d.close(mOutput->prepareState());
}

AUD_RESULT SystemI::setDriver(int driver)
{
    if (driver == -1)
        driver = 0;
    AUD_RESULT result = checkDriverIndex(driver);
    if (result != AUD_OK)
        return result;
    if (!mInitialized) {
        // Before init the choice is only noted; initOutputDevice opens it.
        mDriver = driver;
        return AUD_OK;
    }
    // Its samples live in the device it was opened on.
    if (mOutputCreatedSamples)
        return AUD_ERR_NEEDSSOFTWARE;
    // No recording ever runs in this library, so none is stopped here.
    result = stopOutput();
    if (result != AUD_OK)
        return result;
    // Both devices run through the same mOutput, so the old one is stopped and closed before the
    // new one opens.
    closeOutputDevice();

    int rate = 0;
    int format = 0;
    int speakerMode = 0;
    result = openOutput(driver, getInitFlags(), nullptr, &rate, &format, &speakerMode);
    if (result != AUD_OK)
        return result;
    // The mixer is already built for the current rate, format and mode, so a device that answers
    // with others is shut again: 44100 where 48000 runs is refused.
    if (rate != getOutputRate() || format != getOutputFormat() || speakerMode != getSpeakerMode()) {
        stopOutput();
        closeOutputDevice();
        return AUD_ERR_OUTPUT_INIT;
    }
    result = startOutput();
    if (result != AUD_OK)
        return result;
    // Written only once the new device runs, so getDriver does not name one that failed.
    mDriver = driver;
    return AUD_OK;
}

AUD_RESULT SystemI::getDriver(int* driver) const
{
    if (!driver)
        return AUD_ERR_INVALID_PARAM;
    *driver = mDriver;
    return AUD_OK;
}

AUD_RESULT SystemI::setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    if (rate < 8000 || rate > 192000)
        return AUD_ERR_INVALID_PARAM;
    if (maxInputChannels > 16 || outputChannels > 2)
        return AUD_ERR_TOOMANYCHANNELS;
    // A negative channel count or an unknown resampler would size and pick
    // the mixer's buffers and kernels from nonsense.
    if (outputChannels < 0 || resampler < 0 || resampler > 3)
        return AUD_ERR_INVALID_PARAM;
    DSPSettings& s = mutableSettings();
    s.outputFormat = format;
    s.outputRate = rate;
    mResampleMethod = resampler;
    int mode = getSpeakerMode();
    // A count given here holds only in mode 0, since applySpeakerMode sets the count itself in the
    // other modes. With mode 3 set, 2 gives mode 0 and 2 channels, while 0 keeps mode 3 and its 4
    // channels.
    if (outputChannels != 0) {
        s.outputChannels = outputChannels;
        mode = 0;
    }
    if (maxInputChannels >= 1)
        s.maxInputChannels = maxInputChannels;
    return applySpeakerMode(mode);
}

AUD_RESULT SystemI::getSoftwareFormat(
    int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits) const
{
    static const int bitsByFormat[] = {0, 8, 16, 24, 32, 32};
    const int f = getOutputFormat();
    if (rate)
        *rate = getOutputRate();
    if (format)
        *format = f;
    if (outputChannels)
        *outputChannels = getOutputChannels();
    if (maxInputChannels)
        *maxInputChannels = getMaxInputChannels();
    if (resampler)
        *resampler = mResampleMethod;
    // Formats 3, 4 and 5 give 24, 32 and 32 bits; one outside 1 to 5 gives 0 without indexing the
    // table.
    if (bits)
        *bits = (f >= 1 && f <= 5) ? bitsByFormat[f] : 0;
    return AUD_OK;
}

AUD_RESULT SystemI::setSoftwareChannels(int count)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    // AUD_MAX_CHANNELS itself is allowed here, while init wants its own count below it.
    if (count < 0 || count > AUD_MAX_CHANNELS)
        return AUD_ERR_INVALID_PARAM;
    mSoftwareChannels = count;
    return AUD_OK;
}

AUD_RESULT SystemI::setDSPBufferSize(unsigned int blockLength, int blockCount)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    if (blockLength == 0 || blockCount < 2)
        return AUD_ERR_INVALID_PARAM;
    // The total is a signed count of samples: a product past it would wrap.
    if (blockLength > static_cast<unsigned int>(INT_MAX / blockCount))
        return AUD_ERR_INVALID_PARAM;
    mutableSettings().blockLength = static_cast<int>(blockLength);
    mTotalBufferLength = static_cast<int>(blockLength) * blockCount;
    return AUD_OK;
}

AUD_RESULT SystemI::getDSPBufferSize(unsigned int* blockLength, int* blockCount) const
{
    const int length = getDSPBlockLength();
    if (blockLength)
        *blockLength = static_cast<unsigned int>(length);
    // Divides the stored total back: 4096 / 1024 gives 4. A length of 0 gives 0 instead of a
    // division by zero.
    if (blockCount)
        *blockCount = length > 0 ? mTotalBufferLength / length : 0;
    return AUD_OK;
}

AUD_RESULT SystemI::setFileSystem(AUD_FILE_OPENCALLBACK open, AUD_FILE_CLOSECALLBACK close, AUD_FILE_READCALLBACK read,
    AUD_FILE_SEEKCALLBACK seek, AUD_FILE_ASYNCREADCALLBACK asyncRead, AUD_FILE_ASYNCCANCELCALLBACK asyncCancel,
    int blockAlign)
{
    // A host file system needs open and close plus either asyncRead or both read and seek. Open,
    // close and read without seek do not count: the callbacks are then all cleared, and the call
    // still returns AUD_OK.
    mHostFileSystem = (open && close && asyncRead) || (open && close && read && seek);
    mFileCallbacks = AUD_FILE_CALLBACKS();
    if (mHostFileSystem) {
        mFileCallbacks.open = open;
        mFileCallbacks.close = close;
        mFileCallbacks.read = read;
        mFileCallbacks.seek = seek;
        mFileCallbacks.asyncread = asyncRead;
        mFileCallbacks.asynccancel = asyncCancel;
    }
    if (blockAlign >= 0)
        mFileBlockAlign = blockAlign;
    return AUD_OK;
}

AUD_RESULT SystemI::getHardwareChannels(int* count)
{
    if (!mInitialized) {
        const AUD_RESULT result = setOutput(mOutputType);
        if (result != AUD_OK)
            return result;
        if (count)
            *count = mOutput->mHardwareChannels;
        return AUD_OK;
    }
    // Voices the device output mixes itself: none unless it keeps a pool.
    if (count)
        *count = (mOutput && mOutput->mChannelPool) ? mOutput->mRequestedChannels : 0;
    return AUD_OK;
}

AUD_RESULT SystemI::checkDriverList(bool fromUpdate, uint64_t nowMs)
{
    if (fromUpdate && !mCallback)
        return AUD_OK;
    // With fromUpdate set it looks at most once a second: after a check at 5000 ms, 5400 is too
    // early and 6000 is not. Direct calls always look, and a clock that went back also forces a
    // look.
    if (!fromUpdate || nowMs - mLastDriverCheckMs >= 1000 || nowMs < mLastDriverCheckMs) {
        mLastDriverCheckMs = nowMs;
        bool changed = false;
        AUD_OS_CheckDriverList(&changed);
        if (changed) {
            mDriverListChanged = true;
            if (mOutput) {
                // The output counts its drivers afresh.
                mOutput->mEnumerated = false;
                int drivers = 0;
                const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
                if (d.getnumdrivers)
                    d.getnumdrivers(mOutput->prepareState(), &drivers);
            }
        }
    }
    // A change found by a direct call waits in the flag until update comes round with a callback
    // set. The flag is cleared before the callback, so a nested call from it does not report the
    // same change twice.
    if (fromUpdate && mDriverListChanged) {
        mDriverListChanged = false;
        mCallback(this, 0, nullptr, nullptr);
    }
    return AUD_OK;
}

}  // namespace AUD
