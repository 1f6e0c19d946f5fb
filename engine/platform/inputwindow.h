#pragma once

#include "engine/platform/mutex.h"
#include "engine/platform/platformwindow.h"

class inpManager;

// A window that hands its input to an input manager.
class InputWindow : public PlatformWindow {
public:
    InputWindow();
    ~InputWindow() override;

    int create() override { return 1; }
    // Runs for every live window at the start of each frame.
    virtual int preFrame() { return 1; }

    void setInputManager(inpManager* manager);
    inpManager* inputManager();

private:
    inpManager* m_inputManager;
    Mutex m_mutex;
};
