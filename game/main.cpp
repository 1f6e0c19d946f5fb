#include <cstdio>

#include "engine/platform/application.h"
#include "engine/platform/commandline.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/logsink.h"
#include "engine/platform/memorymanager.h"

namespace {

const char* const kVersionText = "2.0.7";

// The devices the program can run as; a tablet when none is given.
void registerDeviceOptions()
{
    commandLine().addOption("-iphone", 0, 0);
    commandLine().addOption("-ipad", 0, 0);
    commandLine().addOption("-retina", 0, 0);
}

void takeTitleFromBundle()
{
    char title[260];
    if (ps_getBundleValue("CFBundleDisplayName", title, sizeof(title)))
        ps_setAppTitle(title);
}

int mountDataArchive()
{
    if (!File::loadArchive("data.qzz", 1)) {
        logError("main(): ^RCannot mount \"data.qzz\".^^\f");
        return 0;
    }
    logInfo("File::loadArchive( ^Bdata.qzz^^ )\f");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    memoryManager()->initialize();
    LogFileSink console(stderr, true);
    takeTitleFromBundle();
    Application::setBuildInfo(0, "Final", "Final", " - iOS", kVersionText, "Zarvo 2 HD", "Zarvo 2 iOS");
    ps_initPlatform();

    int exitCode = ps_getExitCode();
    {
        Application application;
        registerDeviceOptions();
        Application::setCommandLine(argc, argv);
        ps_setDevice(commandLine().isFound("-iphone") && !commandLine().isFound("-ipad"),
                     commandLine().isFound("-retina"));
        if (!application.initialize() || !mountDataArchive() || !ps_loadLanguage()) {
            exitCode = 1;
        } else if (ps_startApplication(&application)) {
            ps_endApplication(&application);
        }
        application.shutdown();
    }
    memoryManager()->report(1, 0);
    return exitCode;
}
