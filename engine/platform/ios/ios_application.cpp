#include "engine/platform/application.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/preferences.h"
#include "engine/platform/thread.h"

namespace {

const char* const kRule = "^W-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-^^\f";

void logFolders()
{
    logInfo("^WOutput Folders:\f");
    logIndent();
    logInfo("Cache:            \"^G%s^^\"\f", ps_getCacheFolder());
    logInfo("Common App. Data: \"^G%s^^\"\f", ps_getCommonAppDataFolder());
    logInfo("User Data:        \"^G%s^^\"\f", ps_getUserDataFolder());
    logUnindent();
}

}  // namespace

int ps_startApplication(Application* application)
{
    if (!application || !application->startup())
        return 0;
    logFolders();
    logInfo(kRule);
    logInfo("^W               Beginning Application Loop^^\f");
    logInfo(kRule);
    return 1;
}

int ps_tickApplication(Application* application)
{
    const int result = application->update();
    if (result == 1 && application->fileFactory())
        application->fileFactory()->garbageCollect(0);
    return result ^ 1;
}

void ps_endApplication(Application* application)
{
    logInfo(kRule);
    logInfo("^W                 Ending Application Loop^^\f");
    logInfo(kRule);
    Preferences::save();
    if (application)
        application->terminate();
}

int ps_threadEntry(Thread* thread)
{
    return thread ? thread->run() : 0;
}
