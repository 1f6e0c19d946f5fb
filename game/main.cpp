#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/logsink.h"
#include "engine/platform/memorymanager.h"

namespace {

// The HTML log goes to $ZARVO2_HOME when set, else to the current folder.
std::string htmlLogPath()
{
    std::string folder;
    if (const char* home = std::getenv("ZARVO2_HOME")) {
        folder = home;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
    }
    return folder + ps_getAppName() + ".html";
}

}  // namespace

int main()
{
    ps_setAppTitle("Zarvo 2");
    memoryManager()->initialize();
    logSetThreadName("^WMainThread^^");

    LogFileSink console(stderr, true);
    const std::string path = htmlLogPath();
    LogHtmlSink html(path.c_str());

    logInfo("^W%s^^\f", ps_getAppTitle());
    logIndent();
    logInfo("Log written to %s\f", html.isOpen() ? path.c_str() : "nowhere");
    logUnindent();
    memoryManager()->report(1, 0);
    return 0;
}
