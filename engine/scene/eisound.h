#pragma once

#include <cstdint>

#include "engine/scene/objeffectitem.h"

class snd3dChannel;
struct objProperty;

// Plays one sound file through the sound layer while its instance runs, in
// a named channel group. A target may scale it through its "SoundFreq" and
// "SoundVol" properties; a group named "music..." fades out when its effect
// is let go instead of being cut.
class eiSound : public objEffectItem {
public:
    enum { GROUP_SIZE = 256 };

    static objType s_type;

    eiSound();
    ~eiSound() override;

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    void _loadAssets() override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    void stopInstance(EffectItemInstance* instance, Object* owner) override;
    float getDuration(const EffectItemInstance* instance) override;

    int32_t file() const { return m_file; }
    const char* handleGroup() const { return m_handleGroup; }
    float length() const { return m_length; }

private:
    friend void eiSoundDeclare(objType* type);

    enum Flags : uint8_t { FADING = 1, MUSIC = 2 };
    struct SoundInstance {
        EffectItemInstance header;
        snd3dChannel* channel;  // owned, or null
        float played;
        float frequency;
        float volume;
        const objProperty* volumeProperty;
        uint8_t flags;
    };
    static SoundInstance* soundInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<SoundInstance*>(instance);
    }
    void firstUpdate(SoundInstance* sound, float dt);
    void dropChannel(SoundInstance* sound);

    int32_t m_file;
    float m_frequency[2];
    float m_volume[2];
    bool m_global;
    bool m_noDuration;
    char m_handleGroup[GROUP_SIZE];
    float m_repeatDelay;
    [[maybe_unused]] bool m_cache;  // read and written as the "Cache" property

    int32_t m_groupId;
    float m_length;
    snd3dChannel* m_lastChannel;
    snd3dChannel* m_cachedChannel;
    uint64_t m_lastPlayTime;
};
