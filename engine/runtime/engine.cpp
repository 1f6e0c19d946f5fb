/*
 * Owns the subsystems, the profile list, the server and the id tables of windows and clients, and
 * runs them one frame at a time. The constructor makes the graphics subsystem, start makes and
 * initializes the rest, and update steps them in a fixed order, returning 0 when a required step
 * fails. Clients and server post to each other through routes that look up the running engine. The
 * destructor removes leftover windows and clients first, then shutdown ends the server, saves the
 * profiles and deletes the subsystems.
 */
#include "engine/runtime/engine.h"

#include <cstdio>

#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/enapplication.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/enserver.h"
#include "engine/runtime/writequeue.h"
#include "engine/snd3d/snd3dsubsystem.h"

namespace {

// Set by initialize, not by the constructor, so s_instance answers null until start is called.
Engine* s_engine = nullptr;
Subsystem* s_input = nullptr;
gfxSubsystem* s_gfx = nullptr;
snd3dSubsystem* s_sound = nullptr;
Subsystem* s_objects = nullptr;

// The engine's memory outlives the engine: the block stays after a delete for the next one to use.
// s_live is 1 while an engine occupies it and 0 otherwise.
void* s_block = nullptr;
size_t s_blockSize = 0;
int s_live = 0;

const char* const kName = "Engine";
const char* const kRule = "^W---------------------------------------------------------^^\f";

// The engine is looked up at each call, so a message posted before start or after the engine's end
// is dropped.
void routePost(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    if (s_engine)
        s_engine->postServerMessage(type, param1, param3, pointer1, pointer2, param4);
}

void routeBroadcast(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    if (s_engine)
        s_engine->broadcastClientMessage(type, param1, param3, pointer1, pointer2, param4);
}

const enEngineLink::Routes g_routes = {routePost, routeBroadcast};

// Gives initialize its 0 to return, after logging which part was absent.
int missing(const char* what)
{
    logError("Engine::initialize(): No %s.\f", what);
    return 0;
}

// The pointer is taken by reference and cleared, so a second shutdown passes over it and the
// static accessors answer null from then on.
template <class T> void stopAndDelete(MemoryCategory category, T*& subsystem)
{
    if (!subsystem)
        return;
    subsystem->shutdown();
    memDelete(category, subsystem);
    subsystem = nullptr;
}

// Plain ASCII ranges, whatever the locale. The bytes of an accented UTF-8 letter are neither, so
// createWindow turns a two-byte letter into two underscores.
bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

Engine::Engine() : m_profiles(nullptr), m_server(nullptr)
{
    // Only an end bounds the waits for the writer: a process that ended an
    // engine before (tests) waits for it again from here, before anything of
    // the new start is written.
    WriteQueue::s_endWithin(0);
    // Only made here; initialize starts it and reports it missing if this gave null.
    s_gfx = memNew(MEM_GFX3D_SUBSYSTEM, gfxSubsystem)();
}

Engine::~Engine()
{
    destroyLeftovers();
    shutdown();
    m_windows.release();
    m_clients.release();
    // Cleared last, so code that runs during the teardown above can still reach the engine.
    if (s_engine == this)
        s_engine = nullptr;
}

// Answers null while an engine is alive. Because it is noexcept, new Engine() then yields null
// without running the constructor, which is what enApplication::createEngine tests for.
void* Engine::operator new(size_t size) noexcept
{
    if (s_live > 0)
        return nullptr;
    // A kept block that is too small is replaced; one that is large enough is used again with its
    // recorded size unchanged.
    if (s_block && s_blockSize < size)
        s_releaseBlock();
    if (!s_block) {
        s_block = memAlloc(MEM_MAIN, size);
        s_blockSize = size;
    }
    ++s_live;
    return s_block;
}

// Lowers the count and keeps the memory; s_releaseBlock is what gives it back.
void Engine::operator delete(void* block)
{
    if (block && block == s_block)
        --s_live;
}

int Engine::s_liveCount()
{
    return s_live;
}

// Does nothing while an engine is alive, since the block is the storage it lives in.
void Engine::s_releaseBlock()
{
    if (s_live > 0 || !s_block)
        return;
    memFree(MEM_MAIN, s_block);
    s_block = nullptr;
    s_blockSize = 0;
}

Engine* Engine::s_instance()
{
    return s_engine;
}

// The value changes only when the timer ticks, which update does once at its start, so callers
// within a frame see the same time.
float Engine::s_getFrameTime()
{
    return frameTimer().deltaSeconds();
}

Subsystem* Engine::s_inputSubsystem()
{
    return s_input;
}

gfxSubsystem* Engine::s_graphicsSubsystem()
{
    return s_gfx;
}

snd3dSubsystem* Engine::s_soundSubsystem()
{
    return s_sound;
}

Subsystem* Engine::s_objectSubsystem()
{
    return s_objects;
}

const enEngineLink::Routes* Engine::s_routes()
{
    return &g_routes;
}

int Engine::start()
{
    logInfo("\f^W[^B%s^^]: %s\f", kName, "Initialize");
    logInfo(kRule);
    if (!initialize()) {
        logInfo("^W[^B%s^^]: %s: ^RFailed^^^^\f", kName, "Initialize");
        return 0;
    }
    logInfo("\f^W[^B%s^^]: %s\f", kName, "Running");
    logInfo(kRule);
    return 1;
}

// Objects made before a failing step stay; shutdown deletes them.
int Engine::initialize()
{
    // Set before the subsystems are made, so code they run while starting can already find the
    // engine and use the routes.
    s_engine = this;
    frameTimer().reset();
    if (!m_clients.reset())
        return 0;

    const enPartLink::Input* input = enPartLink::s_input();
    if (!input)
        return missing("input subsystem");
    s_input = input->create();
    if (!s_input)
        return missing("input subsystem");
    // The input bindings live in the preferences file.
    char preferences[Application::PATH_SIZE];
    std::snprintf(preferences, sizeof(preferences), "%s",
        Application::makeAppFilePath(ps_getCommonAppDataFolder(), ".prefs.gvf"));
    if (input->start(s_input, preferences) != 1)
        return 0;

    if (!s_gfx)
        return missing("graphics subsystem");
    if (s_gfx->initialize() != 1)
        return 0;

    s_sound = memNew(MEM_SOUND, snd3dSubsystem)();
    // The game runs silent when the sound layer cannot start.
    s_sound->initialize();

    const enPartLink::Objects* objects = enPartLink::s_objects();
    s_objects = objects ? objects->create() : nullptr;
    if (!s_objects)
        return missing("object subsystem");
    if (s_objects->initialize() != 1)
        return 0;

    const enPartLink::Profiles* profiles = enPartLink::s_profiles();
    m_profiles = profiles ? profiles->create() : nullptr;
    if (!m_profiles)
        return missing("profile list");
    // The start goes on whatever the load finds. The list has no settings type from the
    // application yet; enApplication::startup gives it after start returns.
    profiles->load(m_profiles, "profiles.gvf");
    return 1;
}

// Runs one frame; 0 tells the caller to stop. Besides a failing subsystem or server, having no
// window or no living client left also ends it.
int Engine::update()
{
    // The tick comes first because the frame time used further down is the one measured here.
    frameTimer().tick(0, false);
    if (!s_input || s_input->update() != 1)
        return 0;

    int liveWindows = 0;
    for (int id = 0; id < m_windows.capacity(); ++id) {
        if (EngineWindow* window = m_windows.get(id)) {
            window->preFrame();
            ++liveWindows;
        }
    }
    // Windows are counted here before the clients run and again in windowPass, since an ended
    // client or a failed update can take the last one away in between.
    if (!liveWindows)
        return 0;

    // A held client's question stops the game under it as a pause would.
    if (m_server && !anyClientHeld() && m_server->update() != 1)
        return 0;
    // Clients run after the server's step, or without one when there is no server or a client is
    // held.
    if (!clientPass())
        return 0;

    const float frameTime = s_getFrameTime();
    const enPartLink::Profiles* profiles = enPartLink::s_profiles();
    if (m_profiles && profiles)
        profiles->update(m_profiles, frameTime);
    if (!s_objects || s_objects->update() != 1)
        return 0;
    if (!windowPass(frameTime))
        return 0;
    if (!s_gfx || s_gfx->update() != 1)
        return 0;
    // A missing sound subsystem does not fail the frame, but one that is there has to answer 1.
    if (s_sound)
        return s_sound->update() == 1 ? 1 : 0;
    return 1;
}

// → the number of clients still alive. An ended client loses its window at
// once and stays in the table.
int Engine::clientPass()
{
    int alive = 0;
    for (int id = 0; id < m_clients.capacity(); ++id) {
        enClientLocal* client = m_clients.get(id);
        if (!client)
            continue;
        if (client->update()) {
            ++alive;
            continue;
        }
        // Read before the viewport is cleared, because getWindow finds the window through the
        // viewport.
        EngineWindow* window = client->getWindow();
        client->setViewport(nullptr);
        if (window)
            destroyWindow(windowIdOf(window));
    }
    return alive;
}

// → the number of windows left. A window whose update fails is destroyed.
int Engine::windowPass(float frameTime)
{
    int live = 0;
    for (int id = 0; id < m_windows.capacity(); ++id) {
        EngineWindow* window = m_windows.get(id);
        if (!window)
            continue;
        // With a frame time of 0.016, a window showing a held client gets 0 and the others get
        // 0.016. Destroying a window here only empties its own slot, so the walk can go on.
        if (window->update(showsHeldClient(window) ? 0.0f : frameTime) == 1)
            ++live;
        else
            destroyWindow(id);
    }
    return live;
}

// The window must not be null: a held client without a viewport has a null window too and would
// match.
bool Engine::showsHeldClient(const EngineWindow* window) const
{
    for (int id = 0; id < m_clients.capacity(); ++id) {
        const enClientLocal* client = m_clients.get(id);
        if (client && client->isHeld() && client->getWindow() == window)
            return true;
    }
    return false;
}

// One held client is enough to stop the server for all of them.
bool Engine::anyClientHeld() const
{
    for (int id = 0; id < m_clients.capacity(); ++id) {
        const enClientLocal* client = m_clients.get(id);
        if (client && client->isHeld())
            return true;
    }
    return false;
}

// The null test matters because empty slots also read as null; without it a null window would get
// the id of the first empty slot instead of -1.
int Engine::windowIdOf(const EngineWindow* window) const
{
    for (int id = 0; id < m_windows.capacity(); ++id)
        if (window && m_windows.get(id) == window)
            return id;
    return -1;
}

int Engine::shutdown()
{
    // A stalled disk must not keep a quitting program alive.
    WriteQueue::s_endWithin(WriteQueue::END_WAIT_MS);
    // The server ends first, while the profiles and subsystems are still there for its shutdown.
    destroyServer();
    if (m_profiles) {
        if (const enPartLink::Profiles* profiles = enPartLink::s_profiles()) {
            profiles->save(m_profiles);
            // The players' files just queued are written before anything
            // they or the writer may use goes.
            WriteQueue::s_finish();
            profiles->destroy(m_profiles);
        }
        m_profiles = nullptr;
    }
    // The reverse of the order in which initialize brought them up: input, graphics, sound,
    // objects.
    stopAndDelete(MEM_OBJECT, s_objects);
    stopAndDelete(MEM_SOUND, s_sound);
    stopAndDelete(MEM_GFX3D_SUBSYSTEM, s_gfx);
    stopAndDelete(MEM_MAIN, s_input);
    // Anything a subsystem queued as it stopped goes out too.
    WriteQueue::s_finish();
    return 1;
}

// The application deletes its windows and clients before the engine; any
// left behind are taken down while the subsystems they use still run.
void Engine::destroyLeftovers()
{
    int windows = 0;
    int clients = 0;
    // Windows go before clients: destroyWindow takes the viewport from each client it showed, so
    // no client shut down below still points to a freed one.
    for (int id = 0; id < m_windows.capacity(); ++id) {
        if (m_windows.get(id)) {
            ++windows;
            destroyWindow(id);
        }
    }
    for (int id = 0; id < m_clients.capacity(); ++id) {
        if (m_clients.get(id)) {
            ++clients;
            destroyClient(id);
        }
    }
    if (windows || clients)
        logWarning("Engine::~Engine(): %d windows and %d clients were still open.\f", windows, clients);
}

// ---- server ----

int Engine::createServer(int type)
{
    // The old server is gone even when no new one can be made, so a failure leaves the engine
    // without a server.
    destroyServer();
    enApplication* application = enApplication::s_instance();
    m_server = application ? application->createServer(type) : nullptr;
    if (!m_server)
        return 0;
    for (int id = 0; id < m_clients.capacity(); ++id) {
        if (!m_clients.get(id))
            continue;
        // Clients that were there before this server are announced to it by message, with the id
        // in param3, ahead of its initialize.
        m_server->postMessage(EN_MSG_CLIENT_ATTACHED, 0, 0, id, nullptr, nullptr, 0);
        // The first live client in id order becomes the server's client. If clients 0 and 1 are
        // live and none is set, 0 is taken and 1 finds the place filled.
        if (m_server->clientId() == -1)
            m_server->setClientId(id);
    }
    return m_server->initialize();
}

void Engine::destroyServer()
{
    if (!m_server)
        return;
    m_server->shutdown();
    // Has to match the category in which the application's createServer made the object.
    memDelete(MEM_MAIN, m_server);
    m_server = nullptr;
}

// Without a server the message is dropped. The 0 handed on is param2, which the routes do not
// carry.
void Engine::postServerMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    if (m_server)
        m_server->postMessage(type, param1, 0, param3, pointer1, pointer2, param4);
}

void Engine::sendServerMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    if (m_server)
        m_server->sendMessage(type, param1, 0, param3, pointer1, pointer2, param4);
}

// Each live client gets a message of its own, but the same pointer values go to all of them, so no
// single receiver may treat what they point to as its own.
void Engine::broadcastClientMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    for (int id = 0; id < m_clients.capacity(); ++id)
        if (enClientLocal* client = m_clients.get(id))
            client->postMessage(type, param1, 0, param3, pointer1, pointer2, param4);
}

void Engine::saveServer()
{
    if (m_server)
        m_server->saveCurrentGame();
}

// ---- clients ----

int Engine::createClient()
{
    // The id is reserved first because the game's factory needs it, and is given back if the
    // factory returns null. The client is not initialized here; enApplication::createClient does
    // that once it has a viewport.
    const int id = m_clients.take();
    if (id == -1)
        return -1;
    enApplication* application = enApplication::s_instance();
    enClientLocal* client = application ? application->createClientObject(id) : nullptr;
    if (!client) {
        m_clients.give(id);
        return -1;
    }
    m_clients.set(id, client);
    return id;
}

void Engine::destroyClient(int id)
{
    enClientLocal* client = m_clients.get(id);
    if (!client)
        return;
    // The client shuts down while it is still in the table, so code it calls can find it by its
    // id; the slot is given back last.
    client->shutdown();
    memDelete(MEM_MAIN, client);
    m_clients.give(id);
}

enClientLocal* Engine::getClient(int id) const
{
    return m_clients.get(id);
}

int Engine::sendClientEvent(int id, const char* type, const char* text)
{
    enClientLocal* client = m_clients.get(id);
    return client ? client->onEvent(type, text) : 0;
}

int Engine::sendClientObjectEvent(int id, const char* type, Object* object)
{
    enClientLocal* client = m_clients.get(id);
    return client ? client->onObjectEvent(type, object) : 0;
}

void Engine::bindClientInputContext(int id, inpListener* listener, inpContext* context)
{
    if (enClientLocal* client = m_clients.get(id))
        client->bindContext(listener, context, 0);
}

void Engine::unbindClientInputContext(int id, inpListener* listener, inpContext* context)
{
    if (enClientLocal* client = m_clients.get(id))
        client->unbindContext(listener, context);
}

// An id of -1 reaches every live client; any other id reaches that one client, or none if its slot
// is empty.
void Engine::addClientRumble(int id, int motor, float amount)
{
    if (id != -1) {
        if (enClientLocal* client = m_clients.get(id))
            client->addRumble(motor, amount);
        return;
    }
    for (int each = 0; each < m_clients.capacity(); ++each)
        if (enClientLocal* client = m_clients.get(each))
            client->addRumble(motor, amount);
}

// Each live client's window tells the client of its first viewport.
void Engine::pauseClients()
{
    // A client without a viewport has no window and is passed over. Clients that share a window
    // make it send the pause once for each of them.
    for (int id = 0; id < m_clients.capacity(); ++id)
        if (enClientLocal* client = m_clients.get(id))
            if (EngineWindow* window = client->getWindow())
                window->sendPause();
}

// Either reason is enough: the write queue holding the clock, or a client whose loader is at work.
bool Engine::gameClockHeld() const
{
    return WriteQueue::s_clockHeld() || clientsLoading();
}

bool Engine::clientsLoading() const
{
    for (int id = 0; id < m_clients.capacity(); ++id)
        if (const enClientLocal* client = m_clients.get(id))
            if (client->isLoading())
                return true;
    return false;
}

// Walks as pauseClients does, so a client that has lost its window is not told.
void Engine::quitClients()
{
    for (int id = 0; id < m_clients.capacity(); ++id)
        if (enClientLocal* client = m_clients.get(id))
            if (EngineWindow* window = client->getWindow())
                window->sendQuit();
}

// ---- windows ----

int Engine::createWindow(const char* name, int x, int y, int width, int height)
{
    (void)x, (void)y, (void)width, (void)height;
    // Position and size have no effect on the window; what it does need is the graphics subsystem.
    if (!s_gfx)
        return -1;
    const int id = m_windows.take();
    if (id == -1)
        return -1;
    // The name is cut to 255 bytes and anything but ASCII letters and digits becomes an
    // underscore: "My Game 2!" turns into "My_Game_2_".
    char clean[256];
    std::snprintf(clean, sizeof(clean), "%s", name ? name : "");
    for (char* c = clean; *c; ++c)
        if (!isLetterOrDigit(*c))
            *c = '_';
    logInfo("^W[^B%s^^] Create Engine Window \"^Y%s^^\"...^^\f", kName, clean);

    EngineWindow* window = memNew(MEM_MAIN, EngineWindow)();
    // Entered in the table before it is created, so that destroyWindow can take a half-made window
    // down by its id.
    m_windows.set(id, window);
    bool created = window->create() == 1;
    if (created) {
        window->setTitle("%s", clean);
        created = window->create(clean) == 1;
    }
    if (!created) {
        destroyWindow(id);
        logInfo("^W[^B%s^^] Create Window \"^Y%s^^\": ^RFailed!^^^^\n\f", kName, clean);
        return -1;
    }
    window->show();
    logInfo("^W[^B%s^^] Create Window \"^Y%s^^\": ^GSuccess^^^^\n\f", kName, clean);
    return id;
}

int Engine::destroyWindow(int id)
{
    EngineWindow* window = m_windows.get(id);
    if (!window)
        return 0;
    // The slot is emptied first, so nothing called during the teardown can get the dying window by
    // its id.
    m_windows.give(id);
    const int released = window->destroyRenderer();
    window->close();
    // A client shown in the window must not keep a viewport that is freed with it.
    for (int client = 0; client < m_clients.capacity(); ++client)
        if (enClientLocal* c = m_clients.get(client))
            if (c->getWindow() == window)
                c->setViewport(nullptr);
    memDelete(MEM_MAIN, window);
    // Only the renderer's release decides the result; the window is closed and deleted either way.
    if (released == 1)
        return 1;
    logInfo("^W[^B%s^^] Destroy Render Window \"^Y%s^^\": ^RFailed!^^^^\n\f", kName, "");
    return 0;
}

EngineWindow* Engine::getWindow(int id) const
{
    return m_windows.get(id);
}

int Engine::setWindowTitle(int id, const char* title)
{
    EngineWindow* window = m_windows.get(id);
    if (!window)
        return 0;
    // The title is text, never a format.
    window->setTitle("%s", title ? title : "");
    return 1;
}
