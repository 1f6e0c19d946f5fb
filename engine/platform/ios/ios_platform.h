#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class Application;
class Thread;

// The platform services through which the engine and the game reach the
// operating system. Fixed texts are at most 259 characters.

// --- Time ---------------------------------------------------------------
// A monotonic 64-bit clock in microseconds; only differences mean anything.
int64_t ps_getMicroseconds();
void ps_sleepMicroseconds(int microseconds);
// 0 yields.
void ps_sleepMilliseconds(int milliseconds);

// --- Folders, identity and start ----------------------------------------
// Folders, version, title and the HTML log; once, before the engine starts.
// The documents folder is locked for this process: → 0, with the HTML log
// not opened, when it is not a folder or another copy of the game holds it
// (ps_getStartProblem says which); the folders are set all the same.
int ps_initPlatform();
// Why the last ps_initPlatform() refused the documents folder; "" when it did not.
const char* ps_getStartProblem();
// Makes the bundle folder (the one holding the data archive) current.
void ps_setWorkingDirectoryToBundle();
void ps_initUserFolders();
const char* ps_getDocumentsFolder();
const char* ps_getTemporaryFolder();
const char* ps_getCommonAppDataFolder();
const char* ps_getUserDataFolder();
const char* ps_getCacheFolder();
const char* ps_getAppName();
const char* ps_getVersion();
const char* ps_getAppTitle();
void ps_setAppTitle(const char* title);
// The bundle's "QZ3_iTunesProductNumber"; "" when missing.
const char* ps_getStoreProductNumber();
// A bundle identity value by key into out (size bytes); → 1 when present.
int ps_getBundleValue(const char* key, char* out, size_t size);
// A bundle value as text; empty when missing. The program's bundle writes
// an empty value for every service that is not set up.
std::string ps_getBundleText(const char* key);
int ps_getExitCode();
// Whether a cached asset asked for again with parameters must be reloaded.
int ps_needsReload(const void* current, const void* requested);

// --- Application frame ----------------------------------------------------
int ps_startApplication(Application* application);
// → 1 when the loop has ended, else 0.
int ps_tickApplication(Application* application);
void ps_endApplication(Application* application);

// --- Application life ------------------------------------------------------
// The shell reports what the operating system tells the application; the
// notices reach every observer (the analytics client pauses, resumes and
// ends its session on them).
// Posts the became-active notice and sends the marketing open request.
void ps_applicationDidBecomeActive();
void ps_applicationWillResignActive();
// Runs what other threads handed to the main thread, then posts the notice.
void ps_applicationWillTerminate();
// Runs the task at once on the main thread, else on the main thread's next
// frame (ps_tickApplication turns the platform's run loop).
void ps_runOnMainThread(std::function<void()> task);

// --- Marketing ---------------------------------------------------------------
// Each returns 1 when a request was made (or handed to the main thread) and
// 0 when the bundle lacks the token, the secret or the service address.
// 1 when the bundle names the token, the secret and the service address:
// the placements can show; nothing is sent.
int ps_marketingEnabled();
int ps_marketingOpen();
int ps_marketingContent(const char* placement);
int ps_marketingMoreGames();
int ps_marketingLoadScreen();
int ps_marketingLevelComplete();
int ps_marketingGameOver();
int ps_marketingMainMenu();

// --- Language -----------------------------------------------------------
// The preferred language's two letters, lower case, in the two top bytes
// and blanks below; four blanks when there is none.
uint32_t ps_getLanguageCode();
// The folder name for a code: "french" for 'f','r'; "english" for others.
const char* ps_getLanguageFolderName(uint32_t code);
int ps_loadLanguage();
int ps_loadLanguageFolder(const char* name);

// --- Crash handling -----------------------------------------------------
int __ps_initExceptionHandling();

// --- Dialogs, files and screen -------------------------------------------
// Shows a message to the user; returns at once. For now the message goes to
// standard error and to the log.
void ps_messageBox(void* owner, const char* title, const char* format, ...) __attribute__((format(printf, 3, 4)));
// → 1 when the folder (and its parents) exists afterwards.
int ps_createDirectory(const char* path);
// out holds 260 bytes.
void ps_getAbsolutePath(const char* path, char* out);
int ps_removeDirectory(const char* path);
int ps_removeFile(const char* path);
void ps_openURL(const char* url);
// The device the program runs as (the options "-iphone", "-ipad", "-retina").
void ps_setDevice(bool phone, bool retina);
// Portrait size in pixels.
void ps_getScreenSize(int* width, int* height);
bool ps_isPhone();
bool ps_isPad();
bool ps_isRetina();
float ps_getScreenRotation();
// The view sets the rotation it shows.
void ps_setScreenRotation(float degrees);
// Grouped by thousands with ",", the sign in front. → buffer.
char* ps_formatThousands(int64_t value, char* buffer, size_t size);

// --- Threads ------------------------------------------------------------
// The start routine of every engine thread.
int ps_threadEntry(Thread* thread);
