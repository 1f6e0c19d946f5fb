#pragma once

#include "engine/scene/objeffectbase.h"

// An effect player without a scene: the sounds its effects play are scaled
// by "SoundVol", which effects may animate (a fade-in, a duck) but files
// never set.
class objMusicTrack : public objEffectBase {
public:
    static objType s_type;

    objMusicTrack();

    objType* getType() const override { return &s_type; }

    float soundVolume() const { return m_soundVol; }

private:
    friend void objMusicTrackDeclare(objType* type);

    float m_soundVol;
};
