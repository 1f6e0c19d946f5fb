#pragma once

#include <cstdint>

class iOS_EAGLView;

namespace pw {
class Window;
}

// Receives the application's life notices from the shell: launch, activity,
// memory and termination, and the device's orientation. Main thread only.
class iOS_AppDelegate {
public:
    // The rotation and scale targets of the two landscape orientations.
    static constexpr float kLandscapeRotation = 90.0f;
    static constexpr float kLandscapeScaleX = 4.0f / 3.0f;
    static constexpr float kLandscapeScaleY = 0.75f;

    // Neither is owned.
    iOS_AppDelegate(pw::Window* window, iOS_EAGLView* glView);
    ~iOS_AppDelegate();

    iOS_AppDelegate(const iOS_AppDelegate&) = delete;
    iOS_AppDelegate& operator=(const iOS_AppDelegate&) = delete;

    // The delegate of the running shell, or null.
    static iOS_AppDelegate* s_instance();

    // Starts the game in the GL view; → its initialise result, 0 when the
    // frame loop runs.
    int didFinishLaunching();
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    // → the engine's exit code.
    int applicationWillTerminate();
    // Heard through the memory-warning notice (pf::MemoryWarning), which the
    // system's low-memory event and SIGUSR1 post.
    void applicationDidReceiveMemoryWarning();

    // → true for the two landscape orientations, which become the view's
    // targets; any other changes nothing.
    bool setNewOrientation(int orientation, bool fromInit);
    void orientationChanged(int orientation);

    pw::Window* window() const { return m_window; }
    iOS_EAGLView* glView() const { return m_glView; }
    int oldOrient() const { return m_oldOrient; }
    int lastValidOrientation() const { return m_lastValidOrientation; }
    bool isActive() const { return m_active; }

private:
    pw::Window* m_window;
    iOS_EAGLView* m_glView;
    int m_oldOrient;
    int m_lastValidOrientation;
    bool m_active;
    uint64_t m_memoryObserver;
};
