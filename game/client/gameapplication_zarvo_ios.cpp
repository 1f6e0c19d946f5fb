/*
 * Fits the game to the device it runs on. The constructor adds the device switches to the command
 * line's table, s_selectDevice turns the parsed switches into the platform's device flags, and the
 * file queries read those flags through currentLayout() to pick one row of kLayouts. The device
 * therefore has to be selected before either file is asked for, or the row of the earlier flags is
 * used. Asking for the hierarchy file also writes the global device metrics, so it is more than a
 * lookup.
 */
#include "game/client/gameapplication_zarvo_ios.h"

#include "engine/platform/commandline.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "game/shared/devicemetrics.h"

namespace {

// The device, classified by the tablet idiom first, then the screen scale.
enum Device { DEVICE_TABLET, DEVICE_PHONE_HIGH_RES, DEVICE_PHONE, DEVICE_COUNT };

struct DeviceLayout {
    const char* variablesFile;
    const char* hierarchyFile;
    float pieceScale;
    float timeScale;
    float spriteScale;
    float artScale;
    float physicsTimeScale;
    float fieldWidth;  // below 0: the width is left as it is
    float fieldHeight;
};

// The rows stand in the order of Device, which indexes them; a row moved without its enumerator
// gives a device another one's files and scales.
const DeviceLayout kLayouts[DEVICE_COUNT] = {
    {"data/scripts/vars_ios_ipad.gvf", "data/scripts/interface/hierarchy_ipad.ui", 1.28f, 1.0f, 1.0f, 1.0f, 1.28f,
        -1.0f, 600.0f},
    {"data/scripts/vars_ios_iphone.gvf", "data/scripts/interface/hierarchy_iphone.ui", 1.06f, 1.0f, 0.8333f, 1.0f,
        1.06f, 854.0f, 600.0f},
    {"data/scripts/vars_ios_iphone_3g.gvf", "data/scripts/interface/hierarchy_iphone_3g.ui", 1.06f, 1.0f, 0.8333f, 2.0f,
        1.06f, 854.0f, 600.0f},
};

const DeviceLayout& currentLayout()
{
    if (ps_isPad())
        return kLayouts[DEVICE_TABLET];
    return kLayouts[ps_isRetina() ? DEVICE_PHONE_HIGH_RES : DEVICE_PHONE];
}

const char* const kDeviceOptions[] = {"-iphone", "-ipad", "-retina"};

}  // namespace

gameApplication_Zarvo_iOS::gameApplication_Zarvo_iOS()
{
    s_registerOptions(commandLine());
}

void gameApplication_Zarvo_iOS::s_registerOptions(CommandLine& options)
{
    for (const char* name : kDeviceOptions)
        if (!options.option(name))
            options.addOption(name, 0, 0);
}

void gameApplication_Zarvo_iOS::s_selectDevice(const CommandLine& options)
{
    ps_setDevice(options.isFound("-iphone") && !options.isFound("-ipad"), options.isFound("-retina"));
}

const char* gameApplication_Zarvo_iOS::s_variablesFileName()
{
    return currentLayout().variablesFile;
}

const char* gameApplication_Zarvo_iOS::getVariablesFile()
{
    // A variables file that does not load ends the start. The game's data
    // does not carry these files yet, so a missing one goes unnamed and the
    // engine starts without application variables.
    const char* path = s_variablesFileName();
    // Opened only to learn whether the file is there: the handle is closed again and the path
    // alone goes back to the caller.
    File* file = File::open(path, "rb", 0);
    if (!file) {
        logWarning("gameApplication_Zarvo_iOS::getVariablesFile(): No file ^B%s^^; starting without it.\f", path);
        return nullptr;
    }
    File::close(file);
    return path;
}

void gameApplication_Zarvo_iOS::getWindowSize(int* width, int* height)
{
    ps_getScreenSize(width, height);
}

const char* gameApplication_Zarvo_iOS::getHierarchyFile()
{
    const DeviceLayout& layout = currentLayout();
    devicePieceScale = layout.pieceScale;
    deviceTimeScale = layout.timeScale;
    deviceSpriteScale = layout.spriteScale;
    deviceArtScale = layout.artScale;
    devicePhysicsTimeScale = layout.physicsTimeScale;
    // The tablet row holds -1, so deviceFieldWidth keeps its earlier value there, while both phone
    // rows set it to 854.
    if (layout.fieldWidth >= 0.0f)
        deviceFieldWidth = layout.fieldWidth;
    deviceFieldHeight = layout.fieldHeight;
    return layout.hierarchyFile;
}
