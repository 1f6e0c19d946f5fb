#include "engine/platform/ios/ios_platform.h"

#include <cstdarg>
#include <cstdio>

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

const size_t kTextSize = 260;
const size_t kMessageSize = 4095;

char s_appTitle[kTextSize] = "Game";

// The memory manager sits below this layer; hand it the services its
// out-of-memory stop shows and names.
const bool s_servicesInstalled = (MemoryManager::setPlatformServices(ps_messageBox, ps_getAppTitle), true);

}  // namespace

void ps_messageBox(void* /*owner*/, const char* title, const char* format, ...)
{
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n%s\n", title, message);
    std::fflush(stderr);
    logError("%s\n%s\f", title, message);
}

const char* ps_getAppName()
{
    return "game";
}

const char* ps_getAppTitle()
{
    return s_appTitle;
}

void ps_setAppTitle(const char* title)
{
    std::snprintf(s_appTitle, sizeof(s_appTitle), "%s", title ? title : "");
}
