/*
 * Tells the player, in a strip of text, about damaged or unreadable files and failed writes. Once
 * a frame s_update polls the sources through collect, which turns what is new into localised
 * entries and queues them in g_pending. putUp moves entries from there to g_onScreen while they
 * fit, and show writes them into the dialog, one below the other. countSeen reports notices that
 * stayed up long enough back to FileNotices, and the countdown in g_framesLeft hides the strip.
 * These functions share plain global state with no locking of its own.
 */
#include "game/client/gamesavegamenotice.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/filenotices.h"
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

    // Both arguments are running totals, compared with those of the last call. From (3, 0), a call
    // with (3, 1) is news; once the caller has set told, (3, 2) is not; (4, 2) clears told, so (4,
    // 3) is news again. The caller must set told itself, because collect may decide to stay
    // silent.
    bool failedAnew(unsigned written, unsigned failed)
    {
        if (written != seenWritten) {
            seenWritten = written;
            told = false;
        }
        // The failures are taken in even when they are not told, so an old one does not come up as
        // news after the next write that works.
        const bool failedNow = failed != seenFailed;
        seenFailed = failed;
        return failedNow && !told;
    }
};

WriteWatch g_saves;
WriteWatch g_playerFiles;

// One text of the strip: damaged files' notices (kept on disk until the
// player saw them), or a failed write's (no ids).
struct Entry {
    std::string text;
    std::vector<unsigned> ids;
    // Changes the log line alone, not the text the player reads.
    bool earlier;
    // Counts frames on which the clock moved while the text was up. It is kept when the entry goes
    // back to g_pending, so the time seen adds up over two strips.
    int framesSeen;
};

// Texts waiting, the next one at the front. A deque, because putUp takes from the front and
// s_update puts unseen entries back there.
std::deque<Entry> g_pending;
std::vector<Entry> g_onScreen;
std::set<unsigned> g_taken;  // notice ids queued or shown in this process
size_t g_unreadableTaken = 0;  // unreadable files queued in this process
std::string g_shown;
// Above zero while the strip is up; s_update chooses its path by it.
int g_framesLeft = 0;
int g_timesShown = 0;

// The language's text of the key; the English one when the language has none.
std::string localized(const char* key, const char* english)
{
    StringTable* strings = Application::stringTable();
    if (!strings)
        return english;
    char* text = strToUtf8(strings->translate(key));
    // A translation that comes back equal to its key counts as none, as does an empty one. The
    // text is copied before its buffer is freed.
    std::string result = (text && text[0] && strcmp(text, key) != 0) ? text : english;
    memFree(MEM_MAIN, text);
    return result;
}

void fill(std::string& text, const char* field, const std::string& value)
{
    const std::string mark = std::string("{") + field + "}";
    // Replaces every mark, as a text may name the player twice. The search goes on behind the
    // inserted value: a player called "{name}" would otherwise be replaced by itself without end.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

// Paths are told from the documents folder down, as the player sees it.
std::string shownPath(const std::string& path)
{
    const char* folder = ps_getUserDataFolder();
    const size_t length = folder ? strlen(folder) : 0;
    // The path must be longer than the folder, so the folder itself is told in full and not as an
    // empty text.
    if (length && path.size() > length && path.compare(0, length, folder) == 0)
        return path.substr(length);
    return path;
}

// Someone's folder where a file of the game's belongs is no damaged file.
bool isFolder(const std::string& path)
{
    // lstat does not follow links, so a link to a folder is not taken for a folder. A path that
    // cannot be examined gives false.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A text already up or waiting is not told twice; the notice goes with it.
bool joinSame(Entry* e, const std::string& text, unsigned id)
{
    if (e->text != text)
        return false;
    // An id of 0 stands for a text without a notice. Any other id joins the entry's list, so that
    // one showing of the text settles all the notices that share it.
    if (id)
        e->ids.push_back(id);
    return true;
}

void queue(const std::string& text, unsigned id = 0, bool earlier = false)
{
    if (text.empty())
        return;
    // countSeen reports an entry at the one frame where its count reaches SEEN_FRAMES. An id that
    // joins after that frame would be missed there, so it is reported here at once.
    for (Entry& shown : g_onScreen)
        if (joinSame(&shown, text, id)) {
            // Seen as long as the text was.
            if (id && shown.framesSeen >= gameSaveGameNotice::SEEN_FRAMES)
                FileNotices::s_shown(id);
            return;
        }
    for (Entry& waiting : g_pending)
        if (joinSame(&waiting, text, id))
            return;
    g_pending.push_back({text, id ? std::vector<unsigned> {id} : std::vector<unsigned>(), earlier, 0});
}

std::string joined(const std::vector<Entry>& entries)
{
    std::string text;
    for (const Entry& e : entries)
        text += (text.empty() ? "" : "\n") + e.text;
    return text;
}

uiTextWidget* stripText(uiHierarchy* ui)
{
    uiDialog* dialog = ui->loadDialog(gameSaveGameNotice::DIALOG);
    // The type passed to find is what makes the cast below valid; a dialog or widget not found
    // gives null.
    Object* text = dialog ? Object::find(dialog, &uiTextWidget::s_type, "...Text", 0) : nullptr;
    return static_cast<uiTextWidget*>(text);
}

void showIn(uiTextWidget* text, const std::string& message)
{
    uint32_t* wide = nullptr;
    strToUtf32(&wide, message.c_str());
    text->showText(wide);
    memFree(MEM_MAIN, wide);
}

// Whether the strip holds the whole message in its lines; what it shows
// stays as it was.
bool fits(uiHierarchy* ui, const std::string& message)
{
    uiTextWidget* text = stripText(ui);
    // A strip without a font draws nothing to run over.
    if (!text || text->fontRef().font == -1)
        return true;
    // Its font not ready yet (the strip's first frame): the text joins once
    // the strip can be measured.
    if (text->lineHeight() <= 0.0f)
        return false;
    // Measuring puts the new message into the real widget, so the old text is copied first and put
    // back afterwards.
    const std::u32string before = text->displayText() ? reinterpret_cast<const char32_t*>(text->displayText()) : U"";
    showIn(text, message);
    const bool fit = text->textHeight() <= gameSaveGameNotice::LINES * text->lineHeight() + 0.5f;
    text->showText(reinterpret_cast<const uint32_t*>(before.c_str()));
    return fit;
}

void show(uiHierarchy* ui, const std::string& message)
{
    uiDialog* dialog = ui->loadDialog(gameSaveGameNotice::DIALOG);
    if (!dialog)
        return;
    if (uiTextWidget* text = stripText(ui))
        showIn(text, message);
    ui->showDialog(gameSaveGameNotice::DIALOG);
    g_shown = message;
    // Each call starts the full time again, so a text that joins late is up as long as the first
    // one was.
    g_framesLeft = gameSaveGameNotice::SHOW_FRAMES;
    ++g_timesShown;
}

// Texts waiting join the strip, a few at a time.
void putUp(uiHierarchy* ui)
{
    bool added = false;
    // The first text goes up without being measured. One too long for the strip would otherwise
    // stay at the front and hold back everything behind it.
    while (!g_pending.empty() && g_onScreen.size() < gameSaveGameNotice::AT_ONCE) {
        const Entry& e = g_pending.front();
        // A text joins the strip only while the strip still holds every line;
        // else it waits for the next strip.
        if (!g_onScreen.empty() && !fits(ui, joined(g_onScreen) + "\n" + e.text))
            break;
        logWarning("gameSaveGameNotice: the player is told%s: \"%s\"\f",
            e.earlier ? " (found at an earlier start)" : "", e.text.c_str());
        // e refers to the front of the queue, so it has to be copied before pop_front destroys it.
        g_onScreen.push_back(e);
        g_pending.pop_front();
        added = true;
    }
    if (added)
        show(ui, joined(g_onScreen));
}

// A damaged file's notice the player has had time to see is no longer kept.
void countSeen()
{
    std::vector<unsigned> seen;
    for (Entry& e : g_onScreen) {
        // Tests for equality, not for "at least", so an entry's ids are reported once although it
        // stays up for more frames.
        if (++e.framesSeen != gameSaveGameNotice::SEEN_FRAMES)
            continue;
        for (unsigned id : e.ids) {
            seen.push_back(id);
            logInfo("gameSaveGameNotice: notice %u was on the screen; it is no longer kept.\f", id);
        }
    }
    if (!seen.empty())
        FileNotices::s_shown(seen);
}

// Everything new since the last frame, in the order it happened at start.
void collect()
{
    // A notice may be listed on many frames until it is reported as seen; insert succeeds for a
    // new id alone, so each is queued once.
    for (const FileNotices::Pending& p : FileNotices::s_pending())
        if (g_taken.insert(p.id).second)
            queue(gameSaveGameNotice::s_noticeMessage(p.notice), p.id, p.earlier);
    // A folder that cannot be read is told for every file in it.
    const std::vector<UnreadableFile> unreadable = fileUnreadableFiles();
    // g_unreadableTaken is also the index of the next file to look at, which relies on new files
    // being added at the end of the list.
    for (; g_unreadableTaken < unreadable.size(); ++g_unreadableTaken) {
        const std::string& path = unreadable[g_unreadableTaken].path;
        bool inFolderTold = false;
        // The slash keeps the match to whole folder names: "docs/profiles" covers
        // "docs/profiles/a.gvf" but not "docs/profiles.gvf". Just the entries before this one are
        // searched, so a folder silences the files listed after it.
        for (size_t i = 0; i < g_unreadableTaken; ++i)
            inFolderTold |= path.compare(0, unreadable[i].path.size() + 1, unreadable[i].path + "/") == 0;
        if (!inFolderTold)
            queue(gameSaveGameNotice::s_unreadableMessage(unreadable[g_unreadableTaken]));
    }

    // Saves and the player's other files fail together on a full disk: the
    // player hears it once, until writes of the kind still told work again.
    const ProfileFile::Outcome profiles = ProfileFile::s_outcome();
    const Preferences::Report preferences = Preferences::report();
    const gameServices::SaveOutcome saves = gameServices::s_saveOutcome();
    const bool filesNews =
        g_playerFiles.failedAnew(profiles.written + preferences.written, profiles.failed + preferences.failed);
    // Both watches are asked before either answer is tested. Joined in one "||", the second would
    // be passed over whenever the first had news, and its totals would fall behind.
    const bool savesNews = g_saves.failedAnew(saves.saved, saves.failed);
    if (!filesNews && !savesNews)
        return;
    if (!g_playerFiles.told && !g_saves.told) {
        // A full disk is blamed only by a kind that has news this frame; an outcome left from an
        // earlier failure of the other kind does not count.
        const bool full = (filesNews && (profiles.diskFull || preferences.diskFull)) || (savesNews && saves.diskFull);
        queue(localized(full ? "NOTICE_SAVE_DISK_FULL" : "NOTICE_SAVE_FAILED", gameSaveGameNotice::s_message(full)));
    }
    // A kind is marked as told even when the other one's message kept it silent. Say a profile
    // write fails and is told, then a save fails silently: a profile write that works clears
    // g_playerFiles.told, but g_saves.told keeps further failures quiet until a save works.
    g_playerFiles.told |= filesNews;
    g_saves.told |= savesNews;
}

}  // namespace

const char* const gameSaveGameNotice::DIALOG = "data/scripts/interface/savegame_notice.ui";

const char* gameSaveGameNotice::s_message(bool diskFull)
{
    return diskFull ? "Your progress could not be saved: the disk is full" : "Your progress could not be saved";
}

// The order of the tests matters. The list kinds come first because they have their own wording
// for an empty keptAs. Next, an empty keptAs is caught for every other kind, so the branches after
// it can say "is kept as {file}" and be sure of a copy.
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
    } else if (damage.kind == ProfileFile::LIST_UNKEPT) {
        text = localized("NOTICE_LIST_DAMAGED_UNKEPT",
            "The list of players was damaged and no copy of it could be kept; it is left as it is. "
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
        // For this kind, owner carries the new names rather than a single player.
        fill(text, "names", damage.owner);
    } else if (damage.keptAs.empty() && isFolder(damage.path)) {
        text = localized("NOTICE_FOLDER_IN_PLACE",
            "{file} is a folder, where the game keeps a file; it is left as it is and nothing is written there.");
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
    // {file} is the kept copy when there is one, else the damaged file itself. A text without the
    // mark is left unchanged.
    fill(text, "file", shownPath(damage.keptAs.empty() ? damage.path : damage.keptAs));
    return text;
}

// Builds the text in two steps: the errno value gives the reason, then the path decides which
// sentence carries it. An error not listed gets the general reason.
std::string gameSaveGameNotice::s_unreadableMessage(const UnreadableFile& file)
{
    std::string reason;
    if (file.error == EACCES || file.error == EPERM)
        reason = localized("NOTICE_REASON_PERMISSION", "permission denied");
    else if (file.error == EISDIR)
        reason = localized("NOTICE_REASON_FOLDER", "it is a folder");
    else if (file.error == ENOENT)
        reason = localized("NOTICE_REASON_LINK", "it is a link to nothing");
    else if (file.error == EIO)
        reason = localized("NOTICE_REASON_DISK", "the disk failed to read it");
    else if (file.error == ELOOP)
        reason = localized("NOTICE_REASON_LOOP", "it is a loop of links");
    else
        reason = localized("NOTICE_REASON_OTHER", "it cannot be read");
    // The player hears what the file holds for them, and that it comes back;
    // the log keeps its path.
    const std::string shown = shownPath(file.path);
    const auto endsWith = [&](const char* end) {
        // The length is checked first, because size() - n is unsigned and would wrap round for a
        // path shorter than the ending.
        const size_t n = strlen(end);
        return shown.size() >= n && shown.compare(shown.size() - n, n, end) == 0;
    };
    const char* folder = ps_getUserDataFolder();
    // The tests run from the particular to the general. "profiles/a.gvf" with an owner gets the
    // named progress text, and without one the unnamed. EISDIR is tested after settings, list,
    // progress and saves, so a folder in their place keeps their own sentence and appears as the
    // reason, while one in place of another file gets the folder text.
    std::string text;
    if (folder && file.path + "/" == folder)
        text = localized("NOTICE_UNREADABLE_FOLDER",
            "The documents folder {file} cannot be read ({reason}); nothing is kept until it can be.");
    else if (endsWith(".prefs.gvf"))
        text = localized("NOTICE_UNREADABLE_SETTINGS",
            "The settings cannot be read ({reason}); the defaults are used until they can be.");
    else if (shown == "profiles.gvf")
        text = localized("NOTICE_UNREADABLE_LIST",
            "The list of players cannot be read ({reason}); it comes back once it can be read.");
    else if (shown.compare(0, 9, "profiles/") == 0 && endsWith(".gvf") && !file.owner.empty())
        text = localized("NOTICE_UNREADABLE_PROGRESS",
            "The progress of {name} cannot be read ({reason}); it comes back once it can be read.");
    else if (shown.compare(0, 9, "profiles/") == 0 && endsWith(".gvf"))
        text = localized("NOTICE_UNREADABLE_PROGRESS_UNNAMED",
            "A player's progress cannot be read ({reason}); it comes back once it can be read.");
    else if (endsWith(".sav"))
        text = localized("NOTICE_UNREADABLE_SAVE",
            "The saved game cannot be read ({reason}); until it can, its mode's games are not saved.");
    else if (file.error == EISDIR)
        text = localized("NOTICE_FOLDER_IN_PLACE",
            "{file} is a folder, where the game keeps a file; it is left as it is and nothing is written there.");
    else if (shown == "gamecenter.txt")
        text = localized("NOTICE_UNREADABLE_SCORES",
            "The Game Center scores cannot be read ({reason}); they come back once they can be read.");
    else
        text = localized("NOTICE_FILE_UNREADABLE", "{file} cannot be read ({reason}); it is left as it is.");
    fill(text, "reason", reason);
    fill(text, "name", file.owner);
    fill(text, "file", shown);
    return text;
}

// A report of NOT_RESET gives an empty text, which queue drops. Any reset other than DAMAGED is
// told as lost settings.
std::string gameSaveGameNotice::s_preferencesMessage(const Preferences::Report& report)
{
    std::string text;
    if (report.reset == Preferences::DAMAGED && report.keptAs[0]) {
        text = localized("NOTICE_PREFS_DAMAGED",
            "The settings were damaged and are kept as {file}; the defaults "
            "are used. Your players and progress are kept.");
        fill(text, "file", shownPath(report.keptAs));
    } else if (report.reset == Preferences::DAMAGED) {
        text = localized("NOTICE_PREFS_UNKEPT",
            "The settings were damaged and no copy of them could be kept; they are left as they are and the "
            "defaults are used. Your players and progress are kept.");
    } else if (report.reset != Preferences::NOT_RESET) {
        text = localized(
            "NOTICE_PREFS_LOST", "The settings were lost; the defaults are used. Your players and progress are kept.");
    }
    return text;
}

std::string gameSaveGameNotice::s_noticeMessage(const FileNotice& notice)
{
    // Settings notices are rebuilt as a Preferences report so that both share one wording. EMPTIED
    // serves for SETTINGS_LOST because it leads to the "lost" text.
    if (notice.kind == FileNotices::SETTINGS_DAMAGED || notice.kind == FileNotices::SETTINGS_LOST) {
        Preferences::Report report = {};
        report.reset = notice.kind == FileNotices::SETTINGS_DAMAGED ? Preferences::DAMAGED : Preferences::EMPTIED;
        // A longer path is cut to the size of the array and still ends in a null character.
        snprintf(report.keptAs, sizeof(report.keptAs), "%s", notice.keptAs.c_str());
        return s_preferencesMessage(report);
    }
    // The kind is cast by its number, so the notice kinds other than the two for settings must
    // keep the same values as ProfileFile::Kind.
    const ProfileFile::Damage damage = {
        static_cast<ProfileFile::Kind>(notice.kind), notice.path, notice.keptAs, notice.owner, notice.found};
    return s_damageMessage(damage);
}

void gameSaveGameNotice::s_update(uiHierarchy* ui, bool clockMoved)
{
    // Runs even without a hierarchy, so that news is queued meanwhile and goes up once there is
    // one.
    collect();
    if (!ui)
        return;
    // A strip belongs to its hierarchy: a new one shows again the damaged
    // files' notices not seen long enough.
    static uiHierarchy* s_ui = nullptr;
    if (ui != s_ui) {
        s_ui = ui;
        // Walking backwards while pushing to the front keeps the order: of A and B, B goes in
        // first and A before it. Entries without ids are dropped with the old strip.
        for (auto e = g_onScreen.rbegin(); e != g_onScreen.rend(); ++e)
            if (!e->ids.empty() && e->framesSeen < SEEN_FRAMES)
                g_pending.push_front(*e);
        g_onScreen.clear();
        g_framesLeft = 0;
    }
    if (g_framesLeft > 0) {
        // Frames on which the clock stands still neither count as seen nor use up the strip's
        // time, though new texts may still join. Counting comes before the countdown, so a text
        // gets its last frame before the strip is hidden; SEEN_FRAMES must therefore not exceed
        // SHOW_FRAMES.
        if (clockMoved)
            countSeen();
        // A text that comes while the strip is up joins it, and the strip stays.
        const size_t before = g_onScreen.size();
        putUp(ui);
        // putUp can only add entries, so a changed size means that show has just set the full
        // time, and this frame takes nothing off it.
        if (g_onScreen.size() != before || !clockMoved)
            return;
        if (--g_framesLeft == 0) {
            ui->hideDialog(DIALOG);
            g_onScreen.clear();
        }
        return;  // the next text comes on the next frame
    }
    putUp(ui);
}

int gameSaveGameNotice::s_framesLeft()
{
    return g_framesLeft;
}

// Counts every call of show that found its dialog, so a text joining a strip already up adds one
// as well.
int gameSaveGameNotice::s_timesShown()
{
    return g_timesShown;
}

// The whole strip as last written, all its texts included. It outlives the strip, and the
// reference sees the next message once show replaces it.
const std::string& gameSaveGameNotice::s_lastShown()
{
    return g_shown;
}
