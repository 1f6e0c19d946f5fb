#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/snd3d/snd3dchannel.h"
#include "engine/snd3d/snd3ddriver.h"
#include "engine/snd3d/snd3ddrivermodule.h"
#include "engine/snd3d/snd3dsound.h"

// A sound driver that plays nothing and writes down what the sound layer
// asks of it, one line per call, in one shared journal.
struct Recording {
    std::vector<std::string> calls;
    // Knobs for failures the layer must survive.
    int initResult = 1;
    int sessionResult = 1;
    bool failChannels = false;
    bool failDriver = false;
    // Live objects, to catch leaks and double deletes.
    int drivers = 0;
    int sounds = 0;
    int channels = 0;

    void reset() { *this = Recording(); }
    bool has(const std::string& call) const;
    // Index of the first call that starts with prefix, or -1.
    int indexOf(const std::string& prefix) const;
    int count(const std::string& prefix) const;
};

Recording& recording();

// The entry points the layer binds; the test installs them per test.
const snd3dDriverModule::EntryPoints& recordingEntryPoints();

class RecordingDriver : public snd3dDriver {
public:
    RecordingDriver();
    ~RecordingDriver() override;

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
    int getOutputRate() override { return 44100; }

private:
    struct Group {
        std::string name;
        int parent;
        bool live;
    };
    std::vector<Group> m_groups;
};

class RecordingSound : public snd3dSound {
public:
    RecordingSound();
    ~RecordingSound() override;
    // Opens the file through the engine's file layer, as a real driver does.
    int load(const char* path) override;
    void unload() override;

    std::string path;
};

// Ends when the test says its sound has ended.
class RecordingChannel : public snd3dChannel {
public:
    RecordingChannel(int32_t soundHandle, int32_t group);
    ~RecordingChannel() override;

    int play() override;
    int stop() override;
    int update(float seconds) override;
    float getLength() override { return sound() ? 1.5f : 0.0f; }
    int isFinished() override { return playing ? 0 : 1; }

    bool playing = false;
    std::vector<float> updates;
};
