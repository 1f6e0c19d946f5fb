#pragma once

#include "engine/platform/ios/shell/ios_es1renderer.h"
#include "platform/window/framepacer.h"

class inpManager;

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

    // The layer's refresh rate chooses the display link (> 0) or the timer.
    // → the view, or null (logged) when the renderer or the keypad fails.
    static iOS_EAGLView* initWithLayer(const iOS_EAGLLayer& layer, int refreshRate);
    ~iOS_EAGLView();

    iOS_EAGLView(const iOS_EAGLView&) = delete;
    iOS_EAGLView& operator=(const iOS_EAGLView&) = delete;

    // The on-screen keypad's text field belongs to the keypad; nothing to build yet.
    bool initKeypad() { return true; }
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

    // Application frames run so far.
    unsigned frameCount() const { return m_frames; }
    // The game ran and its loop has ended (by itself or by the shut-down).
    bool loopEnded() const { return m_loopEnded; }
    bool isShutDown() const { return m_shutDown; }

private:
    iOS_EAGLView();
    void easeStep();
    void showRotation();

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

    unsigned m_frames;
    bool m_gameRunning;
    bool m_loopEnded;
    bool m_shutDown;
    int m_exitCode;
};
