#pragma once

#include <cstdint>

#include "engine/common/qz3_list.h"
#include "engine/platform/prefssection.h"

class gvFileFactory;
class psAnalytics;
class StringTable;

// An uncaught exception or fatal error as the exception callbacks see it.
struct psException {
    const char* name;
    const char* reason;
};

typedef void (*ExceptionCallback)(const psException* exception);

// Base of the program's application object: owns the file layer, the GVF
// document cache, the preferences and the string table, builds the paths of
// the per-application files and guards the garbage-collection switch of the
// asset caches. The engine application overrides the hooks.
class Application {
public:
    enum { PATH_SIZE = 260 };

    Application();
    virtual ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // File layer, document cache, preferences, banner, string table;
    // → the result of onInitialize(), or 0.
    int initialize();
    // → the result of File::shutdown().
    int shutdown();

    virtual int onInitialize() { return 1; }
    virtual int startup() { return 1; }
    virtual int update() { return 1; }
    virtual int terminate() { return 1; }

    // Each overwrites its own static buffer: copy the result before the next call.
    static const char* makeAppFilePath(const char* folder, const char* suffix);
    static const char* makeFilePath(const char* folder, const char* name);

    static void disableGarbageCollection();
    static void enableGarbageCollection();
    static int isGarbageCollectionEnabled();

    void addExceptionCallback(ExceptionCallback callback);
    void _notifyException(const psException* exception);

    static void setBuildInfo(int number, const char* type, const char* tag, const char* platform, const char* version,
        const char* product, const char* platformTitle);
    static void setCommandLine(int argc, char** argv);
    static Application* onExit(Application* application) { return application; }
    static Application* exitPlatform(Application* application) { return application; }

    // The first application constructed.
    static Application* instance();
    static StringTable* stringTable();

    gvFileFactory* fileFactory() const { return m_fileFactory; }
    psAnalytics* analytics() const { return m_analytics; }
    void setAnalytics(psAnalytics* analytics) { m_analytics = analytics; }

private:
    void releaseServices();

    gvFileFactory* m_fileFactory;
    psAnalytics* m_analytics;
    qz3_list<ExceptionCallback> m_exceptionCallbacks;
};

// The "Application" preferences section.
class ApplicationPrefs : public PrefsSection {
public:
    enum { LANGUAGE_SIZE = 256 };

    ApplicationPrefs();
    int serialize(GVFileIter* cursor) override;

    char language[LANGUAGE_SIZE];
};

ApplicationPrefs& applicationPrefs();
