/*
 * Creates system objects, keeps them in a global circular list and answers which addresses and
 * indexes in it are live. create links a system only once it has an index, and validate and
 * getInstance walk the same list. The rest works on one system: setOutput fills the plugin
 * registry when needed and makes the output plugin from it, the stream locks do nothing until
 * their critical sections exist, and the channel group calls hand on to ChannelGroupI or the
 * graph's master group.
 */
#include "audio/system/aud_systemi.h"

#include <new>

#include "audio/channels/aud_channelgroupi.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputemulated.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

SystemI::SystemI()
{
    // The channel layer finds systems by this node too.
    mSystemNode.owner = static_cast<ChannelSystem*>(this);
    DSPSettings& s = mutableSettings();
    // 1024 times 4 blocks gives 4096, the same as the initial mTotalBufferLength in the header, so
    // the defaults agree.
    s.blockLength = 1024;
    s.numBlocks = 4;
    s.outputChannels = 2;
    s.maxInputChannels = 6;
    s.speakerMode = 2;
    s.outputFormat = AUD_SOUND_FORMAT_PCM16;
    s.outputRate = 24000;
    s.historyBuffers = 0;
    s.initFlags = 0;
    // The eight-speaker layout first; stereo then rewrites what it names.
    static const struct {
        // Indexed by speaker id. ring numbers the places around the square: 0 at (-1, 1), 1 at (0,
        // 1), 2 at (1, 1), 3 at (1, 0), 4 at (1, -1), 6 at (-1, -1) and 7 at (-1, 0). No speaker
        // has 5, and id 3 sits in the centre, sharing 0 with id 0.
        float x, z, ring;
    } all[AUD_MAX_SPEAKERS] = {
        {-1, 1, 0}, {1, 1, 2}, {0, 1, 1}, {0, 0, 0}, {-1, -1, 6}, {1, -1, 4}, {-1, 0, 7}, {1, 0, 3}};
    for (int id = 0; id < AUD_MAX_SPEAKERS; ++id) {
        mSpeakers[id].id = id;
        mSpeakers[id].position = AUD_VECTOR {all[id].x, 0.0f, all[id].z};
        mSpeakers[id].ringPosition = all[id].ring;
        mSpeakers[id].active = true;
    }
    // Has to follow the loop, which would otherwise overwrite the stereo placement; the 2 repeats
    // s.speakerMode.
    applySpeakerMode(2);
}

SystemI::~SystemI() = default;

AUD_RESULT SystemI::create(SystemI** system)
{
    if (!system)
        return AUD_ERR_INVALID_PARAM;
    void* memory = AUD_Calloc(sizeof(SystemI));
    if (!memory) {
        *system = nullptr;
        return AUD_ERR_MEMORY;
    }
    // Built by placement new in AUD_Calloc memory, so it must be torn down by an explicit
    // destructor call and AUD_Free, never by delete.
    SystemI* made = new (memory) SystemI();
    *system = made;

    bool used[AUD_MAX_SYSTEMS + 1] = {};
    LinkedListNode& head = Global::get()->mSystemHead;
    for (LinkedListNode* n = head.next; n != &head; n = n->next) {
        const int index = fromListNode(n)->mIndex;
        if (index >= 1 && index <= AUD_MAX_SYSTEMS)
            used[index] = true;
    }
    // Takes the lowest free index, so with 1 and 3 live the new system gets 2. Slot 0 of used
    // stays unused.
    for (int index = 1; index <= AUD_MAX_SYSTEMS; ++index) {
        if (!used[index]) {
            made->mIndex = index;
            made->mSystemNode.addAfter(&head);
            return AUD_OK;
        }
    }
    // All 15 indexes are taken. The object was never linked, so no list walk can meet it while it
    // is destroyed.
    made->~SystemI();
    AUD_Free(made);
    *system = nullptr;
    return AUD_ERR_MEMORY;
}

AUD_RESULT SystemI::validate(const SystemI* handle, SystemI** system)
{
    if (!handle)
        return AUD_ERR_INVALID_HANDLE;
    if (!system)
        return AUD_ERR_INVALID_PARAM;
    // By address only: a released system's handle fails as soon as it is
    // unlinked, whatever memory lies there now.
    LinkedListNode& head = Global::get()->mSystemHead;
    // The handle is compared, not dereferenced, until it matches a listed system. On a miss
    // *system is left as it was.
    for (LinkedListNode* n = head.next; n != &head; n = n->next) {
        if (fromListNode(n) == handle) {
            *system = fromListNode(n);
            return AUD_OK;
        }
    }
    return AUD_ERR_INVALID_HANDLE;
}

// A null system is allowed and just asks whether the index is live.
AUD_RESULT SystemI::getInstance(int index, SystemI** system)
{
    if (system)
        *system = nullptr;
    LinkedListNode& head = Global::get()->mSystemHead;
    for (LinkedListNode* n = head.next; n != &head; n = n->next) {
        SystemI* candidate = fromListNode(n);
        if (candidate->mIndex == index) {
            if (system)
                *system = candidate;
            return AUD_OK;
        }
    }
    return AUD_ERR_INVALID_PARAM;
}

SystemI* SystemI::fromListNode(const LinkedListNode* node)
{
    // The constructor stored owner as a ChannelSystem pointer, so the cast must return to that
    // type before stepping down to SystemI.
    return static_cast<SystemI*>(static_cast<ChannelSystem*>(node->owner));
}

Output* SystemI::getVirtualVoiceOutput() const
{
    return mEmulatedOutput;
}

void SystemI::lockStreamChannels()
{
    if (mStreamChannelLock)
        AUD_OS_CriticalSection_Enter(mStreamChannelLock);
}

namespace {
// A null lock is skipped, so a critical section must not be created or removed between an enter
// and its leave, or the pair no longer matches.
void enter(AUD_OS_CRITICALSECTION* lock)
{
    if (lock)
        AUD_OS_CriticalSection_Enter(lock);
}
void leave(AUD_OS_CRITICALSECTION* lock)
{
    if (lock)
        AUD_OS_CriticalSection_Leave(lock);
}
}  // namespace

void SystemI::lockStreamUpdate()
{
    enter(mStreamUpdateLock);
}

void SystemI::unlockStreamUpdate()
{
    leave(mStreamUpdateLock);
}

void SystemI::lockStreamList()
{
    enter(mStreamListLock);
}

void SystemI::unlockStreamList()
{
    leave(mStreamListLock);
}

void SystemI::unlockStreamChannels()
{
    if (mStreamChannelLock)
        AUD_OS_CriticalSection_Leave(mStreamChannelLock);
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
    // Tests mOutput too, because mOutputType keeps its old value when the plugin is released; the
    // type alone could match with no output present.
    if (mOutput && mOutputType == outputType)
        return AUD_OK;
    // The old output goes before the search, so a failure below leaves the system without one.
    releaseOutputPlugin();
    if (!mPluginsRegistered) {
        const AUD_RESULT result = setUpPlugins();
        if (result != AUD_OK)
            return result;
    }
    int type = outputType;
    if (type == 0)
        AUD_OS_Output_GetDefaultType(&type);

    PluginFactory* registry = getPluginFactory();
    int count = 0;
    registry->getNumOutputs(&count);
    for (int i = 0; i < count; ++i) {
        unsigned int handle = 0;
        AUD_OUTPUT_DESCRIPTION_EX* description = nullptr;
        if (registry->getOutputHandle(i, &handle) != AUD_OK || registry->getOutput(handle, &description) != AUD_OK)
            continue;
        if (description->mType != type)
            continue;
        const AUD_RESULT result = registry->createOutput(description, &mOutput);
        if (result != AUD_OK)
            return result;
        // Stores the requested type, not the resolved one: a second setOutput(0) returns early,
        // but naming the default type explicitly after 0 makes the output anew.
        mOutputType = outputType;
        mOutputHandle = static_cast<int>(handle);
        return AUD_OK;
    }
    return AUD_ERR_PLUGIN_MISSING;
}

AUD_RESULT SystemI::getOutputType(int* outputType) const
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
    if (PluginFactory* registry = getPluginFactory())
        registry->release();
    setPluginFactory(nullptr);
    // Clearing the flag makes the next setOutput that gets past its early returns call
    // setUpPlugins again.
    mPluginsRegistered = false;
}

bool SystemI::isPolledOutput() const
{
    return mOutput && mOutput->getDescription().polling != 0;
}

AUD_RESULT SystemI::getSpeakerModeChecked(int* mode) const
{
    if (!mode)
        return AUD_ERR_INVALID_PARAM;
    *mode = getSpeakerMode();
    return AUD_OK;
}

AUD_RESULT SystemI::getVersion(unsigned int* version)
{
    if (!version)
        return AUD_ERR_INVALID_PARAM;
    *version = AUD_VERSION;
    return AUD_OK;
}

AUD_RESULT SystemI::getMasterChannelGroup(ChannelGroup** group) const
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    if (!mInitialized) {
        *group = nullptr;
        return AUD_ERR_UNINITIALIZED;
    }
    *group = getMasterGroup();
    return AUD_OK;
}

AUD_RESULT SystemI::createChannelGroup(const char* name, ChannelGroup** group)
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    ChannelGroupI* made = nullptr;
    const AUD_RESULT result = createChannelGroupInternal(name, &made, true, true);
    // Written only on success, unlike getMasterChannelGroup, which stores null when the system is
    // not initialised.
    if (result == AUD_OK)
        *group = made;
    return result;
}

AUD_RESULT SystemI::createChannelGroupInternal(const char* name, ChannelGroupI** group, bool withHead, bool storeName)
{
    return ChannelGroupI::create(this, name, withHead, storeName, group);
}

}  // namespace AUD
