#include "audio/system/aud_systemi.h"

#include <new>

#include "audio/core/aud_global.h"
#include "audio/core/aud_output.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD
{

SystemI::SystemI()
{
    mSystemNode.owner = this;
    DSPSettings &s = mutableSettings();
    s.blockLength = 1024;
    s.numBlocks = 4;
    s.outputChannels = 2;
    s.maxInputChannels = 6;
    s.speakerMode = 2;
    s.outputFormat = AUD_SOUND_FORMAT_PCM16;
    s.outputRate = 24000;
    s.historyBuffers = 0;
    s.initFlags = 0;
}

SystemI::~SystemI() = default;

AUD_RESULT SystemI::create(SystemI **system)
{
    if (!system)
        return AUD_ERR_INVALID_PARAM;
    void *memory = AUD_Calloc(sizeof(SystemI));
    if (!memory)
    {
        *system = nullptr;
        return AUD_ERR_MEMORY;
    }
    SystemI *made = new (memory) SystemI();
    *system = made;

    bool used[AUD_MAX_SYSTEMS + 1] = {};
    LinkedListNode &head = Global::get()->mSystemHead;
    for (LinkedListNode *n = head.next; n != &head; n = n->next)
    {
        const int index = static_cast<SystemI *>(n->owner)->mIndex;
        if (index >= 1 && index <= AUD_MAX_SYSTEMS)
            used[index] = true;
    }
    for (int index = 1; index <= AUD_MAX_SYSTEMS; ++index)
    {
        if (!used[index])
        {
            made->mIndex = index;
            made->mSystemNode.addAfter(&head);
            return AUD_OK;
        }
    }
    made->~SystemI();
    AUD_Free(made);
    *system = nullptr;
    return AUD_ERR_MEMORY;
}

AUD_RESULT SystemI::validate(const SystemI *handle, SystemI **system)
{
    if (!handle)
        return AUD_ERR_INVALID_HANDLE;
    if (!system)
        return AUD_ERR_INVALID_PARAM;
    // By address only: a released system's handle fails as soon as it is
    // unlinked, whatever memory lies there now.
    LinkedListNode &head = Global::get()->mSystemHead;
    for (LinkedListNode *n = head.next; n != &head; n = n->next)
    {
        if (n->owner == handle)
        {
            *system = static_cast<SystemI *>(n->owner);
            return AUD_OK;
        }
    }
    return AUD_ERR_INVALID_HANDLE;
}

AUD_RESULT SystemI::getInstance(int index, SystemI **system)
{
    if (system)
        *system = nullptr;
    LinkedListNode &head = Global::get()->mSystemHead;
    for (LinkedListNode *n = head.next; n != &head; n = n->next)
    {
        SystemI *candidate = static_cast<SystemI *>(n->owner);
        if (candidate->mIndex == index)
        {
            if (system)
                *system = candidate;
            return AUD_OK;
        }
    }
    return AUD_ERR_INVALID_PARAM;
}

void SystemI::setCodecHandles(int sbk, int wav, int mpeg)
{
    mCodecHandleSBK = sbk;
    mCodecHandleWAV = wav;
    mCodecHandleMPEG = mpeg;
}

AUD_RESULT SystemI::setOutput(int outputType)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    if (mOutput && mOutputType == outputType)
        return AUD_OK;
    releaseOutputPlugin();
    if (!mPluginsRegistered)
    {
        const AUD_RESULT result = setUpPlugins();
        if (result != AUD_OK)
            return result;
    }
    int type = outputType;
    if (type == 0)
        AUD_OS_Output_GetDefaultType(&type);

    PluginFactory *registry = getPluginFactory();
    int count = 0;
    registry->getNumOutputs(&count);
    for (int i = 0; i < count; ++i)
    {
        unsigned int handle = 0;
        AUD_OUTPUT_DESCRIPTION_EX *description = nullptr;
        if (registry->getOutputHandle(i, &handle) != AUD_OK || registry->getOutput(handle, &description) != AUD_OK)
            continue;
        if (description->mType != type)
            continue;
        const AUD_RESULT result = registry->createOutput(description, &mOutput);
        if (result != AUD_OK)
            return result;
        mOutputType = outputType;
        mOutputHandle = static_cast<int>(handle);
        return AUD_OK;
    }
    return AUD_ERR_PLUGIN_MISSING;
}

AUD_RESULT SystemI::getOutputType(int *outputType) const
{
    if (!outputType)
        return AUD_ERR_INVALID_PARAM;
    *outputType = mOutputType;
    return AUD_OK;
}

void SystemI::releaseOutputPlugin()
{
    if (mOutput)
        mOutput->release();
    mOutput = nullptr;
    mOutputHandle = -1;
}

void SystemI::releasePluginRegistry()
{
    if (PluginFactory *registry = getPluginFactory())
        registry->release();
    setPluginFactory(nullptr);
    mPluginsRegistered = false;
}

bool SystemI::isPolledOutput() const
{
    return mOutput && mOutput->getDescription().polling != 0;
}

AUD_RESULT SystemI::applySpeakerMode(int mode)
{
    // Channel counts only: the speaker positions and their ring come with
    // the 3D panning layer.
    static const int channelsByMode[] = {0, 1, 2, 4, 5, 6, 8};
    DSPSettings &s = mutableSettings();
    if (mode < 0 || mode > 6)
    {
        s.speakerMode = 2;
        s.outputChannels = 2;
        return AUD_ERR_UNSUPPORTED;
    }
    s.speakerMode = mode;
    if (mode != 0)
        s.outputChannels = channelsByMode[mode];
    return AUD_OK;
}

AUD_RESULT SystemI::setSpeakerMode(int mode)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    return applySpeakerMode(mode);
}

AUD_RESULT SystemI::getSpeakerModeChecked(int *mode) const
{
    if (!mode)
        return AUD_ERR_INVALID_PARAM;
    *mode = getSpeakerMode();
    return AUD_OK;
}

AUD_RESULT SystemI::getVersion(unsigned int *version)
{
    if (!version)
        return AUD_ERR_INVALID_PARAM;
    *version = AUD_VERSION;
    return AUD_OK;
}

AUD_RESULT SystemI::getMasterChannelGroup(ChannelGroup **group) const
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    if (!mInitialized)
    {
        *group = nullptr;
        return AUD_ERR_UNINITIALIZED;
    }
    // Channel groups are not built yet, so init makes no master group.
    if (!mMasterChannelGroup)
        return AUD_ERR_UNIMPLEMENTED;
    *group = reinterpret_cast<ChannelGroup *>(mMasterChannelGroup);
    return AUD_OK;
}

// Output selection, speakers, listeners and channel groups are not built
// yet. Each call keeps the refusals the lifecycle fixes and answers 78 for
// the rest.

AUD_RESULT SystemI::getNumDrivers(int *count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::getDriverInfo(int, char *, int, AUD_GUID *)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::getDriverCaps(int, unsigned int *, int *, int *)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::setDriver(int)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::getDriver(int *driver) const
{
    if (!driver)
        return AUD_ERR_INVALID_PARAM;
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::setSoftwareFormat(int, int, int, int, int)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::getSoftwareFormat(int *, int *, int *, int *, int *, int *) const
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::setDSPBufferSize(unsigned int, int)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::setFileSystem(AUD_FILE_OPENCALLBACK, AUD_FILE_CLOSECALLBACK, AUD_FILE_READCALLBACK,
                                  AUD_FILE_SEEKCALLBACK, AUD_FILE_ASYNCREADCALLBACK, AUD_FILE_ASYNCCANCELCALLBACK,
                                  int)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::set3DSettings(float, float, float)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::set3DNumListeners(int)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::set3DListenerAttributes(int, const AUD_VECTOR *, const AUD_VECTOR *, const AUD_VECTOR *,
                                            const AUD_VECTOR *)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::getHardwareChannels(int *)
{
    return AUD_ERR_UNIMPLEMENTED;
}

AUD_RESULT SystemI::createChannelGroup(const char *, ChannelGroup **group)
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    return AUD_ERR_UNIMPLEMENTED;
}

} // namespace AUD
