#pragma once

#include "engine/platform/prefssection.h"

// The "Sound" preferences section.
class snd3dPrefs : public PrefsSection {
public:
    snd3dPrefs();
    int serialize(GVFileIter* cursor) override;

    bool enable;  // false: the sound layer does not start and nothing plays
};

snd3dPrefs& soundPrefs();
