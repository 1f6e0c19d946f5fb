#pragma once

#include <functional>
#include <vector>

#include "engine/runtime/enclientlocal.h"

class AppProfile;
class Engine;
class EngineWindow;
class Profile;
class ProfileList;
class gfxSubsystem;
class objSubsystem;
class tsHostApplication;

// A client for the host: every operation answers as a quiet client would;
// tests override what they watch.
class tsHostClient : public enClientLocal {
public:
    explicit tsHostClient(int index) : enClientLocal(index) { }
    int setState(const char*) override { return 1; }
    int pushState(const char*) override { return 1; }
    int popState() override { return 1; }
    int setProfile(Profile*, int) override { return 1; }
    int onEvent(const char*, const char*) override { return 0; }
    int onObjectEvent(const char*, Object*) override { return 0; }
    int loadStateMachine(const char*) override { return 1; }
    inpManager* getInputManager() override { return nullptr; }
    void bindContext(inpListener*, inpContext*, int) override { }
    void unbindContext(inpListener*, inpContext*) override { }
    void addRumble(int, float) override { }

protected:
    int _initialize() override { return 1; }
    int _shutdown() override { return 1; }
};

// The engine started as the program starts it, headless, through an engine
// application: its window over the graphics driver installed, the object
// subsystem, and clients of the test's making. The input and profile parts
// touch no device and no file, and the window shows a bare root. Everything
// that reaches a client goes the program's way, through the engine.
class tsEngineHost {
public:
    // Made with memNew in "Main Memory": the engine deletes its clients.
    using MakeClient = std::function<enClientLocal*(int id)>;

    tsEngineHost();
    ~tsEngineHost();
    tsEngineHost(const tsEngineHost&) = delete;
    tsEngineHost& operator=(const tsEngineHost&) = delete;

    // Needs the file layer and a graphics driver; → 1 when the engine runs
    // with its first client (id 0), a quiet one without make.
    int start(MakeClient make);
    // More clients, as a second player's would be; → the id, or -1.
    int addClient();
    // Takes every client, the window and the engine down.
    void stop();

    // A profile in the engine's list holding the settings (made with new;
    // the profile takes them), bound to the client as selecting it binds it:
    // objects of that client read these settings. → the profile, or null.
    Profile* addProfile(int clientId, AppProfile* settings);
    template <class Settings> Settings* addSettings(int clientId)
    {
        Settings* settings = new Settings();
        return addProfile(clientId, settings) ? settings : nullptr;
    }

    Engine* engine() const;
    gfxSubsystem* graphics() const;
    // The window the application made; its render control draws every frame.
    EngineWindow* window() const;
    objSubsystem* objects() const;
    ProfileList* profiles() const;

private:
    tsHostApplication* m_app;
    std::vector<int> m_added;
};
