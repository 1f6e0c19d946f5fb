#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/enclient.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/enserver.h"

class gvFileFactory;

// One field-by-field copy of a handled message.
struct SeenMessage {
    int type;
    int param1;
    int param2;
    intptr_t param3;
    void* pointer1;
    void* pointer2;
    int param4;

    bool operator==(const SeenMessage& o) const
    {
        return type == o.type && param1 == o.param1 && param2 == o.param2 && param3 == o.param3 &&
            pointer1 == o.pointer1 && pointer2 == o.pointer2 && param4 == o.param4;
    }
};
std::ostream& operator<<(std::ostream& out, const SeenMessage& m);
SeenMessage seen(const enMessage* message);

// Keeps what it is given; a message of echoType is posted back to itself once.
class RecordingHandler : public enMessageHandler {
public:
    RecordingHandler() : enMessageHandler("Recorder") { }
    void handleMessage(enMessage* message) override;

    std::vector<SeenMessage> messages;
    int echoType = -1;

protected:
    int _initialize() override { return 1; }
    int _shutdown() override { return 1; }
};

// A client whose state changes are recorded; names listed in refuse fail.
class TestClient : public enClient {
public:
    int setState(const char* name) override { return change("set:", name); }
    int pushState(const char* name) override { return change("push:", name); }
    int popState() override { return change("pop", ""); }
    void onUserMessage(enMessage* m) override { hooks.push_back("user:" + std::to_string(m->param1)); }
    void onGameCenterAuthenticated(enMessage*) override { hooks.push_back("gc-authenticated"); }
    void onGameCenterAuthError(enMessage*) override { hooks.push_back("gc-error"); }
    void onGameCenterAuthDone(enMessage*) override { hooks.push_back("gc-done"); }
    int setProfile(Profile*, int) override { return 0; }
    int onEvent(const char*, const char*) override { return 0; }
    int onObjectEvent(const char*, Object*) override { return 0; }

    std::vector<std::string> changes;
    std::vector<std::string> hooks;
    std::vector<std::string> refuse;

protected:
    int _initialize() override { return 1; }
    int _shutdown() override { return 1; }

private:
    int change(const char* kind, const char* name);
};

class TestServer : public enServer {
public:
    explicit TestServer(std::string file) : m_file(std::move(file)) { }
    const char* getStateMachineFile() override { return m_file.c_str(); }
    int initGame(StateMachine*, int*) override
    {
        ++initGames;
        return 1;
    }
    int initGames = 0;

private:
    std::string m_file;
};

// The engine's routes as the tests need them: one server, live clients.
struct FakeEngine {
    enMessageHandler* server = nullptr;
    std::vector<enMessageHandler*> clients;
};
extern FakeEngine g_engine;

// "U:state" every time a state's RtTest::update runs; its argument may be
// "set:X" to leave for X.
std::vector<std::string> traceTake();

// File layer, document cache, state registries, engine routes and a
// scratch folder for ".sm" files. No handler may outlive a test.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string writeSm(const std::string& name, const std::string& text) const;

    std::string m_dir;

private:
    gvFileFactory* m_cache = nullptr;
};
