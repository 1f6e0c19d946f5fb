#pragma once

#include <deque>
#include <mutex>

class uiDialog;
class uiHierarchy;
class uiWidget;

// The badges of newly earned achievements, shown one at a time on the
// achievement dialog: queued as they are earned, played each frame.
class gameAchievementBadges {
public:
    // Achievement 0-23; one without a Game Center name gets no badge.
    void queue(int index);
    // Hides the dialog once a badge has played, then starts the next one;
    // global names the dialog's file. The badge fades with the play field
    // (null or hidden: none on the screen) and never covers the title of
    // the screen in front: it waits, or leaves to play again later.
    void update(uiHierarchy* ui, uiDialog* dialog, const char* global, const uiWidget* field);
    int pending() const;

private:
    void fadeWith(uiDialog* dialog, const uiWidget* field);

    mutable std::mutex m_lock;
    std::deque<int> m_pending;
    bool m_showing = false;
    int m_current = -1;  // the badge on the screen
    float m_fade = 1.0f;  // the field's opacity the badge last took
};
