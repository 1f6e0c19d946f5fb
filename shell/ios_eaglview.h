#pragma once

#include <functional>
#include <list>
#include <memory>

#include "platform/window/framepacer.h"
#include "shell/ios_es1renderer.h"
#include "shell/ios_keypad.h"

class inpManager;

namespace pw {
struct Event;
}

// One finger (or the held mouse button) on the view, as the window system
// reports it: positions in the view's points.
struct iOS_Touch {
    enum Phase { BEGAN = 1, MOVED = 2, STATIONARY = 3, ENDED = 4, CANCELLED = 5 };
    long long pointer;  // the window system's id of the finger
    int phase;
    int tapCount;
    float x, y;
    float previousX, previousY;
};

// The GL view: owns the renderer, paces the frames (a display link, or a
// timer where the display's refresh is unknown), runs one application frame
// per tick and eases the screen rotation after an orientation change.
// Main thread only.
class iOS_EAGLView {
public:
    // The easing runs for this many ticks after a hold of as many.
    enum { EASE_FRAMES = 10 };
    // Frames given to the clients to end after the quit command.
    enum { QUIT_FRAME_LIMIT = 600 };
    // A screen can take the quit for its own "Quit" (the stage map's goes
    // to the main menu): the quit goes again this often until the clients end.
    enum { QUIT_RESEND_FRAMES = 60 };

    // The layer's refresh rate chooses the display link (> 0) or the timer.
    // → the view, or null (logged) when the renderer or the keypad fails.
    static iOS_EAGLView* initWithLayer(const iOS_EAGLLayer& layer, int refreshRate);
    ~iOS_EAGLView();

    iOS_EAGLView(const iOS_EAGLView&) = delete;
    iOS_EAGLView& operator=(const iOS_EAGLView&) = delete;

    // Builds the keypad's text field and its delegate; → true.
    bool initKeypad();
    iOS_KeyPadController* keypadController() const { return m_keypadController.get(); }
    iOS_KeyPadDelegate* keypadDelegate() const { return m_keypadDelegate.get(); }

    // The touches of one window-system event, all fingers down (those that
    // did not change among them), to the client's input manager.
    typedef std::list<iOS_Touch> TouchList;
    void touchesBegan(const TouchList& touches) { touchesGeneric(touches, 1); }
    void touchesMoved(const TouchList& touches) { touchesGeneric(touches, 4); }
    void touchesEnded(const TouchList& touches) { touchesGeneric(touches, 2); }
    void touchesCancelled(const TouchList& touches) { touchesGeneric(touches, 2); }
    void touchesGeneric(const TouchList& touches, int action);
    // A pointer, key, text or pad event of the window: touches and input
    // events for the client, or typing for a shown keypad.
    void handleInput(const pw::Event& event);
    // Sees each input event first; true keeps it from the game (a view laid
    // over the game, such as the marketing overlay, takes it). Null: none.
    typedef std::function<bool(const pw::Event&)> InputFilter;
    static void s_setInputFilter(InputFilter filter);
    // The filter takes the event (the shell asks it about focus changes too).
    static bool s_filterTakes(const pw::Event& event);
    // → the engine's initialise result (0 when the game runs); the frame
    // loop starts only then.
    int initializeGame();
    // Stops the loop, lets the clients quit, ends the loop and shuts the
    // engine down; once, and without the quit sequence when the loop ended
    // by itself. → the engine's exit code.
    int shutdownGame();

    // One tick of the display link or timer.
    void drawView();
    void setTarget(float rotation, float scaleX, float scaleY, bool fromInit);
    // A layout pass runs one frame.
    void layoutSubviews() { drawView(); }
    // Shows the last picture again, all of it, without running a frame: the
    // window system lost what the window showed (it was covered), and an
    // inactive game draws no frame that would bring it back.
    void showAgain();

    void setAnimationFrameInterval(int interval);
    int animationFrameInterval() const { return m_animationFrameInterval; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }
    bool displayLinkSupported() const { return m_displayLinkSupported; }
    pw::FramePacer& pacer() { return m_pacer; }

    bool setCurrentContext();
    void swapBuffers();
    unsigned getTotalTextureMemory();
    iOS_ES1Renderer* renderer() const { return m_renderer; }

    float offsetX() const { return m_offsetX; }
    float offsetY() const { return m_offsetY; }
    void setOffsetX(float x) { m_offsetX = x; }
    void setOffsetY(float y) { m_offsetY = y; }

    float currentRotation() const { return m_currentRotation; }
    float targetRotation() const { return m_targetRotation; }
    float currentScaleX() const { return m_currentScaleX; }
    float currentScaleY() const { return m_currentScaleY; }
    int targetFrameCount() const { return m_targetFrameCount; }

    // The client's input manager; touches are dropped while it is null.
    inpManager* inputManager() const { return m_inpMgr; }
    void setInputManager(inpManager* manager) { m_inpMgr = manager; }

    // Called with each application frame's number before it runs.
    void setFrameHook(std::function<void(unsigned)> hook) { m_frameHook = std::move(hook); }
    // Application frames run so far.
    unsigned frameCount() const { return m_frames; }
    // The game ran and its loop has ended (by itself or by the shut-down).
    bool loopEnded() const { return m_loopEnded; }
    bool isShutDown() const { return m_shutDown; }

private:
    iOS_EAGLView();
    void easeStep();
    void showRotation();
    void handlePointer(const pw::Event& event);
    void handleController(const pw::Event& event);
    bool handleKeypad(const pw::Event& event);

    iOS_ES1Renderer* m_renderer;
    bool m_animating;
    bool m_displayLinkSupported;
    int m_animationFrameInterval;
    int m_refreshRate;
    pw::FramePacer m_pacer;
    float m_offsetX;
    float m_offsetY;
    float m_targetRotation;
    float m_lastTargetRotation;
    float m_currentRotation;
    float m_targetScaleX;
    float m_lastTargetScaleX;
    float m_currentScaleX;
    float m_targetScaleY;
    float m_lastTargetScaleY;
    float m_currentScaleY;
    int m_targetFrameCount;
    inpManager* m_inpMgr;
    std::unique_ptr<iOS_KeyPadDelegate> m_keypadDelegate;
    std::unique_ptr<iOS_KeyPadController> m_keypadController;
    TouchList m_touches;  // the fingers down; their addresses are the touches' identities
    float m_stick[2][2];  // the pad's sticks, posted as pairs

    std::function<void(unsigned)> m_frameHook;
    unsigned m_frames;
    bool m_gameRunning;
    bool m_loopEnded;
    bool m_shutDown;
    int m_exitCode;
};
