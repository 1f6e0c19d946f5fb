#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/gfx_gles1/gfxrenderer_ogl_es1.h"
#include "engine/platform/application.h"
#include "engine/platform/commandline.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/logsink.h"
#include "engine/platform/random.h"
#include "engine/runtime/enstartup.h"
#include "engine/ui/uihierarchy.h"
#include "game/client/gameapplication_zarvo_ios.h"
#include "game/server/gameserver_zarvo.h"
#include "platform/gl/sanitizeroptions.h"
#include "platform/web/leaksuppressions.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_apphooks.h"
#include "shell/ios_applicationmain.h"
#include "shell/ios_eaglview.h"
#include "shell/ios_programoptions.h"

// The desktop's message bus library, which SDL's X11 video loads, keeps a
// buffer until the process ends, and so do the web view's libraries; the
// leak check of sanitised builds is not about them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n" PLATFORM_WEB_LSAN_SUPPRESSIONS;
}

extern "C" const char* __asan_default_options()
{
    return PLATFORM_GL_ASAN_OPTIONS;
}

namespace {

const char* const kArchive = "data.qzz";

void takeTitleFromBundle()
{
    char title[260];
    if (ps_getBundleValue("CFBundleDisplayName", title, sizeof(title)))
        ps_setAppTitle(title);
}

// The archive sits beside the program; a run from elsewhere finds it there.
bool findArchive(const char* argv0, std::string* why)
{
    std::error_code error;
    if (std::filesystem::exists(kArchive, error))
        return true;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path(argv0).parent_path() : program.parent_path();
    if (!folder.empty() && std::filesystem::exists(folder / kArchive, error) && chdir(folder.c_str()) == 0)
        return true;
    *why = std::string("no data archive: ") + kArchive + " is neither in the working folder nor in " +
        (folder.empty() ? std::string(".") : folder.string());
    return false;
}

// -screenshots: a dialog's picture is taken once it had time to appear.
const unsigned kDialogSettleFrames = 30;
const unsigned kScreenshotEvery = 600;

struct PendingShot {
    unsigned frame;
    std::string name;
};

PendingShot s_dialogShots[8];
unsigned s_dialogShotCount = 0;

// A fade is judged picture by picture: ZARVO2_SHOT_FRAMES=FIRST-LAST takes
// every frame of that stretch as well.
unsigned s_burstFirst = 1;
unsigned s_burstLast = 0;

void burstIfAsked()
{
    const char* asked = std::getenv("ZARVO2_SHOT_FRAMES");
    unsigned first = 0, last = 0;
    if (asked && std::sscanf(asked, "%u-%u", &first, &last) == 2 && first <= last) {
        s_burstFirst = first;
        s_burstLast = last;
    }
}

// Game frames: a dialog or a periodic picture lands on the same frame of
// the game however long loading took.
unsigned currentFrame()
{
    return iOS_gameFrames();
}

// "data/scripts/interface/title.ui" → "title".
std::string dialogName(const char* path)
{
    std::string name = std::filesystem::path(path ? path : "").stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return name.empty() ? "dialog" : name;
}

void onDialogShown(const char* path)
{
    if (s_dialogShotCount == sizeof(s_dialogShots) / sizeof(s_dialogShots[0]))
        return;
    char name[160];
    const unsigned frame = currentFrame();
    std::snprintf(name, sizeof(name), "dialog_%06u_%s", frame, dialogName(path).c_str());
    s_dialogShots[s_dialogShotCount++] = PendingShot {frame + kDialogSettleFrames, name};
}

// -screenshots asks for a picture of every dialog put on screen; without it
// the hierarchy tells nobody.
bool s_pictureDialogs = false;

uiHierarchy::DialogShownHook dialogShownHook()
{
    return s_pictureDialogs ? onDialogShown : nullptr;
}

const bool s_dialogShotsRow = iOS_addAppHooks(iOS_AppHooks {
    "dialog screenshots",
    [] { uiHierarchy::s_setDialogShownHook(dialogShownHook()); },
    [] { return uiHierarchy::s_getDialogShownHook() == dialogShownHook(); },
});

void beforeFrame(unsigned)
{
    // Frames drawn while loading repeat the game's frame: one chance each.
    const unsigned frame = currentFrame();
    static unsigned s_lastFrame = ~0u;
    if (frame == s_lastFrame)
        return;
    s_lastFrame = frame;
    // One picture per frame. A frame's own picture comes first: its frame
    // passes, while a dialog's may wait (a burst shows the dialog anyway).
    if (frame % kScreenshotEvery == 0 || (frame >= s_burstFirst && frame <= s_burstLast)) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%06u", frame);
        gfxRendererOGL_ES1::s_requestScreenshot(name);
        return;
    }
    for (unsigned i = 0; i < s_dialogShotCount; ++i) {
        if (s_dialogShots[i].frame <= frame) {
            gfxRendererOGL_ES1::s_requestScreenshot(s_dialogShots[i].name.c_str());
            s_dialogShots[i] = s_dialogShots[--s_dialogShotCount];
            return;
        }
    }
}

const char kSeedUsage[] =
    "  -seed N             the random numbers of every level follow from N (0 to 4294967295), so the same\n"
    "                      command replays the same game; -fixedstep with autoplay uses 1 by default\n";

void printUsage(std::FILE* out, const char* program)
{
    iOS_ProgramOptions().printUsage(out, program);
    std::fputs(kSeedUsage, out);
}

// → true for a whole number in 0 .. 2^32 - 1, nothing else around it.
bool parseSeed(const char* text, uint32_t* seed)
{
    if (!text || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != 0 || value > 0xFFFFFFFFull)
        return false;
    *seed = static_cast<uint32_t>(value);
    return true;
}

const char* optionValue(const char* name)
{
    const CommandLineOption* option = commandLine().option(name);
    if (!option || !option->found || option->index + 1 >= commandLine().argc())
        return nullptr;
    return commandLine().argv()[option->index + 1];
}

// Tests end the program at the N-th write of a file the player owns
// (ZARVO2_STOP_AT_WRITE=N), before its bytes go out, as a kill at that
// moment would.
std::atomic<long> s_writesToStop(0);

long stoppingWrite(int fd, const void* data, size_t size)
{
    if (s_writesToStop.fetch_sub(1) == 1) {
        logInfo("main(): stopped at a write (ZARVO2_STOP_AT_WRITE)\f");
        raise(SIGKILL);
    }
    return static_cast<long>(::write(fd, data, size));
}

void stopAtWriteIfAsked()
{
    const char* asked = std::getenv("ZARVO2_STOP_AT_WRITE");
    const long count = asked ? std::strtol(asked, nullptr, 10) : 0;
    if (count <= 0)
        return;
    s_writesToStop = count;
    File::setWriteFunction(stoppingWrite);
}

}  // namespace

int main(int argc, char** argv)
{
    LogFileSink console(stderr, true);
    takeTitleFromBundle();
    Application::setBuildInfo(0, "Final", "Final", " - iOS", "11.06.10.0001", "Zarvo 2 HD", "Zarvo 2 iOS");
    // Help is answered before the documents folder is claimed: claiming it
    // starts a new log there, which would empty the last run's.
    if (iOS_ProgramOptions::s_asksForHelp(argc, argv)) {
        printUsage(stdout, argv[0]);
        return 0;
    }
    // A documents folder that is not one, or that another copy of the game
    // holds, ends the start once the command line has been answered.
    const bool folderHeld = ps_initPlatform() != 0;

    // Every layer joined, the game's own tables with them.
    iOS_installHooks();

    // Registers the device options; the program's own follow.
    gameApplication_Zarvo_iOS application;
    commandLine().addOption("-seed", 1, 0);
    // A script to follow is autoplay by itself.
    std::vector<char*> words(argv, argv + argc);
    static char autoplayWord[] = "-autoplay";
    bool scripted = false, autoplayGiven = false;
    for (int i = 1; i < argc; ++i) {
        scripted = scripted || std::strcmp(argv[i], "-autoplay-script") == 0;
        autoplayGiven = autoplayGiven || std::strcmp(argv[i], "-autoplay") == 0;
    }
    if (scripted && !autoplayGiven)
        words.push_back(autoplayWord);
    words.push_back(nullptr);
    argc = static_cast<int>(words.size()) - 1;
    argv = words.data();

    iOS_ProgramOptions options;
    std::string problem;
    iOS_ProgramOptions::Result parsed = options.parse(commandLine(), argc, argv, &problem);
    uint32_t seed = 1;
    bool seedGiven = false;
    if (parsed == iOS_ProgramOptions::RUN) {
        commandLine().parse(argc, argv);
        if (const char* text = optionValue("-seed")) {
            seedGiven = true;
            if (!parseSeed(text, &seed)) {
                problem = std::string("-seed wants a whole number from 0 to 4294967295, not '") + text + "'";
                parsed = iOS_ProgramOptions::REFUSED;
            }
        }
    }
    switch (parsed) {
    case iOS_ProgramOptions::HELP: printUsage(stdout, argv[0]); return 0;
    case iOS_ProgramOptions::REFUSED:
        std::fprintf(stderr, "%s: %s\n", argv[0], problem.c_str());
        printUsage(stderr, argv[0]);
        return 2;
    default: break;
    }
    // The same command replays the same game: a fixed step with autoplay
    // has a fixed seed unless one is given.
    if (seedGiven || (options.fixedStep() && options.autoplay())) {
        randomSeed(seed);
        gameServer_Zarvo::s_setProgramSeed(seed);
    }
    if (!folderHeld) {
        std::fprintf(stderr, "%s: cannot start: %s\n", argv[0], ps_getStartProblem());
        return 1;
    }
    if (!findArchive(argv[0], &problem)) {
        std::fprintf(stderr, "%s: cannot start: %s\n", argv[0], problem.c_str());
        return 1;
    }
    if (!options.screenshotFolder().empty()) {
        gfxRendererOGL_ES1::s_setScreenshotFolder(options.screenshotFolder().c_str());
        s_pictureDialogs = true;
        burstIfAsked();
    }
    // Frames nobody looks at need not be drawn: the game's clock and logic
    // do not read the picture.
    gfxRenderer::s_setDrawing(!options.noDraw());
    // The rows that follow the options take them now.
    iOS_installHooks();
    stopAtWriteIfAsked();

    enStartup(&application, argc, argv);
    // Off the phone the device options stand in for the device itself.
    gameApplication_Zarvo_iOS::s_selectDevice(commandLine());

    // The shell launches the game, runs its frames and ends it.
    iOS_ShellOptions shell;
    shell.maxFrames = options.frames();
    shell.fixedStep = options.fixedStep();
    if (!options.screenshotFolder().empty())
        shell.beforeFrame = beforeFrame;
    const int code = iOS_ApplicationMain(shell);
    if (code != 0)
        std::fprintf(stderr, "%s: ended with status %d (the log above says why)\n", argv[0], code);
    return code;
}
