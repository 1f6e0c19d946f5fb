#pragma once

#include "game/server/gameserverprofile.h"

class Profile;
class ProfileList;
class Zarvo_Profile;

// What a whole run of the program played, from the server's own events;
// the autoplay runner prints it as one line when the program ends.
struct gameRunTally {
    int levels;
    int won;
    int lost;
    int shots;
    int collapses;
    int64_t score;

    static gameRunTally& s_get();
    // "autoplay: levels N won W lost L shots S collapses C score X".
    static int s_format(char* out, int size);
};

// The server's view of the player's profile: the settings of the profile
// bound to the server's client (any bound profile when none is), kept in
// the profile's file. Without a game profile the answers are neutral and
// nothing is kept.
class gameServerProfile_Zarvo : public gameServerProfile {
public:
    // Without a list the running engine's profile list is used.
    explicit gameServerProfile_Zarvo(int clientId = 0, ProfileList* list = nullptr) : m_clientId(clientId), m_list(list)
    {
    }

    void setClientId(int clientId) { m_clientId = clientId; }
    // The profile and record classes are named only by files and by the
    // application's lookup: this keeps them, and their registrations, in
    // the program.
    static void s_keepClassesLinked();
    // The profile and its game settings now; null when there are none.
    Profile* currentProfile() const;
    Zarvo_Profile* settings() const;

    float getTimeScale() override;
    int getLevelSet() override;
    int hasCheat(const char* name) override;
    void addStatistic(const char* group, const char* key, float amount) override;
    void raiseStatistic(const char* group, const char* key, float value) override;
    int getAutoplay() override;
    int32_t takeGameNumber(int gameMode) override;
    int takeLivesBonus(int32_t gameNumber, int difficulty) override;
    int isEndedGame(int gameMode, int32_t gameNumber, int difficulty) override;
    int64_t lifetimeScore() override;
    int raiseLifetimeScore(int64_t total) override;
    std::vector<uint32_t> statisticWords() override;
    int raiseStatistics(const std::vector<uint32_t>& words) override;
    int queueSave(uint32_t* ticket) override;
    int lastSaveWritten() override;
    int lastSaveWrittenYet() override;
    int keepsRecords() override;
    void markMapVisited(int mapId) override;
    void raiseBestStage(int difficulty, int stage) override;
    void unlockLevel(int difficulty, int stage, int level) override;
    void setResumePoint(int difficulty, int stage, int level) override;
    void save() override;
    void addLifetimeScore(int64_t amount) override;
    void onScoreChanged(int clientId, int64_t score) override;
    void onFinalScore(int clientId, int64_t score) override;
    void commitScores() override;
    void onLevelStarted(int gameMode, int difficulty, int stage, int level) override;
    void recordLevelResult(int gameMode, int difficulty, int stage, int level, int mapId, int won) override;
    int levelResultCount(int gameMode, int difficulty, int stage, int level, int mapId, int won) override;
    int levelResultShare(const gamePendingResult& a, const gamePendingResult& b) override;
    void keepEarlierLevelResult(int gameMode, int difficulty, int stage, int level, int mapId, int won) override;
    void addMapPlay(int mapId) override;
    void setCurrentStage(int difficulty, int stage) override;
    void raiseLevelBestScore(int difficulty, int stage, int level, int32_t score) override;
    int getModeLevelRecord(int gameMode, int levelSet, int index, gameModeLevelRecord* entry) override;
    void setModeLevelRecord(int gameMode, int levelSet, int index, const gameModeLevelRecord& entry) override;

private:
    int m_clientId;
    ProfileList* m_list;
    // The mode of the game the scores belong to.
    int m_gameMode = 0;
    // The writer's ticket of the player's file save() queued last; 0 when
    // it queued nothing.
    uint32_t m_lastSave = 0;
    // 0 when the file save() queued last was turned down.
    int m_lastQueued = 1;
};
