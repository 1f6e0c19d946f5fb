#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/runtime/enenginelink.h"
#include "engine/runtime/enslottable.h"

class EngineWindow;
class Object;
class ProfileList;
class Subsystem;
class enClientLocal;
class enServer;
class gfxSubsystem;
class inpContext;
class inpListener;
class snd3dSubsystem;

// The one engine: owns the subsystems it starts in a fixed order (input,
// graphics, sound, objects, profiles), the tables of clients and windows and
// the one server, runs one frame per update and routes messages between
// the server and the clients. Main thread only.
class Engine {
public:
    Engine();
    virtual ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Every engine lives in one "Main Memory" block, reserved on the first
    // creation and reused; null while another engine lives in it.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
    // Engines living in the block.
    static int s_liveCount();
    // Frees the block once no engine lives in it.
    static void s_releaseBlock();

    // Initialize framed by the engine's banners; → 1 or 0.
    int start();
    virtual int initialize();
    // One frame; → 1 to go on, 0 to end the loop.
    virtual int update();
    virtual int shutdown();

    int createServer(int type);
    void destroyServer();
    void postServerMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4);
    void sendServerMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4);
    void broadcastClientMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4);
    void saveServer();
    enServer* server() const { return m_server; }

    // → the new client's id, or -1.
    int createClient();
    void destroyClient(int id);
    enClientLocal* getClient(int id) const;
    int sendClientEvent(int id, const char* type, const char* text);
    int sendClientObjectEvent(int id, const char* type, Object* object);
    void bindClientInputContext(int id, inpListener* listener, inpContext* context);
    void unbindClientInputContext(int id, inpListener* listener, inpContext* context);
    // Id -1 reaches every live client.
    void addClientRumble(int id, int motor, float amount);
    void pauseClients();
    void quitClients();
    // Some client's loader thread is at work.
    bool clientsLoading() const;
    // A fixed-step run's game clock waits: a loader works, or the file
    // writer has yet to write the save a level's result waits for.
    bool gameClockHeld() const;

    // Position and size are not used on this platform. → the id, or -1.
    int createWindow(const char* name, int x, int y, int width, int height);
    int destroyWindow(int id);
    EngineWindow* getWindow(int id) const;
    int setWindowTitle(int id, const char* title);

    ProfileList* profileList() const { return m_profiles; }

    // The engine that last initialised, until it is deleted.
    static Engine* s_instance();
    // The message routes to the running engine's server and clients, for
    // enEngineLink; they do nothing while no engine runs.
    static const enEngineLink::Routes* s_routes();
    static float s_getFrameTime();

    // The subsystem singletons; null while they do not exist.
    static Subsystem* s_inputSubsystem();
    static gfxSubsystem* s_graphicsSubsystem();
    static snd3dSubsystem* s_soundSubsystem();
    static Subsystem* s_objectSubsystem();

private:
    int windowIdOf(const EngineWindow* window) const;
    bool showsHeldClient(const EngineWindow* window) const;
    bool anyClientHeld() const;
    void destroyLeftovers();
    int clientPass();
    int windowPass(float frameTime);

    ProfileList* m_profiles;
    enSlotTable<enClientLocal> m_clients;
    enSlotTable<EngineWindow> m_windows;
    enServer* m_server;
};
