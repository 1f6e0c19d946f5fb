#include "engine/snd3d/snd3dprefs.h"

#include "engine/platform/gvfileiter.h"

snd3dPrefs::snd3dPrefs() : PrefsSection("Sound"), enable(true) { }

int snd3dPrefs::serialize(GVFileIter* cursor)
{
    cursor->valueBool("Enable", &enable, true);
    return 1;
}

// A static section, so the first load of the preferences serves it.
snd3dPrefs s_soundPrefs;

snd3dPrefs& soundPrefs()
{
    return s_soundPrefs;
}
