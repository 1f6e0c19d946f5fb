/*
 * Brings up the process-wide services in a fixed order, hands over to onInitialize() and takes
 * them down at shutdown. The state sits in file statics, so the first Application made is the one
 * instance() answers. The switch that asset caches query before collecting, the exception
 * callbacks and the language preference live here as well.
 */
#include "engine/platform/application.h"

#include <cstdio>
#include <string>

#include "engine/common/factory.h"
#include "engine/platform/commandline.h"
#include "engine/platform/file.h"
#include "engine/platform/filenotices.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/mutex.h"
#include "engine/platform/preferences.h"
#include "engine/platform/stringtable.h"

namespace {

Application* s_instance = nullptr;
StringTable* s_stringTable = nullptr;
bool s_crashHandlersInstalled = false;
char s_appFilePath[Application::PATH_SIZE];
char s_filePath[Application::PATH_SIZE];
bool s_garbageCollectionDisabled = false;

struct BuildInfo {
    int number = 0;
    const char* texts[6] = {};
};
BuildInfo s_buildInfo;

// Built on first use, so it is ready even for a call made during static initialization.
Mutex& garbageCollectionMutex()
{
    static Mutex s_mutex;
    return s_mutex;
}

int fail(const char* message)
{
    logError("Application::initialize(): ^R%s^^\f", message);
    return 0;
}

}  // namespace

Application::Application() : m_fileFactory(nullptr), m_analytics(nullptr)
{
    if (!s_instance) {
        s_instance = this;
        // Asset caches ask the application before they collect.
        FactoryBase::setCollectionQuery(isGarbageCollectionEnabled);
        // The flag outlives the object, so the handlers are installed once per process; after a
        // failure the next first Application tries again.
        if (!s_crashHandlersInstalled)
            s_crashHandlersInstalled = __ps_initExceptionHandling() != 0;
    }
    logSetThreadName("^WMainThread^^");
}

Application::~Application()
{
    // Harmless for the services after an earlier shutdown(): m_fileFactory is null by then and
    // releaseServices() returns.
    shutdown();
    if (s_instance == this)
        s_instance = nullptr;
}

// A failed step returns 0 at once and undoes nothing; what was made by then is released by
// shutdown().
int Application::initialize()
{
    if (!File::initialize(0))
        return fail("Failed to initialize the file system.");
    m_fileFactory = memNew(MEM_GVF, gvFileFactory)();
    if (!m_fileFactory)
        return fail("Failed to create the file factory.");
    if (!m_fileFactory->initialize())
        return fail("Failed to initialize the file factory.");
    // Before anything that may find a damaged file and tell of it.
    const std::string notices = std::string(ps_getUserDataFolder()) + "notices.gvf";
    FileNotices::s_open(notices.c_str());
    const char* path = makeAppFilePath(ps_getCommonAppDataFolder(), ".prefs.gvf");
    if (!Preferences::open(path, 0))
        return fail("Failed to initialize preferences.");
    if (!Preferences::load(0))
        return fail("Failed to load preferences.");
    logInfo("^W%s^^\f", ps_getAppTitle());
    logIndent();
    logInfo("%s\f", ps_getVersion());
    logUnindent();
    // A repeated initialize() replaces the table, so pointers taken from stringTable() before it
    // no longer hold.
    memDelete(MEM_MAIN, s_stringTable);
    s_stringTable = memNew(MEM_MAIN, StringTable)(97, 128);
    return onInitialize();
}

void Application::releaseServices()
{
    // Only the object that made the process-wide services takes them down.
    if (!m_fileFactory)
        return;
    // Preferences close while the notices they may report to are still open, and the file factory
    // goes last.
    Preferences::close();
    FileNotices::s_close();
    memDelete(MEM_MAIN, s_stringTable);
    s_stringTable = nullptr;
    memDelete(MEM_GVF, m_fileFactory);
    m_fileFactory = nullptr;
}

int Application::shutdown()
{
    releaseServices();
    return File::shutdown();
}

// Adds no separator, so the folder must end with one: "Data/", an application named "Game" and
// ".prefs.gvf" give "Data/Game.prefs.gvf". The result lies in a shared buffer that the next call
// overwrites.
const char* Application::makeAppFilePath(const char* folder, const char* suffix)
{
    std::snprintf(
        s_appFilePath, sizeof(s_appFilePath), "%s%s%s", folder ? folder : "", ps_getAppName(), suffix ? suffix : "");
    return s_appFilePath;
}

// Uses a buffer of its own, so its result survives a makeAppFilePath() call but not another call
// of this method.
const char* Application::makeFilePath(const char* folder, const char* name)
{
    std::snprintf(s_filePath, sizeof(s_filePath), "%s%s", folder ? folder : "", name ? name : "");
    return s_filePath;
}

// A flag, not a count: after two calls a single enableGarbageCollection() turns collection on
// again.
void Application::disableGarbageCollection()
{
    MutexLock lock(garbageCollectionMutex());
    s_garbageCollectionDisabled = true;
}

void Application::enableGarbageCollection()
{
    MutexLock lock(garbageCollectionMutex());
    s_garbageCollectionDisabled = false;
}

int Application::isGarbageCollectionEnabled()
{
    MutexLock lock(garbageCollectionMutex());
    return s_garbageCollectionDisabled ? 0 : 1;
}

void Application::addExceptionCallback(ExceptionCallback callback)
{
    m_exceptionCallbacks.append(callback);
}

void Application::_notifyException(const psException* exception)
{
    // Callbacks run in the order they were added, on the thread that reports the exception.
    for (auto* node = m_exceptionCallbacks.head(); node; node = node->next)
        if (node->value)
            node->value(exception);
}

void Application::setBuildInfo(int number, const char* type, const char* tag, const char* platform, const char* version,
    const char* product, const char* platformTitle)
{
    s_buildInfo.number = number;
    const char* texts[6] = {type, tag, platform, version, product, platformTitle};
    // Only the pointers are kept, so the strings have to outlive their use.
    for (int i = 0; i < 6; ++i)
        s_buildInfo.texts[i] = texts[i];
}

void Application::setCommandLine(int argc, char** argv)
{
    commandLine().parse(argc, argv);
}

Application* Application::instance()
{
    return s_instance;
}

StringTable* Application::stringTable()
{
    return s_stringTable;
}

ApplicationPrefs::ApplicationPrefs() : PrefsSection("Application"), language() { }

int ApplicationPrefs::serialize(GVFileIter* cursor)
{
    cursor->valueStringBuffer("Language", language, sizeof(language), "");
    return 1;
}

// A static section, so the first load of the preferences serves it.
ApplicationPrefs s_applicationPrefs;

ApplicationPrefs& applicationPrefs()
{
    return s_applicationPrefs;
}
