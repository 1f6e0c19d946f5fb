/*
 * Runs the engine in a test by filling the enPartLink tables with small substitutes and starting
 * an application over them. start() installs the tables first, because startup builds its parts
 * through them, and stop() undoes this in the opposite direction. The accessors go through
 * engine(), so they answer null while nothing is running.
 */
#include "tests/engine/ui/uienginehost.h"

#include "engine/platform/memorymanager.h"
#include "engine/platform/subsystem.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enapplication.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/object.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/scene/objsubsystem.h"

// Clients come from make, so start() sets it before startup() asks for the first one. Without make
// no client is created.
class tsHostApplication : public enApplication {
public:
    enClientLocal* createClientObject(int clientId) override { return make ? make(clientId) : nullptr; }
    enServer* createServer(int) override { return nullptr; }
    void getWindowSize(int* width, int* height) override
    {
        *width = 1024;
        *height = 768;
    }
    objType* getProfileSettingsType() override { return &AppProfile::s_type; }
    const char* getVertexShaderName() override { return ""; }
    const char* getPixelShaderName() override { return ""; }
    const char* getHierarchyFile() override { return ""; }
    const char* getStartupStateMachine() override { return ""; }
    const char* getMainMenuStateMachine() override { return ""; }

    tsEngineHost::MakeClient make;
};

namespace {

// Input without devices: nothing to read, nothing to bind.
class tsQuietInput : public Subsystem {
public:
    tsQuietInput() : Subsystem("inpHost", false) { }

protected:
    int _initialize() override { return 1; }
    int _update() override { return 1; }
    int _shutdown() override { return 1; }
    int _restart() override { return 1; }
};

const enPartLink::Input kInput = {
    []() -> Subsystem* { return memNew(MEM_MAIN, tsQuietInput)(); },
    [](Subsystem* input, const char*) { return input->initialize(); },
    [](Subsystem*, enPartLink::DeviceCallback, void*) {},
    [](Subsystem*) {},
    [](inpManager*, inpDevice*) { return 1; },
};

// The real list, kept in memory only: no test reads or writes the player's files.
const enPartLink::Profiles kProfiles = {
    []() -> ProfileList* { return new ProfileList(); },
    [](ProfileList* list) { delete list; },
    [](ProfileList*, const char*) { return 1; },
    [](ProfileList*) { return 1; },
    [](ProfileList* list, float seconds) { list->update(seconds); },
    [](ProfileList* list, objType* type) { list->setSettingsType(type); },
};

// The window shows a bare root; the tests build the interfaces they look at.
const enPartLink::Hierarchy kHierarchy = {
    []() -> Object* { return new Object(); },
    [](Object* root) { delete root; },
    [](Object*, const float*, int) {},
    [](Object*) {},
    [](Object*, int) {},
    [](const Object*) { return -1; },
};

// Answers 1 for whatever object it is given and does nothing with it.
const enPartLink::Scene kScene = {
    [](Object*, int32_t) { return 1; },
};

}  // namespace

tsEngineHost::tsEngineHost() : m_app(nullptr) { }

// Also fine for a host that was never started, as stop() returns at once without an application.
tsEngineHost::~tsEngineHost()
{
    stop();
}

// Starting again first takes down the running engine. After a failed start the application and the
// tables stay in place until the next stop(), start() or the destructor.
int tsEngineHost::start(MakeClient make)
{
    stop();
    enPartLink::s_setInput(&kInput);
    objSubsystem::s_link();
    enPartLink::s_setProfiles(&kProfiles);
    enPartLink::s_setHierarchy(&kHierarchy);
    enPartLink::s_setScene(&kScene);
    m_app = new tsHostApplication();
    m_app->make = make ? std::move(make) : [](int id) -> enClientLocal* { return memNew(MEM_MAIN, tsHostClient)(id); };
    return m_app->startup() == 1 && engine() ? 1 : 0;
}

// Only ids that were really created are remembered, so stop() never tries to destroy -1. Client 0,
// made by startup, is not in m_added.
int tsEngineHost::addClient()
{
    const int id = engine() ? engine()->createClient() : -1;
    if (id != -1)
        m_added.push_back(id);
    return id;
}

// The added clients go while the engine still runs. The tables are cleared last, since they hold
// the functions that delete the profile list and the root, which must stay reachable until the
// application is gone.
void tsEngineHost::stop()
{
    if (!m_app)
        return;
    // The application takes down only the client it made.
    if (Engine* running = engine())
        for (int id : m_added)
            running->destroyClient(id);
    // Ids left here would be destroyed again after a later start().
    m_added.clear();
    m_app->terminate();
    delete m_app;
    m_app = nullptr;
    enPartLink::s_setInput(nullptr);
    enPartLink::s_setObjects(nullptr);
    enPartLink::s_setProfiles(nullptr);
    enPartLink::s_setHierarchy(nullptr);
    enPartLink::s_setScene(nullptr);
}

// Takes over settings even on failure: without a list they are deleted, and the null result keeps
// addSettings() from returning a dead pointer. The settings are set before the client, so the
// profile is complete when it is bound.
Profile* tsEngineHost::addProfile(int clientId, AppProfile* settings)
{
    ProfileList* list = profiles();
    if (!list) {
        delete settings;
        return nullptr;
    }
    Profile* profile = new Profile();
    list->addChild(profile, nullptr);
    profile->setSettings(settings);
    profile->setClient(clientId);
    return profile;
}

// The other accessors rest on this test, which covers both a host not started and an application
// without an engine.
Engine* tsEngineHost::engine() const
{
    return m_app ? m_app->engine() : nullptr;
}

gfxSubsystem* tsEngineHost::graphics() const
{
    // The subsystem is reached through a static function, so the engine() test is what ties the
    // answer to this host's running engine.
    return engine() ? Engine::s_graphicsSubsystem() : nullptr;
}

EngineWindow* tsEngineHost::window() const
{
    return engine() ? engine()->getWindow(m_app->windowId()) : nullptr;
}

objSubsystem* tsEngineHost::objects() const
{
    return engine() ? static_cast<objSubsystem*>(Engine::s_objectSubsystem()) : nullptr;
}

ProfileList* tsEngineHost::profiles() const
{
    return engine() ? engine()->profileList() : nullptr;
}
