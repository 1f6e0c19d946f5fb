#pragma once

#include "engine/platform/application.h"

class Engine;
class Object;
class enClientLocal;
class enServer;
class inpDevice;
class objType;

// The engine's application: turns the application hooks into the engine's
// life (engine, one window and one client at start-up, one engine frame per
// update, tear-down at the end) and asks the game's class for what is its
// own: the client and server objects, the window size, files and shaders.
class enApplication : public Application {
public:
    enApplication();
    // Clears the running application.
    ~enApplication() override;

    // The engine application whose start-up ran last, until it is destroyed.
    static enApplication* s_instance();

    int startup() override;
    // → the engine frame's result, or 0.
    int update() override;
    int terminate() override;

    // Both made with memNew in "Main Memory"; the engine deletes them.
    virtual enClientLocal* createClientObject(int clientId) = 0;
    virtual enServer* createServer(int type) = 0;

    virtual const char* getDisplayTitle() { return getTitle(); }
    // The platform's application title, in a static buffer.
    virtual const char* getTitle();
    virtual int createWindow();
    virtual int destroyWindow();
    virtual int createClient();
    virtual int destroyClient();
    virtual Object* _createHierarchy();
    virtual const char* getVariablesFile() { return nullptr; }
    // Hands a new input device to the client's input manager; → 1, or 0 without a client.
    virtual int onDeviceAdded(inpDevice* device);
    virtual void getWindowSize(int* width, int* height) = 0;
    virtual objType* getProfileSettingsType() = 0;
    virtual const char* getVertexShaderName() = 0;
    virtual const char* getPixelShaderName() = 0;
    virtual const char* getHierarchyFile() = 0;
    virtual const char* getStartupStateMachine() = 0;
    virtual const char* getMainMenuStateMachine() = 0;

    Engine* engine() const { return m_engine; }
    int windowId() const { return m_windowId; }
    int clientId() const { return m_clientId; }
    Object* hierarchy() const { return m_hierarchy; }

private:
    int createEngine();

    Engine* m_engine;
    int m_windowId;
    int m_clientId;
    Object* m_hierarchy;
};
