#pragma once

#include <cstdint>

#include "engine/common/linkedlist.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/subsystem.h"

class snd3dChannel;
class snd3dDriver;
class snd3dDriverModule;
class snd3dSoundFactory;

// The engine subsystem everything plays sound through. It binds the driver
// module, creates the channel groups (the unnamed root with "music",
// "effects" and "ambient" below it), shares sounds through its factory and
// owns the fire-and-forget channels until they finish. Main thread only.
class snd3dSubsystem : public Subsystem {
public:
    typedef LinkedList<snd3dChannel*, MEM_MAIN> ChannelList;

    snd3dSubsystem();
    ~snd3dSubsystem() override;

    // Group ids; -1 while the groups do not exist.
    static int32_t s_groupMaster;
    static int32_t s_groupMusic;
    static int32_t s_groupEffects;
    static int32_t s_groupAmbient;

    // The subsystem between the start of _initialize and the end of _shutdown.
    static snd3dSubsystem* instance();
    static snd3dSoundFactory* soundFactory();
    static snd3dDriver* driver();

    // → group id, or -1 for a null or empty path or without a driver.
    static int32_t findGroup(const char* path);
    // Volumes are kept within 0..1.
    static void setGroupVolume(int32_t id, float volume, float fadeSeconds);
    static void setGroupMute(int32_t id, int on);
    // The room and the group filters, where the driver has them.
    static void setEnvironment(const char* name);
    static void setGroupLowpass(int32_t id, float hz);
    // → a stopped channel holding one reference to the sound, or null.
    static snd3dChannel* createChannel(int32_t fileId, int32_t group);
    // Also takes the channel off the fire-and-forget list when it is there.
    static void deleteChannel(snd3dChannel* channel);
    // Hands the channel over; it is deleted once it reports finished.
    // → the list's count (a channel already handed over is not added again).
    static int playAndRelease(snd3dChannel* channel);

    // One frame of _update with an explicit step: the channels' fades and
    // the driver's update. → 1.
    int step(float seconds);

    uint32_t fireAndForgetCount() const { return m_fireAndForget.count(); }

protected:
    int _initialize() override;
    int _update() override;
    int _shutdown() override;
    int _restart() override { return 0; }

private:
    int fail();
    int owns(const snd3dChannel* channel) const;
    void releaseDriver();

    snd3dSoundFactory* m_factory;
    snd3dDriverModule* m_module;
    snd3dDriver* m_driver;
    ChannelList m_fireAndForget;
};
