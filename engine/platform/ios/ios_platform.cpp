#include "engine/platform/ios/ios_platform.h"
#include "platform/app/alert.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/log.h"
#include "engine/platform/logsink.h"
#include "engine/platform/memorymanager.h"
#include "platform/app/bundle.h"
#include "platform/foundation/folderlock.h"
#include "platform/foundation/folders.h"
#include "platform/foundation/runloop.h"

namespace {

const size_t kTextSize = 260;
const size_t kMessageSize = 4095;

char s_appTitle[kTextSize] = "Game";
char s_version[kTextSize] = "x.x.x.x";
char s_documents[kTextSize] = "";
char s_temporary[kTextSize] = "";
char s_userData[kTextSize] = "";
char s_commonAppData[kTextSize] = "";
char s_cache[kTextSize] = "";
std::string s_startProblem;

std::unique_ptr<LogHtmlSink> s_htmlLog;

// The memory manager sits below this layer; hand it the services its
// out-of-memory stop shows and names.
const bool s_servicesInstalled = (MemoryManager::setPlatformServices(ps_messageBox, ps_getAppTitle), true);

void copyText(char* out, const std::string& text)
{
    std::snprintf(out, kTextSize, "%s", text.c_str());
}

// The documents folder is this process's alone while it runs: a second copy
// of the game would write the same files. → "" when held, else why not.
std::string claimDocumentsFolder(const char* folder)
{
    int error = 0;
    char text[kTextSize * 2];
    std::string named(folder);
    while (named.size() > 1 && named.back() == '/')
        named.pop_back();
    folder = named.c_str();
    // A folder the player may not look into holds the game's files all the
    // same: none can be read or kept, and the player hears which folder.
    // Something else at its name, or under a file, is told by the claim
    // below as what it is.
    struct stat status;
    if (::stat(folder, &status) == 0 ? S_ISDIR(status.st_mode) && ::access(folder, R_OK | X_OK) != 0
                                     : errno != ENOENT && errno != ENOTDIR)
        fileTellUnreadable(folder, errno, "ps_initPlatform()");
    switch (pf::FolderLock::claim(folder, &error)) {
    case pf::FolderLock::HELD: {
        // Holding the folder, no writer of another copy can be under way.
        // The folder may be shared with other programs: only the temporaries
        // of the files the game writes through File::writeAtomically go.
        // Copies of damaged files are written through it too.
        const std::string settings = std::string(ps_getAppName()) + ".prefs.gvf";
        std::vector<std::string> files;
        for (const std::string& file :
            {settings, std::string("profiles.gvf"), std::string("profiles/#.gvf"), std::string("savegames/*/#.sav")})
            files.insert(files.end(), {file, file + ".damaged", file + ".damaged#"});
        files.push_back("gamecenter.txt");
        files.push_back("notices.gvf");
        std::vector<const char*> written;
        for (const std::string& file : files)
            written.push_back(file.c_str());
        File::removeStaleTemporaries(folder, written.data(), written.size());
        return std::string();
    }
    case pf::FolderLock::IN_USE:
        std::snprintf(text, sizeof(text),
            "The game is already running with the documents folder \"%s\"; this copy ends and leaves it alone.",
            folder);
        return text;
    case pf::FolderLock::NOT_A_FOLDER:
        if (error != 0)
            std::snprintf(
                text, sizeof(text), "The documents folder \"%s\" cannot be made: %s.", folder, std::strerror(error));
        else
            std::snprintf(text, sizeof(text),
                "The documents folder \"%s\" is not a folder: something else has that name. Move it away or set "
                "ZARVO2_HOME to a folder.",
                folder);
        return text;
    case pf::FolderLock::UNLOCKABLE: break;
    }
    logWarning("ps_initPlatform(): \"%s\" cannot be locked (%s); another copy of the game would not be noticed.\f",
        folder, std::strerror(error));
    return std::string();
}

}  // namespace

void ps_messageBox(void* /*owner*/, const char* title, const char* format, ...)
{
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n%s\n", title ? title : "", message);
    std::fflush(stderr);
    logError("%s\n%s\f", title ? title : "", message);
    pa::Alert::show(title ? title : "", message, "OK");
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

const char* ps_getVersion()
{
    return s_version;
}

const char* ps_getStoreProductNumber()
{
    static char s_number[kTextSize];
    if (!ps_getBundleValue("QZ3_iTunesProductNumber", s_number, sizeof(s_number)))
        s_number[0] = 0;
    return s_number;
}

int ps_getExitCode()
{
    return 0;
}

int ps_needsReload(const void* /*current*/, const void* /*requested*/)
{
    return 1;
}

void ps_setWorkingDirectoryToBundle()
{
    const std::string folder = pa::Bundle::path();
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        logWarning("ps_setWorkingDirectoryToBundle(): cannot enter \"%s\"\f", folder.c_str());
}

void ps_initUserFolders()
{
    copyText(s_documents, pf::Folders::documents());
    copyText(s_temporary, pf::Folders::temporary());
}

const char* ps_getDocumentsFolder()
{
    return s_documents;
}

const char* ps_getTemporaryFolder()
{
    return s_temporary;
}

const char* ps_getCommonAppDataFolder()
{
    return s_commonAppData;
}

const char* ps_getUserDataFolder()
{
    return s_userData;
}

const char* ps_getCacheFolder()
{
    return s_cache;
}

int ps_initPlatform()
{
    // The thread that starts the platform runs the frames and the run loop.
    pf::RunLoop::main();
    ps_setWorkingDirectoryToBundle();
    ps_initUserFolders();
    s_startProblem = claimDocumentsFolder(s_documents);
    char version[kTextSize];
    if (ps_getBundleValue("CFBundleVersion", version, sizeof(version)))
        std::snprintf(s_version, sizeof(s_version), "%s", version);
    ps_setAppTitle((std::string(s_appTitle) + " " + s_version).c_str());
    std::snprintf(s_userData, sizeof(s_userData), "%s", s_documents);
    std::snprintf(s_commonAppData, sizeof(s_commonAppData), "%s", s_documents);
    std::snprintf(s_cache, sizeof(s_cache), "%s", s_temporary);
    if (!s_startProblem.empty()) {
        logError("ps_initPlatform(): %s\f", s_startProblem.c_str());
        // The log in that folder is the other copy's, or has nowhere to go.
        s_htmlLog.reset();
        return 0;
    }
    if (!s_htmlLog)
        s_htmlLog.reset(new LogHtmlSink(Application::makeAppFilePath(s_userData, ".html")));
    return 1;
}

const char* ps_getStartProblem()
{
    return s_startProblem.c_str();
}
