/*
 * Holds a player's settings and registers them as named properties of the object type. The volume,
 * mute and autoplay setters always store their value but reach the sound groups or the client only
 * while the profile is bound. Binding therefore writes the stored properties back through their
 * setters, so values set earlier take effect. The autoplay callback is shared by all profiles and
 * is installed separately.
 */
#include "engine/runtime/appprofile.h"

#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/commandline.h"
#include "engine/runtime/engine.h"
#include "engine/snd3d/snd3dsubsystem.h"

namespace {

// While this is null, setAutoplay stores the flag and notifies nobody.
AppProfile::AutoplaySwitch s_autoplaySwitch = nullptr;

void appProfileDeclare(objType* t)
{
    t->addBool("Enabled", OBJ_OFFSET(AppProfile, m_enabled), true);
    t->addFloat(
        "EffectsVolume", OBJ_OFFSET(AppProfile, m_effectsVolume), 1.0f, objSetter<&AppProfile::setEffectsVolume>);
    t->addFloat("MusicVolume", OBJ_OFFSET(AppProfile, m_musicVolume), 0.8f, objSetter<&AppProfile::setMusicVolume>);
    t->addInt("DetailLevel", OBJ_OFFSET(AppProfile, m_detailLevel), 5);
    t->addBool("Mute", OBJ_OFFSET(AppProfile, m_mute), false, objSetter<&AppProfile::setMute>);
    t->addBool("Cheater", OBJ_OFFSET(AppProfile, m_cheater), false);
    t->addBool("Autoplay", OBJ_OFFSET(AppProfile, m_autoplay), false);
    t->addFloat("TimeScale", OBJ_OFFSET(AppProfile, m_timeScale), 1.0f, objSetter<&AppProfile::setTimeScale>);
    t->setGroup("GameCenter");
    t->addBool("IsEnabled", OBJ_OFFSET(AppProfile, m_gcEnabled), false);
    t->addString("PlayerId", OBJ_OFFSET(AppProfile, m_playerId), 0, nullptr);
    t->addUInt("AchState", OBJ_OFFSET(AppProfile, m_achState), 0);
    t->addBool("AchSynced", OBJ_OFFSET(AppProfile, m_achSynced), false);
    t->addBool("LBSynced", OBJ_OFFSET(AppProfile, m_lbSynced), false);
    t->addBool("UpToDate", OBJ_OFFSET(AppProfile, m_upToDate), false);
    t->setGroup(nullptr);
}

// Pushes one property's current value through its setter.
void rewrite(const objProperty* property, AppProfile* settings)
{
    objValue value;
    // Starts at 0 so that the free below sees no allocation if the read fails without setting it.
    int allocated = 0;
    if (objType::s_getValue(property, settings, &value, &allocated))
        objType::s_setValue(property, settings, &value);
    objType::s_freeValue(&value, allocated);
}

}  // namespace

objType AppProfile::s_type("AppProfile", &Object::s_type, objCreate<AppProfile>, appProfileDeclare);

AppProfile::AppProfile()
    : m_enabled(true),
      m_effectsVolume(1.0f),
      m_musicVolume(0.8f),
      m_detailLevel(0),
      m_mute(false),
      m_cheater(false),
      m_autoplay(false),
      m_timeScale(1.0f),
      m_gcEnabled(false),
      m_playerId(nullptr),
      m_achState(0),
      m_achSynced(false),
      m_lbSynced(false),
      m_upToDate(false),
      m_syncFailed(false),
      m_profile(nullptr),
      m_client(-1)
{
    // Without a graphics subsystem the level stays at the 0 set above, not the 5 declared for the
    // property.
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        m_detailLevel = gfx->getDefaultDetailLevel();
}

AppProfile::~AppProfile()
{
    // The string is released to Main Memory, so whatever is stored in m_playerId must have been
    // allocated there.
    memFree(MEM_MAIN, m_playerId);
}

void AppProfile::_postLoad(GVFileIter*)
{
    createChildren();
}

int AppProfile::setEffectsVolume(float volume)
{
    // Stored even while unbound, so that bindClient can send it to the sound group later.
    m_effectsVolume = volume;
    if (isBound())
        snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupEffects, volume, 0.0f);
    return 1;
}

int AppProfile::setMusicVolume(float volume)
{
    m_musicVolume = volume;
    if (isBound())
        snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, volume, 0.0f);
    return 1;
}

int AppProfile::setMute(bool mute)
{
    m_mute = mute;
    if (isBound())
        snd3dSubsystem::setGroupMute(snd3dSubsystem::s_groupMaster, mute ? 1 : 0);
    return 1;
}

// Clamps to the range 0 to 1 and reports success regardless: 2.5 is stored as 1, and -1 or NaN as
// 0.
int AppProfile::setTimeScale(float scale)
{
    // Written as a negated test so that NaN also lands on a bound.
    m_timeScale = !(scale > 0.0f) ? 0.0f : (scale > 1.0f ? 1.0f : scale);
    return 1;
}

int AppProfile::setAutoplay(bool on)
{
    // An unchanged value returns here, so the callback runs only when the flag changes.
    if (m_autoplay == on)
        return 1;
    m_autoplay = on;
    Engine* engine = Engine::s_instance();
    enClientLocal* client = (isBound() && engine) ? engine->getClient(m_client) : nullptr;
    if (client && s_autoplaySwitch)
        s_autoplaySwitch(client, on ? 1 : 0);
    return 1;
}

void AppProfile::bindClient(int clientIndex)
{
    // Stored before anything else, because the setters run below depend on the binding and
    // setAutoplay looks the client up by this index.
    m_client = clientIndex;
    // Climbs from the profile's own type through its parents, so inherited properties are
    // rewritten too. Strings, such as PlayerId, are left alone.
    for (const objType* type = getType(); type; type = type->parent())
        for (const objProperty* p = type->properties(); p; p = p->next)
            if (p->code != OBJ_STRING)
                rewrite(p, this);
    // With m_gcEnabled set, each bind discards the stored m_achState; otherwise it is kept.
    if (m_gcEnabled)
        m_achState = 0;
    // "-autoplay" hands every profile a client takes up to the autoplay runner.
    if (clientIndex >= 0 && s_autoplayRequested())
        setAutoplay(true);
}

int AppProfile::s_autoplayRequested()
{
    const CommandLineOption* option = commandLine().option("-autoplay");
    // The lookup may give null, so the pointer is tested first; an option that is known but was
    // not found also counts as 0.
    return (option && option->found) ? 1 : 0;
}

void AppProfile::s_setAutoplaySwitch(AutoplaySwitch change)
{
    s_autoplaySwitch = change;
}

AppProfile::AutoplaySwitch AppProfile::s_getAutoplaySwitch()
{
    return s_autoplaySwitch;
}
