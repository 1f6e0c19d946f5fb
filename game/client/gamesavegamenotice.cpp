#include "game/client/gamesavegamenotice.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/object.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/shared/gameservices.h"

namespace {

// One kind of write: a failure is news unless it was told since the last
// write of that kind worked.
struct WriteWatch {
    unsigned seenWritten = 0;
    unsigned seenFailed = 0;
    bool told = false;

    bool failedAnew(unsigned written, unsigned failed)
    {
        if (written != seenWritten) {
            seenWritten = written;
            told = false;
        }
        const bool failedNow = failed != seenFailed;
        seenFailed = failed;
        return failedNow && !told;
    }
};

WriteWatch g_saves;
WriteWatch g_playerFiles;
bool g_preferencesTold = false;
size_t g_damagesTold = 0;
std::deque<std::string> g_pending;
std::string g_shown;
int g_framesLeft = 0;
int g_timesShown = 0;

// The language's text of the key; the English one when the language has none.
std::string localized(const char* key, const char* english)
{
    StringTable* strings = Application::stringTable();
    if (!strings)
        return english;
    char* text = strToUtf8(strings->translate(key));
    std::string result = (text && text[0] && strcmp(text, key) != 0) ? text : english;
    memFree(MEM_MAIN, text);
    return result;
}

void fill(std::string& text, const char* field, const std::string& value)
{
    const std::string mark = std::string("{") + field + "}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

// Paths are told from the documents folder down, as the player sees it.
std::string shownPath(const std::string& path)
{
    const char* folder = ps_getUserDataFolder();
    const size_t length = folder ? strlen(folder) : 0;
    if (length && path.size() > length && path.compare(0, length, folder) == 0)
        return path.substr(length);
    return path;
}

void queue(const std::string& text)
{
    if (text.empty() || (g_framesLeft > 0 && text == g_shown))
        return;
    for (const std::string& waiting : g_pending)
        if (waiting == text)
            return;
    g_pending.push_back(text);
}

void show(uiHierarchy* ui, const std::string& message)
{
    uiDialog* dialog = ui->loadDialog(gameSaveGameNotice::DIALOG);
    if (!dialog)
        return;
    if (Object* text = Object::find(dialog, &uiTextWidget::s_type, "...Text", 0)) {
        uint32_t* wide = nullptr;
        strToUtf32(&wide, message.c_str());
        static_cast<uiTextWidget*>(text)->showText(wide);
        memFree(MEM_MAIN, wide);
    }
    ui->showDialog(gameSaveGameNotice::DIALOG);
    logWarning("gameSaveGameNotice: the player is told: \"%s\"\f", message.c_str());
    g_shown = message;
    g_framesLeft = gameSaveGameNotice::SHOW_FRAMES;
    ++g_timesShown;
}

// Everything new since the last frame, in the order it happened at start.
void collect()
{
    if (!g_preferencesTold) {
        const Preferences::Report report = Preferences::report();
        if (report.reset != Preferences::NOT_RESET) {
            g_preferencesTold = true;
            queue(gameSaveGameNotice::s_preferencesMessage(report));
        }
    }
    for (ProfileFile::Damage damage; ProfileFile::s_damage(g_damagesTold, &damage); ++g_damagesTold)
        queue(gameSaveGameNotice::s_damageMessage(damage));

    // Saves and the player's other files fail together on a full disk: the
    // player hears it once, until writes of the kind still told work again.
    const ProfileFile::Outcome profiles = ProfileFile::s_outcome();
    const Preferences::Report preferences = Preferences::report();
    const gameServices::SaveOutcome saves = gameServices::s_saveOutcome();
    const bool filesNews =
        g_playerFiles.failedAnew(profiles.written + preferences.written, profiles.failed + preferences.failed);
    const bool savesNews = g_saves.failedAnew(saves.saved, saves.failed);
    if (!filesNews && !savesNews)
        return;
    if (!g_playerFiles.told && !g_saves.told) {
        const bool full = (filesNews && (profiles.diskFull || preferences.diskFull)) || (savesNews && saves.diskFull);
        queue(localized(full ? "NOTICE_SAVE_DISK_FULL" : "NOTICE_SAVE_FAILED", gameSaveGameNotice::s_message(full)));
    }
    g_playerFiles.told |= filesNews;
    g_saves.told |= savesNews;
}

}  // namespace

const char* const gameSaveGameNotice::DIALOG = "data/scripts/interface/savegame_notice.ui";

const char* gameSaveGameNotice::s_message(bool diskFull)
{
    return diskFull ? "Your progress could not be saved: the disk is full" : "Your progress could not be saved";
}

std::string gameSaveGameNotice::s_damageMessage(const ProfileFile::Damage& damage)
{
    std::string text;
    if (damage.kind == ProfileFile::LIST) {
        text = damage.keptAs.empty()
            ? localized("NOTICE_LIST_MISSING",
                  "The list of players was missing. Players found again from their own files: {count}.")
            : localized("NOTICE_LIST_DAMAGED",
                  "The list of players was damaged and is kept as {file}. "
                  "Players found again from their own files: {count}.");
        fill(text, "count", std::to_string(damage.found));
    } else if (damage.kind == ProfileFile::LIST_UNMATCHED) {
        text = damage.keptAs.empty()
            ? localized("NOTICE_LIST_UNMATCHED_UNKEPT",
                  "The list of players did not match the players' files. "
                  "Players found again from their own files: {count}.")
            : localized("NOTICE_LIST_UNMATCHED",
                  "The list of players did not match the players' files and is kept as {file}. "
                  "Players found again from their own files: {count}.");
        fill(text, "count", std::to_string(damage.found));
    } else if (damage.kind == ProfileFile::LIST_RENAMED) {
        text = damage.keptAs.empty() ? localized("NOTICE_LIST_RENAMED_UNKEPT",
                                           "Names in the list of players were damaged. Players named again: {names}. "
                                           "Every player's progress is kept.")
                                     : localized("NOTICE_LIST_RENAMED",
                                           "Names in the list of players were damaged; the list is kept as {file}. "
                                           "Players named again: {names}. Every player's progress is kept.");
        fill(text, "names", damage.owner);
    } else if (damage.keptAs.empty()) {
        text = localized("NOTICE_FILE_LOST",
            "{file} was damaged and no copy of it could be kept; it is left as it is and nothing is written over it.");
    } else if (damage.kind == ProfileFile::PROFILE) {
        text = damage.owner.empty()
            ? localized("NOTICE_PROFILE_DAMAGED_UNNAMED",
                  "A player's progress was damaged and is kept as {file}. Every other player is kept.")
            : localized("NOTICE_PROFILE_DAMAGED",
                  "The progress of {name} was damaged and is kept as {file}; "
                  "{name} starts again. Every other player is kept.");
        fill(text, "name", damage.owner);
    } else if (damage.kind == ProfileFile::PROFILE_PARTLY_KEPT) {
        text = damage.owner.empty()
            ? localized("NOTICE_PROFILE_PARTLY_KEPT_UNNAMED",
                  "A player's progress was damaged and is kept as {file}; what could be read of it is kept. "
                  "Every other player is kept.")
            : localized("NOTICE_PROFILE_PARTLY_KEPT",
                  "The progress of {name} was damaged and is kept as {file}; {name} keeps what could be read of "
                  "it. Every other player is kept.");
        fill(text, "name", damage.owner);
    } else if (damage.kind == ProfileFile::SAVED_GAME) {
        text = localized("NOTICE_SAVEDGAME_DAMAGED",
            "The saved game was damaged and is kept as {file}; it cannot be "
            "resumed. Your players and progress are kept.");
    } else {
        text = localized("NOTICE_FILE_DAMAGED", "A damaged file is kept as {file}.");
    }
    fill(text, "file", shownPath(damage.keptAs.empty() ? damage.path : damage.keptAs));
    return text;
}

std::string gameSaveGameNotice::s_preferencesMessage(const Preferences::Report& report)
{
    std::string text;
    if (report.reset == Preferences::DAMAGED && report.keptAs[0]) {
        text = localized("NOTICE_PREFS_DAMAGED",
            "The settings were damaged and are kept as {file}; the defaults "
            "are used. Your players and progress are kept.");
        fill(text, "file", shownPath(report.keptAs));
    } else if (report.reset != Preferences::NOT_RESET) {
        text = localized(
            "NOTICE_PREFS_LOST", "The settings were lost; the defaults are used. Your players and progress are kept.");
    }
    return text;
}

void gameSaveGameNotice::s_update(uiHierarchy* ui)
{
    collect();
    if (!ui)
        return;
    if (g_framesLeft > 0 && --g_framesLeft == 0) {
        ui->hideDialog(DIALOG);
        return;  // the next text comes on the next frame
    }
    if (g_framesLeft == 0 && !g_pending.empty()) {
        const std::string next = g_pending.front();
        g_pending.pop_front();
        show(ui, next);
    }
}

int gameSaveGameNotice::s_framesLeft()
{
    return g_framesLeft;
}

int gameSaveGameNotice::s_timesShown()
{
    return g_timesShown;
}

const std::string& gameSaveGameNotice::s_lastShown()
{
    return g_shown;
}
