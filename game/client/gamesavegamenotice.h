#pragma once

#include <string>

#include "engine/platform/filenotices.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/preferences.h"
#include "engine/runtime/profilefile.h"

class uiHierarchy;

// Tells the player what became of their files: a short strip on the screen
// for a few seconds while the game goes on. A save or a settings write that
// failed is told again only after one has worked in between; every damaged
// file set aside is told, with what was kept, and told again at the next
// start until it was on the screen for a second (FileNotices keeps it); a
// file that cannot be read is told at every start while it stays so.
// Texts that come together share the strip, a few at once while they fit
// it, and each is logged with the start that found it.
class gameSaveGameNotice {
public:
    // A strip shows up to AT_ONCE texts, one a line, as long as they fit
    // its LINES lines.
    enum { SHOW_FRAMES = 480, SEEN_FRAMES = 60, AT_ONCE = 2, LINES = 4 };
    static const char* const DIALOG;

    // Once a frame, on the main thread. The strip's time runs with the
    // game's clock: a frame whose clock stood still (a loader at work under
    // a fixed step, however many the machine draws) counts for nothing.
    static void s_update(uiHierarchy* ui, bool clockMoved = true);
    // The text of a failed save: the disk was full, or it failed for another reason.
    static const char* s_message(bool diskFull);
    // The text of a damaged file set aside, naming where it is kept and what is kept.
    static std::string s_damageMessage(const ProfileFile::Damage& damage);
    // The text of a kept notice: a damaged file's, or the settings'.
    static std::string s_noticeMessage(const FileNotice& notice);
    // The text of a file that is there but cannot be read, naming it and why.
    static std::string s_unreadableMessage(const UnreadableFile& file);
    // The text of settings that were reset at start; "" when they were read.
    static std::string s_preferencesMessage(const Preferences::Report& report);
    // Frames the notice stays up for; 0 while it is not shown.
    static int s_framesLeft();
    // Times it was put up in this process.
    static int s_timesShown();
    // The text shown last.
    static const std::string& s_lastShown();
};
