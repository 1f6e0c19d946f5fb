/*
 * Registers a music track as an effect player with one extra transient float, a sound volume that
 * starts at 1.0.
 */
#include "engine/scene/objmusictrack.h"

void objMusicTrackDeclare(objType* t)
{
    t->addFloat("SoundVol", OBJ_OFFSET(objMusicTrack, m_soundVol), 1.0f, nullptr, objProperty::TRANSIENT);
}

objType objMusicTrack::s_type("objMusicTrack", &objEffectBase::s_type, objCreate<objMusicTrack>, objMusicTrackDeclare);

objMusicTrack::objMusicTrack() : m_soundVol(1.0f) { }
