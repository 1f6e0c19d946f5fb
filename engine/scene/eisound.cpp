/*
 * Plays one sound channel per instance. startInstance creates the channel and sets its drawn
 * frequency and volume, the first updateInstance starts it, and later updates pause, advance and
 * rescale it until it reports that it has finished. An instance without a channel runs on its
 * played counter instead. The item keeps the last channel and play time, shared by its instances
 * for the repeat delay, along with the group id and the sound's length.
 */
#include "engine/scene/eisound.h"

#include <strings.h>

#include <cstring>

#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/runtime/engine.h"
#include "engine/scene/eiinstance.h"
#include "engine/scene/objeffect.h"
#include "engine/snd3d/snd3dchannel.h"
#include "engine/snd3d/snd3dsubsystem.h"

namespace {

const float UNIT_RANGE[2] = {1.0f, 1.0f};
const float FADE_SECONDS = 1.0f;

// → 1 with the target's float property of that name read into value.
int readFloat(const Object* target, const objProperty* property, float* value)
{
    // On a return of 0 the value is left untouched, so callers preset it to 1 and a missing
    // property scales nothing.
    if (!target || !property || property->code != OBJ_FLOAT)
        return 0;
    objValue v;
    v.raw = 0;
    if (objType::s_getValue(property, target, &v, nullptr) != 1)
        return 0;
    *value = v.f;
    return 1;
}

const objProperty* targetProperty(const Object* target, const char* name)
{
    // A property of that name which is an array or not a float counts as absent.
    const objProperty* p = target ? objType::findProperty(target->getType(), name) : nullptr;
    return (p && p->code == OBJ_FLOAT && p->count == 1) ? p : nullptr;
}

float secondsSince(uint64_t then)
{
    // Microseconds become seconds: a difference of 2500000 gives 2.5.
    return static_cast<float>(static_cast<uint64_t>(ps_getMicroseconds()) - then) / 1000000.0f;
}

}  // namespace

void eiSoundDeclare(objType* t)
{
    t->addFile("File", OBJ_FILEPATH, OBJ_OFFSET(eiSound, m_file), "OGG Files (*.ogg)");
    t->addArray("Frequency", OBJ_FLOAT, OBJ_OFFSET(eiSound, m_frequency), 2, UNIT_RANGE);
    t->addArray("Volume", OBJ_FLOAT, OBJ_OFFSET(eiSound, m_volume), 2, UNIT_RANGE);
    t->addBool("Global", OBJ_OFFSET(eiSound, m_global), true);
    t->addBool("NoDuration", OBJ_OFFSET(eiSound, m_noDuration), false);
    t->addString("HandleGroup", OBJ_OFFSET(eiSound, m_handleGroup), eiSound::GROUP_SIZE, "Effects");
    t->addFloat("RepeatDelay", OBJ_OFFSET(eiSound, m_repeatDelay), 0.0f);
    t->addBool("Cache", OBJ_OFFSET(eiSound, m_cache), false);
}

objType eiSound::s_type("eiSound", &objEffectItem::s_type, objCreate<eiSound>, eiSoundDeclare);

eiSound::eiSound()
    : m_file(-1),
      m_frequency {1.0f, 1.0f},
      m_volume {1.0f, 1.0f},
      m_global(true),
      m_noDuration(false),
      m_repeatDelay(0.0f),
      m_cache(false),
      m_groupId(-1),
      m_length(0.0f),
      m_lastChannel(nullptr),
      m_cachedChannel(nullptr),
      m_lastPlayTime(0)
{
    strcpy(m_handleGroup, "Effects");
}

eiSound::~eiSound()
{
    if (m_cachedChannel)
        snd3dSubsystem::deleteChannel(m_cachedChannel);
}

// A channel that never plays keeps the sound loaded for the item's life.
void eiSound::_loadAssets()
{
    if (!m_cachedChannel && m_file != -1)
        m_cachedChannel = snd3dSubsystem::createChannel(m_file, snd3dSubsystem::s_groupEffects);
}

EffectItemInstance* eiSound::allocInstanceData()
{
    return eiAllocInstance<SoundInstance>();
}

void eiSound::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    objEffectItem::startInstance(instance, target, linked);
    SoundInstance* sound = soundInstance(instance);
    // A looping restart begins a new channel.
    dropChannel(sound);
    sound->played = 0.0f;
    sound->flags = 0;
    // The group is looked up on the first start and then kept by the item; while the result is -1,
    // the next start tries again.
    if (m_groupId == -1)
        m_groupId = snd3dSubsystem::findGroup(m_handleGroup);
    sound->channel = snd3dSubsystem::createChannel(m_file, m_groupId);
    if (!sound->channel)
        return;

    sound->frequency = s_randomRange(m_frequency);
    float scale = 1.0f;
    // A drawn frequency of 1.2 with a SoundFreq of 0.5 plays at 0.6. This is read at the start
    // only, so later changes to the property do not reach a running sound.
    if (readFloat(target, targetProperty(target, "SoundFreq"), &scale))
        sound->frequency *= scale;
    sound->channel->setFrequency(sound->frequency);

    // The property is looked up once and kept, because updateInstance reads it again every frame
    // to let the volume follow the target.
    sound->volumeProperty = targetProperty(target, "SoundVol");
    sound->volume = s_randomRange(m_volume);
    float weight = 1.0f;
    readFloat(target, sound->volumeProperty, &weight);
    sound->channel->setVolume(weight * sound->volume, 0.0f);
    sound->channel->setHeadRelative(m_global);
    // Only the first five letters are compared, ignoring case, so a group such as "Music_Boss"
    // fades as well.
    if (strncasecmp(m_handleGroup, "music", 5) == 0)
        sound->flags |= MUSIC;
    m_length = sound->channel->getLength();
}

void eiSound::firstUpdate(SoundInstance* sound, float dt)
{
    // The delay applies only while m_lastChannel is set, and dropChannel clears that when the
    // channel is deleted. An instance silenced here loses its channel but is not finished by this
    // step.
    if (m_repeatDelay != 0.0f && sound->channel && m_lastChannel && secondsSince(m_lastPlayTime) < m_repeatDelay)
        dropChannel(sound);
    if (!sound->channel)
        return;
    // A paused effect starts its sound paused.
    if (dt == 0.0f)
        sound->channel->setPaused(true);
    sound->channel->play();
    m_lastChannel = sound->channel;
    m_lastPlayTime = static_cast<uint64_t>(ps_getMicroseconds());
}

void eiSound::updateInstance(EffectItemInstance* instance, Object* owner, float dt)
{
    SoundInstance* sound = soundInstance(instance);
    if (!instance->started) {
        firstUpdate(sound, dt);
        if (m_noDuration && !m_loop) {
            // The channel is handed over to play out by itself. The pointer must be cleared before
            // the instance finishes, or stopInstance would delete a channel that is still
            // sounding.
            if (sound->channel)
                snd3dSubsystem::playAndRelease(sound->channel);
            sound->channel = nullptr;
            _finishInstance(instance, owner);
            return;
        }
    }

    float speed = 0.0f;
    if (dt != 0.0f) {
        // The ratio of dt to the engine's frame time scales the speed: dt 0.01 in a frame of 0.02
        // halves it. A frame time of 0 counts as a ratio of 1 to avoid the division.
        const float frame = Engine::s_getFrameTime();
        speed = sound->frequency * (frame > 0.0f ? dt / frame : 1.0f) * frameTimer().timeScale();
    }
    sound->played += dt * speed;

    if (!sound->channel) {
        // Silenced or without a sound: it still lasts as long as the sound would.
        if (sound->played >= m_length * speed)
            _finishInstance(instance, owner);
        return;
    }
    if (sound->channel->isFinished()) {
        // The channel goes first and its pointer becomes null, so a later stopInstance has nothing
        // left to delete.
        dropChannel(sound);
        _finishInstance(instance, owner);
        return;
    }
    sound->channel->setPaused(dt == 0.0f);
    sound->channel->update(dt);

    if ((sound->flags & MUSIC) && instance->parent && instance->parent->isEnding()) {
        // The fade is requested once; without the flag each frame would restart it. The instance
        // stays alive until the volume has reached 0.
        if (!(sound->flags & FADING)) {
            sound->channel->setVolume(0.0f, FADE_SECONDS);
            sound->flags |= FADING;
        }
        if (sound->channel->volume() <= 0.0f) {
            _finishInstance(instance, owner);
            return;
        }
    }
    float weight = 1.0f;
    // Skipped during a fade, because setting the volume with a time of 0 would override it.
    if (!(sound->flags & FADING) && readFloat(owner, sound->volumeProperty, &weight))
        sound->channel->setVolume(weight * sound->volume, 0.0f);
}

void eiSound::dropChannel(SoundInstance* sound)
{
    if (!sound->channel)
        return;
    // The item must forget the channel before it is deleted. This also ends the repeat delay that
    // depended on it.
    if (m_lastChannel == sound->channel)
        m_lastChannel = nullptr;
    snd3dSubsystem::deleteChannel(sound->channel);
    sound->channel = nullptr;
}

void eiSound::stopInstance(EffectItemInstance* instance, Object* owner)
{
    dropChannel(soundInstance(instance));
    objEffectItem::stopInstance(instance, owner);
}

float eiSound::getDuration(const EffectItemInstance* instance)
{
    if (m_noDuration)
        return 0.0f;
    return reinterpret_cast<const SoundInstance*>(instance)->frequency * m_length;
}
