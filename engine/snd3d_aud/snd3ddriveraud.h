#pragma once

#include <cstdint>

#include "audio/system/aud_system.h"

namespace AUD {
class DSPI;
}
#include "engine/snd3d/snd3ddriver.h"

// The sound driver over the audio library: starts and stops the library,
// keeps up to four listeners on world matrices and a tree of named channel
// groups whose volumes it fades every frame. Main thread only; the library
// calls the file hooks on its own threads.
class snd3dDriverAUD : public snd3dDriver {
public:
    enum { NAME_SIZE = 32, POOL_GROWTH = 8, CHANNEL_COUNT = 100 };

    struct Listener {
        const float* matrix;
        float lastPosition[3];
        int32_t index;  // the library's listener, -1 until attached
    };

    struct Group {
        AUD::ChannelGroup* group;
        char name[NAME_SIZE];
        float volume;
        float targetVolume;
        float fadeRate;
        bool muted;
        bool live;
        int32_t id;
        Group* parent;
        Group* sibling;
        Group* child;
        int32_t nextFree;
        AUD::DSPI* lowpass;  // made on the first setGroupLowpass
    };

    snd3dDriverAUD();
    ~snd3dDriverAUD() override;

    // Hands the module's entry points to the sound layer.
    static void s_link();
    // The started driver, or null: channels and sounds reach the library here.
    static snd3dDriverAUD* current();
    // The text of a library result code.
    static const char* resultText(int result);
    // Logs "call: text" as an error when result is a failure. → result.
    static int check(const char* call, int result);

    int init() override;
    int checkAudioSession() override;
    void release() override;
    int update(float seconds) override;

    int createListener() override;
    void attachListener(int slot, const float* matrix) override;
    void updateListener(int slot, float seconds) override;
    void destroyListener(int slot) override;

    int createGroup(const char* name, int parent) override;
    int findGroup(const char* path) override;
    void destroyGroup(int id) override;
    void setGroupVolume(int id, float volume, float fadeSeconds) override;
    void setGroupMute(int id, int on) override;
    void setGroupPitch(int id, float pitch) override;
    void setGroupPaused(int id, int on) override;
    int getOutputRate() override { return m_outputRate; }

    // The room sounds play in: the group of "data/sound/environments.gvf"
    // named by `name` or by the last folder of a path gives the reverb;
    // null, "" or an unknown name: none. → 1 when the library took it.
    int setEnvironment(const char* name) override;
    // Muffles a group under a lowpass at `hz`; 0 takes the filter out. → 1/0.
    int setGroupLowpass(int id, float hz) override;

    // Null handle while the library is not started.
    AUD::System& system() { return m_system; }
    bool hardware3D() const { return m_hardware3D; }
    void setHardware3D(bool on) { m_hardware3D = on; }
    int32_t driverIndex() const { return m_driver; }
    int32_t listenerCount() const { return m_listenerCount; }
    // The live group of an id, or null.
    Group* group(int id) const;

private:
    int chooseDriver(int driver);
    void logDriver(int driver);
    int initSystem();
    // A non-real-time output in place of the device, mixed by the frames:
    // the file writer for "-wavout FILE", the silent one (file null) for a
    // fixed step.
    int initFrameMix(int output, const char* file);
    enum { OUTPUT_NOSOUND_NRT = 4, OUTPUT_WAVWRITER_NRT = 5, WAVOUT_FRAME_RATE = 60, WAVOUT_CLOSE_BLOCKS = 2 };
    Group* record(int id) const;
    int takeRecord();
    void freeRecord(Group* g);
    void unlinkFromParent(Group* g);
    bool otherAudioPlaying();
    // Runs the library's update; the file writer mixes one block per
    // update, so it runs once per block of frame time gone by.
    int updateSystem(float seconds);

    AUD::System m_system;
    bool m_hardware3D;
    int32_t m_driver;
    uint32_t m_caps;
    int32_t m_speakerMode;
    bool m_otherAudio;
    int32_t m_listenerCount;
    Listener* m_listeners[MAX_LISTENERS];
    Group** m_chunks;  // POOL_GROWTH records each; records never move
    int32_t m_chunkCount;
    int32_t m_freeHead;
    int32_t m_freeTail;
    int32_t m_outputRate;
    // File writer only: samples per mixed block (0 otherwise) and the
    // samples of frame time not yet mixed.
    uint32_t m_wavBlock;
    double m_wavDue;
    // Frame time played since init: where a -wavout recording stands.
    double m_playedSeconds;
};
