#pragma once

#include "engine/runtime/enclient.h"

class EngineWindow;
struct EngineViewport;
class inpContext;
class inpListener;
class inpManager;

// The client of the player on this device, as the engine and the engine
// application see it: the viewport that shows it, its hold flag and the
// operations they call. The client's own work (its state machine, input
// manager, profiles and start-up loader) belongs to the class derived from it.
class enClientLocal : public enClient {
public:
    explicit enClientLocal(int index);

    int index() const { return m_index; }

    // Set by the engine application when it shows the client; cleared by the
    // engine when the client ends or its window goes.
    EngineViewport* viewport() const { return m_viewport; }
    void setViewport(EngineViewport* viewport) { m_viewport = viewport; }
    // → the engine window of the client's viewport, or null.
    EngineWindow* getWindow() const;

    // While held (a display-change question is up), the client's window is
    // updated with frame time 0, the server is not stepped, its machine
    // stands and events are refused; its input and messages still run.
    bool isHeld() const { return m_hold != 0; }
    void setHold(bool hold) { m_hold = hold ? 1 : 0; }
    // Told every frame by the client's interface whether a controller drives it.
    virtual void setControllerActive(int active) { (void)active; }

    // → the result of loading the client's state machine from the file.
    virtual int loadStateMachine(const char* path) = 0;
    virtual inpManager* getInputManager() = 0;
    virtual void bindContext(inpListener* listener, inpContext* context, int flags) = 0;
    virtual void unbindContext(inpListener* listener, inpContext* context) = 0;
    virtual void addRumble(int motor, float amount) = 0;
    // A loader thread of the client is at work; it takes wall time, not frames.
    virtual bool isLoading() const { return false; }

private:
    EngineViewport* m_viewport;
    int32_t m_index;
    uint8_t m_hold;
};
