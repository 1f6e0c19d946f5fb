#pragma once

#include <deque>
#include <mutex>

class uiDialog;
class uiHierarchy;

// The badges of newly earned achievements, shown one at a time on the
// achievement dialog: queued as they are earned, played each frame.
class gameAchievementBadges {
public:
    // Achievement 0-23; one without a Game Center name gets no badge.
    void queue(int index);
    // Hides the dialog once a badge has played, then starts the next one;
    // global names the dialog's file.
    void update(uiHierarchy* ui, uiDialog* dialog, const char* global);
    int pending() const;

private:
    mutable std::mutex m_lock;
    std::deque<int> m_pending;
    bool m_showing = false;
    float m_offset = 0.0f;  // the strip's parts moved from their place in the file
};
