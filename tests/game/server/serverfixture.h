#pragma once

#include "game/server/gameserver_zarvo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class gvFileFactory;

// A message as a client received it.
struct ClientMessage {
    int type;
    int a;
    intptr_t b;
    void* d;
};

// Records what the server asks of the profile and the application.
class FakeProfile : public gameServerProfile {
public:
    float getTimeScale() override { return timeScale; }
    int getLevelSet() override { return levelSet; }
    int hasCheat(const char* name) override { return superEasy && std::string(name) == "SuperEasyMode"; }
    void addStatistic(const char* group, const char* key, float amount) override;
    void raiseStatistic(const char* group, const char* key, float value) override;
    int getAutoplay() override { return autoplay; }
    int32_t takeGameNumber(int mode) override { return gamesStarted[mode % 12]++; }
    void markMapVisited(int mapId) override { calls.push_back("visited " + std::to_string(mapId)); }
    void raiseBestStage(int d, int stage) override;
    void unlockLevel(int d, int stage, int level) override;
    void setResumePoint(int d, int stage, int level) override;
    void save() override { calls.push_back("save"); }
    void addLifetimeScore(int64_t amount) override { lifetime += amount; }
    void onScoreChanged(int, int64_t score) override { lastScore = score; }
    void onFinalScore(int, int64_t score) override { calls.push_back("final " + std::to_string(score)); }
    void commitScores() override { calls.push_back("commit"); }
    void recordLevelResult(int mode, int d, int stage, int level, int mapId, int won) override
    {
        calls.push_back(std::string(won ? "win " : "loss ") + std::to_string(mode) + " " + std::to_string(d) + " " +
            std::to_string(stage) + "-" + std::to_string(level) + " map " + std::to_string(mapId));
    }
    int levelResultCount(int, int, int, int, int, int) override { return resultCount; }
    void addMapPlay(int mapId) override { calls.push_back("play map " + std::to_string(mapId)); }
    void setCurrentStage(int d, int stage) override
    {
        calls.push_back("current stage " + std::to_string(d) + " " + std::to_string(stage));
    }
    void raiseLevelBestScore(int d, int stage, int level, int32_t score) override
    {
        calls.push_back("best score " + std::to_string(d) + " " + std::to_string(stage) + "-" + std::to_string(level) +
            " " + std::to_string(score));
    }

    float timeScale = 1.0f;
    int levelSet = 0;
    bool superEasy = false;
    int autoplay = 0;
    // What levelResultCount answers: -1, the profile keeps no results.
    int resultCount = -1;
    int32_t gamesStarted[12] = {};
    int64_t lifetime = 0;
    int64_t lastScore = -1;
    std::vector<std::string> calls;
    std::vector<std::string> statistics;
};

// The server with its rule hooks traced in order.
class TracedServer : public gameServer_Zarvo {
public:
    explicit TracedServer(std::string script) : m_script(std::move(script)) { }
    const char* getStateScriptPath() override { return m_script.c_str(); }

    void updateChains() override { trace.push_back("chains"); }
    void setShooterMode(int player, int mode) override;
    void _spawnChain(gameChain* chain) override { trace.push_back("spawn " + std::to_string(chain->pathIndex)); }
    void _runBonusPath() override { trace.push_back("bonus run"); }
    void _drainChains() override { trace.push_back("drain"); }
    void _advanceBonusRun() override { trace.push_back("bonus advance"); }
    void _updateScoreTexts() override { trace.push_back("score texts"); }
    void _testPendingMatches() override { trace.push_back("matches"); }
    void _updateCollapses() override { trace.push_back("collapses"); }
    void _updatePowerups() override { trace.push_back("powerups"); }
    void _updateWarnings() override { trace.push_back("warning"); }
    void _updateShooters() override;
    void _endShot(int player, int missed) override;
    void _onBulletHitChain(gameChain*, int slot) override { trace.push_back("hit " + std::to_string(slot)); }
    void _applyPowerup(gamePowerup* record) override { trace.push_back("apply " + std::to_string(record->index)); }
    void _fireBullet(int) override { trace.push_back("fire"); }
    void _swapBullets(int) override { trace.push_back("swap"); }

    std::vector<std::string> take();

    std::vector<std::string> trace;
    std::vector<float> stepTimes;  // getFrameTime() of every game step

private:
    std::string m_script;
};

// File layer over a root folder, document cache, state registries, message
// routes whose client side is recorded, memory for the linear heaps.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Mounts the data archive alone when archive is set, else data/ of the
    // source tree.
    void useSourceData(bool archive = false);
    // A scratch folder as file root; write() puts files under it.
    void useScratchRoot();
    std::string write(const std::string& relative, const std::string& text) const;
    // Level 1-1 of difficulty 0: one straight path of 1000 units along +x
    // at y 0, the shooter's rail from (80, 560) to (720, 560).
    void writeLineLevel(const std::string& extra = "", int groupCount = 5) const;
    // The fixture's state script: every state's Update adds the activity
    // bits named by its argument.
    std::string stateScript();

    // A server attached to one client and initialised.
    TracedServer& startServer();
    // Attaches one client to a server of the test's own and initialises it.
    // With the fixture's FakeProfile unless another profile is given.
    void attachServer(gameServer_Zarvo& server, gameServerProfile* profile = nullptr);
    std::vector<ClientMessage> takeClientMessages();

    std::string m_root;
    std::unique_ptr<TracedServer> m_server;
    FakeProfile m_profile;

private:
    gvFileFactory* m_cache = nullptr;
    std::string m_previousDirectory;
};

// Pieces of a chain, head to tail: V vise, R G B ball colours, W wild card,
// S scorpion, '|' a gap of 100 units; touching balls of radius 16 from
// `from` on.
std::vector<gamePiece*> buildChain(
    gameServer_Zarvo& server, gameChain& chain, const std::string& text, float from = 100.0f);

// "mask N" then optionally "set:State".
void setTestMask(uint32_t mask);
float wordFloat(intptr_t b);
intptr_t floatArgument(float value);
