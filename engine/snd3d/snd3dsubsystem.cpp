/*
 * Starts the sound driver and its sound factory, steps them each frame, and takes them down again.
 * Start-up goes module, driver, groups, factory, since each needs the one before it; take-down
 * deletes the factory first, then the driver, then the module. The static calls work through
 * s_instance and do nothing, or answer null or -1, while there is no driver. Channels handed to
 * playAndRelease belong to the fire-and-forget list until they finish, are deleted by hand, or the
 * subsystem shuts down.
 */
#include "engine/snd3d/snd3dsubsystem.h"

#include <cmath>

#include "engine/platform/file.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/log.h"
#include "engine/snd3d/snd3dchannel.h"
#include "engine/snd3d/snd3ddriver.h"
#include "engine/snd3d/snd3ddrivermodule.h"
#include "engine/snd3d/snd3dprefs.h"
#include "engine/snd3d/snd3dsoundfactory.h"

namespace {

snd3dSubsystem* s_instance = nullptr;

}  // namespace

// Group ids belong to the current driver; -1 means no group, and releaseDriver puts them back to
// that.
int32_t snd3dSubsystem::s_groupMaster = -1;
int32_t snd3dSubsystem::s_groupMusic = -1;
int32_t snd3dSubsystem::s_groupEffects = -1;
int32_t snd3dSubsystem::s_groupAmbient = -1;

snd3dSubsystem::snd3dSubsystem()
    : Subsystem("snd3dSubsystem", true), m_factory(nullptr), m_module(nullptr), m_driver(nullptr)
{
}

// The members are tested because _shutdown leaves them all empty, so a normal shutdown is not
// repeated here.
snd3dSubsystem::~snd3dSubsystem()
{
    // Deleted without a shut-down: nothing may outlive us half-made.
    if (m_module || m_driver || m_factory || m_fireAndForget.count())
        _shutdown();
    if (s_instance == this)
        s_instance = nullptr;
}

snd3dSubsystem* snd3dSubsystem::instance()
{
    return s_instance;
}

snd3dSoundFactory* snd3dSubsystem::soundFactory()
{
    return s_instance ? s_instance->m_factory : nullptr;
}

snd3dDriver* snd3dSubsystem::driver()
{
    return s_instance ? s_instance->m_driver : nullptr;
}

int snd3dSubsystem::_initialize()
{
    // Set before anything can fail, so a failed start leaves the instance in place with a null
    // driver and factory; the static calls test those as well.
    s_instance = this;
    if (!soundPrefs().enable) {
        logWarning("snd3dSubsystem::_initialize(): Sound is ^Rdisabled^^ in preferences.\f");
        // Nothing has been made yet, so there is nothing for fail to undo.
        return 0;
    }

    m_module = memNew(MEM_SYSTEM, snd3dDriverModule)();
    if (!m_module->load()) {
        logError("snd3dSubsystem::_initialize(): Driver module '^B%s^^' has no entry points.\f", m_module->name());
        return fail();
    }
    m_driver = m_module->createDriver();
    if (!m_driver) {
        logError("snd3dSubsystem::_initialize(): Failed to create the sound driver.\f");
        return fail();
    }
    if (!m_driver->init())
        return fail();

    // The root comes first because the other three groups take its id as their parent.
    s_groupMaster = m_driver->createGroup("", -1);
    s_groupMusic = m_driver->createGroup("music", s_groupMaster);
    s_groupEffects = m_driver->createGroup("effects", s_groupMaster);
    s_groupAmbient = m_driver->createGroup("ambient", s_groupMaster);

    // The factory makes its sounds up front through the module's createSound, so the module must
    // already be loaded.
    m_factory = memNew(MEM_SOUND, snd3dSoundFactory)(m_module);
    if (!m_factory->initialize())
        return fail();
    return m_driver->checkAudioSession();
}

// Undoes a failed start-up. The driver's release also undoes a partial init.
int snd3dSubsystem::fail()
{
    // Sounds made so far still need the driver, so the factory goes before releaseDriver, as in
    // _shutdown.
    memDelete(MEM_SOUND, m_factory);
    m_factory = nullptr;
    releaseDriver();
    return 0;
}

void snd3dSubsystem::releaseDriver()
{
    if (m_driver) {
        // The driver was made by the module's entry point, so it is released and deleted while the
        // module still exists.
        m_driver->release();
        memDelete(MEM_SOUND, m_driver);
        m_driver = nullptr;
    }
    if (m_module) {
        m_module->unload();
        memDelete(MEM_SYSTEM, m_module);
        m_module = nullptr;
    }
    s_groupMaster = s_groupMusic = s_groupEffects = s_groupAmbient = -1;
}

int snd3dSubsystem::_update()
{
    return step(frameTimer().deltaSeconds());
}

int snd3dSubsystem::step(float seconds)
{
    // The factory is updated before the channels, so a sound given back by a channel ending below
    // meets the factory's update in the next step at the earliest.
    if (m_factory)
        m_factory->update();
    for (Iterator<snd3dChannel*, MEM_MAIN> it(m_fireAndForget); it.node(); it.next()) {
        snd3dChannel* channel = it.value();
        channel->update(seconds);
        // The list is the owner, so a finished channel is both unlinked and deleted here; its
        // destructor returns the sound's reference.
        if (channel->isFinished()) {
            m_fireAndForget.remove(it.node(), nullptr);
            memDelete(MEM_SOUND, channel);
        }
    }
    if (m_driver)
        m_driver->update(seconds);
    return 1;
}

int snd3dSubsystem::_shutdown()
{
    // Channels go while s_instance and m_factory are still set, because their destructors reach
    // the factory through them to return their sounds.
    while (m_fireAndForget.count())
        memDelete(MEM_SOUND, m_fireAndForget.popFront());
    if (m_driver) {
        // The master group is the parent of the others, so it is destroyed last; a group that
        // could not be created has id -1 and is skipped.
        const int32_t groups[] = {s_groupMusic, s_groupEffects, s_groupAmbient, s_groupMaster};
        for (int32_t id : groups)
            if (id != -1)
                m_driver->destroyGroup(id);
    }
    // Sounds are unloaded through the driver, so the factory goes first.
    memDelete(MEM_SOUND, m_factory);
    m_factory = nullptr;
    releaseDriver();
    // Another subsystem may have taken the pointer since, and then it keeps it.
    if (s_instance == this)
        s_instance = nullptr;
    return 1;
}

int32_t snd3dSubsystem::findGroup(const char* path)
{
    if (!path || !path[0])
        return -1;
    snd3dDriver* d = driver();
    return d ? d->findGroup(path) : -1;
}

void snd3dSubsystem::setGroupVolume(int32_t id, float volume, float fadeSeconds)
{
    snd3dDriver* d = driver();
    if (!d)
        return;
    // Written as a negated test so that NaN becomes 0 too; 1.5 becomes 1.
    if (!(volume > 0.0f))
        volume = 0.0f;
    else if (volume > 1.0f)
        volume = 1.0f;
    // A fade that runs backwards or forever would never reach its volume.
    if (!(fadeSeconds > 0.0f) || !std::isfinite(fadeSeconds))
        fadeSeconds = 0.0f;
    d->setGroupVolume(id, volume, fadeSeconds);
}

void snd3dSubsystem::setGroupMute(int32_t id, int on)
{
    if (snd3dDriver* d = driver())
        d->setGroupMute(id, on ? 1 : 0);
}

void snd3dSubsystem::setEnvironment(const char* name)
{
    if (snd3dDriver* d = driver())
        d->setEnvironment(name);
}

void snd3dSubsystem::setGroupLowpass(int32_t id, float hz)
{
    if (snd3dDriver* d = driver())
        d->setGroupLowpass(id, hz);
}

snd3dChannel* snd3dSubsystem::createChannel(int32_t fileId, int32_t group)
{
    snd3dSubsystem* self = s_instance;
    // m_module needs no null test of its own: a live driver was made by it, and releaseDriver
    // drops both together.
    if (!self || !self->m_driver || !self->m_factory || !self->m_module->createChannel)
        return nullptr;
    const char* path = File::getPath(fileId);
    if (!path)
        return nullptr;
    // Takes one reference on the sound, which the channel's destructor gives back; sounds are
    // shared by path, so channels of the same file get the same handle.
    const int handle = self->m_factory->acquire(path);
    if (handle == -1)
        return nullptr;
    snd3dChannel* channel = self->m_module->createChannel(handle, group);
    if (!channel)
        self->m_factory->release(handle);  // nobody else would give it back
    return channel;
}

int snd3dSubsystem::owns(const snd3dChannel* channel) const
{
    // Compares pointers only and never looks into the channel.
    for (ChannelList::Node* node = m_fireAndForget.head(); node; node = node->next)
        if (node->value == channel)
            return 1;
    return 0;
}

void snd3dSubsystem::deleteChannel(snd3dChannel* channel)
{
    if (!channel)
        return;
    // A listed channel is unlinked before it is deleted, or the next step would update freed
    // memory. One match is enough, since playAndRelease does not list a channel twice.
    if (s_instance) {
        ChannelList& list = s_instance->m_fireAndForget;
        for (ChannelList::Node* node = list.head(); node; node = node->next) {
            if (node->value == channel) {
                list.remove(node, nullptr);
                break;
            }
        }
    }
    memDelete(MEM_SOUND, channel);
}

// Passes ownership of the channel to the list without calling play itself. From here on step may
// delete the channel once it has finished, so the caller's pointer is good only until then.
int snd3dSubsystem::playAndRelease(snd3dChannel* channel)
{
    if (!s_instance) {
        // No one left to delete it once it ends.
        memDelete(MEM_SOUND, channel);
        return 0;
    }
    ChannelList& list = s_instance->m_fireAndForget;
    // A second entry for the same channel would have it deleted twice. With two channels listed,
    // adding a new one returns 3, and passing it again still returns 3; null adds nothing and just
    // returns the count.
    if (channel && !s_instance->owns(channel))
        list.append(channel);
    return static_cast<int>(list.count());
}
