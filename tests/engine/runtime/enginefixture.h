#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/enapplication.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/enserver.h"
#include "engine/runtime/object.h"
#include "tests/engine/platform/logcapture.h"

// Everything the engine's parts did, one text per call, in order.
std::vector<std::string>& engineTrace();
void traceEngine(const std::string& text);
// The entries that start with the prefix.
std::vector<std::string> tracedWith(const std::string& prefix);

// What the stand-in parts answer; reset by the fixture.
struct EngineKnobs {
    // graphics driver
    int driverInitialize = 1;
    bool rendererNull = false;
    int displayDevice = 7;
    // parts
    int inputStart = 1;
    int inputUpdate = 1;
    int objectsStart = 1;
    int objectsUpdate = 1;
    int sceneAttach = 1;
    // application
    int appInitialize = 1;
    bool clientNull = false;
    int clientInitialize = 1;
    int clientMachine = 1;
    std::string variablesFile;
    std::string vertexShader;
    std::string pixelShader;
    // Called as the players' files are saved, after the trace.
    std::function<void()> profilesSave;
};
EngineKnobs& knobs();

// A UI root whose update and hierarchy calls are traced.
class TestHierarchy : public Object {
public:
    int update(float frameTime) override;
    int getSceneNode() const override { return sceneNode; }

    int updateResult = 1;
    int sceneNode = -1;
    float screenSize[2] = {0.0f, 0.0f};
    int clientId = -1;
    std::vector<float> frameTimes;
};

// A local client whose steps and events are traced; update answers alive.
class EngineTestClient : public enClientLocal {
public:
    explicit EngineTestClient(int index) : enClientLocal(index) { }

    int setState(const char* name) override;
    int pushState(const char* name) override;
    int popState() override { return 1; }
    int setProfile(Profile*, int) override { return 0; }
    int onEvent(const char* type, const char* text) override;
    int onObjectEvent(const char* type, Object* object) override;
    int loadStateMachine(const char* path) override;
    inpManager* getInputManager() override;
    void bindContext(inpListener* listener, inpContext* context, int flags) override;
    void unbindContext(inpListener* listener, inpContext* context) override;
    void addRumble(int motor, float amount) override;

    int alive = 1;
    std::vector<std::string> events;

protected:
    int _initialize() override;
    int _update() override;
    int _shutdown() override;

private:
    std::string tag() const { return "client " + std::to_string(index()); }
};

// A server without a machine: its steps are traced and every message it
// handles is kept before the base handles it.
class EngineTestServer : public enServer {
public:
    explicit EngineTestServer(int type) : m_type(type) { }

    const char* getStateMachineFile() override { return ""; }
    int initGame(StateMachine*, int*) override { return 1; }
    void saveCurrentGame() override { traceEngine(tag() + " save"); }
    void handleMessage(enMessage* message) override;

    std::vector<std::pair<int, intptr_t>> messages;  // type, param3
    int updateResult = 1;

protected:
    int _initialize() override;
    int _update() override;
    int _shutdown() override;

private:
    std::string tag() const { return "server " + std::to_string(m_type); }
    int m_type;
};

class EngineTestApplication : public enApplication {
public:
    int onInitialize() override { return knobs().appInitialize; }
    enClientLocal* createClientObject(int clientId) override;
    enServer* createServer(int type) override;
    const char* getVariablesFile() override;
    void getWindowSize(int* width, int* height) override;
    objType* getProfileSettingsType() override { return &Object::s_type; }
    const char* getVertexShaderName() override { return knobs().vertexShader.c_str(); }
    const char* getPixelShaderName() override { return knobs().pixelShader.c_str(); }
    const char* getHierarchyFile() override { return "missing.ui"; }
    const char* getStartupStateMachine() override { return "data/scripts/state/startup.sm"; }
    const char* getMainMenuStateMachine() override { return "data/scripts/state/mainmenu.sm"; }
};

// The stand-in tables and driver, installed or withdrawn together.
void installEngineParts();
void withdrawEngineParts();

// A fresh folder made current, the application's services initialised, the
// stand-in parts installed. The engine is started by the test.
class EngineTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Start-up through the application; → its result.
    int startApp();
    Engine* engine() const { return app->engine(); }
    EngineTestClient* client(int id) const;
    TestHierarchy* hierarchy() const { return static_cast<TestHierarchy*>(app->hierarchy()); }
    std::string file(const std::string& name) const { return m_dir + "/" + name; }

    std::unique_ptr<EngineTestApplication> app;

private:
    std::string m_dir;
    std::string m_previous;
};
