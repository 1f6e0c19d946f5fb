#pragma once

class uiHierarchy;

// Tells the player, once, that the game in play could not be saved: a short
// strip along the top of the screen for a few seconds while the game goes
// on. Told again only after a save has worked in between.
class gameSaveGameNotice {
public:
    enum { SHOW_FRAMES = 300 };
    static const char* const DIALOG;

    // Once a frame, on the main thread.
    static void s_update(uiHierarchy* ui);
    // The text shown: the disk was full, or the save failed for another reason.
    static const char* s_message(bool diskFull);
    // Frames the notice stays up for; 0 while it is not shown.
    static int s_framesLeft();
    // Times it was put up in this process.
    static int s_timesShown();
};
