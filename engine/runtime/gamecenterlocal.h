#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/gamecenterplatform.h"

class GameCenterTransaction;
class Profile;
class ProfileList;

// Game Center on a machine that has none of its own: the local player is
// the machine's user, and the leaderboards and achievements live in one
// file of the documents folder, so they outlive the run. Every answer comes
// back later, on the main thread's next turn of its run loop, as the
// device's would.
class GameCenterLocal : public GameCenterPlatform {
public:
    // file: a full path; empty takes "gamecenter.txt" of the documents folder.
    explicit GameCenterLocal(const std::string& file = std::string());
    ~GameCenterLocal() override;

    // The player this machine signs in as; by default the user's login name.
    void setLocalPlayer(const std::string& playerId, const std::string& alias);
    const std::string& alias() const { return m_alias; }
    // Profiles made from the local player; null takes the running engine's list.
    void setProfileList(ProfileList* list) { m_profiles = list; }

    int isLoggingIn() const { return m_loggingIn ? 1 : 0; }
    void authenticateLocalUser();
    int isLocalPlayerAlias(const char* name) const;
    // A new player under the alias, numbered past players who hold it.
    Profile* createProfileFromLocal();
    // The player takes the alias as their name unless another holds it.
    Profile* linkExistingProfile(Profile* profile);
    // The leaderboard screen: the game draws it, so the name is kept for it
    // and every client hears ("Command", "GameCenterLeaderboard") on the
    // main loop's next turn. It is also written to the log.
    void showLeaderboard(const char* name);
    const std::string& shownLeaderboard() const { return m_shownBoard; }
    struct Row {
        int64_t score;
        std::string alias;
        bool local;  // the local player's own
    };
    // Every player's best on the leaderboard, best first; an empty name is
    // the game's one leaderboard, "001".
    std::vector<Row> leaderboard(const char* name) const;
    // Achievements held for the local player: identifier less the bundle
    // prefix → percent.
    std::map<std::string, float> heldAchievements() const;

    // Held values by full identifier (bundle identifier, a point, the name).
    int64_t heldScore(const std::string& identifier) const;
    float heldAchievement(const std::string& identifier) const;
    // "%s.%s" of the bundle identifier and the name; an empty leaderboard
    // name is the game's one leaderboard.
    static std::string s_identifier(const char* name);
    static std::string s_leaderboardIdentifier(const char* name);

    int isAvailable() const override { return 1; }
    int isAuthenticated() const override { return m_authenticated ? 1 : 0; }
    int isLocalPlayer(const char* playerId) const override;
    void requestAchievements(Profile* profile) override;
    void submitScore(
        Profile* profile, GameCenterTransaction* transaction, const char* leaderboard, int64_t score) override;
    void submitAchievement(
        Profile* profile, GameCenterTransaction* transaction, const char* achievement, float percent) override;
    int isSubmitting(const GameCenterTransaction* transaction) const override;
    void forgetTransaction(const GameCenterTransaction* transaction) override;
    void forgetProfile(const Profile* profile) override;

private:
    void load();
    int save() const;
    // Tracks the submission; its answer comes on the main loop's next turn,
    // keep storing the value first when the player is signed in.
    void startReport(GameCenterTransaction* transaction, std::function<void()> keep);
    ProfileList* profiles() const;
    // The submission's answer: 0 accepted, else a GameKit error code.
    void answerSubmission(int error);
    void answerAchievementList();

    std::string m_file;
    std::string m_playerId;
    std::string m_alias;
    bool m_loggingIn = false;
    bool m_authenticated = false;
    ProfileList* m_profiles = nullptr;
    GameCenterTransaction* m_transaction = nullptr;
    Profile* m_listProfile = nullptr;
    std::string m_shownBoard;
    // Per player id: the alias last seen for it.
    std::map<std::string, std::string> m_aliases;
    // Per player id: identifier → best value.
    std::map<std::string, std::map<std::string, int64_t>> m_scores;
    std::map<std::string, std::map<std::string, float>> m_achievements;
    // Answers still to come hold this; it ends with the manager.
    std::shared_ptr<bool> m_alive;
};

// Game Center was found at start-up (always, with the local manager).
extern bool g_gameCenterAvailable;

// Installs the local manager as the engine's Game Center; once, at start-up.
void ps_initGameCenter();
GameCenterLocal* ps_getGameCenterManager();

int ps_isGameCenterAvailable();
bool ps_isGameCenterPlayer(Profile* profile);
bool ps_isGameCenterLoggingIn();
void ps_authenticateGameCenter();
bool ps_isGameCenterAuthenticated();
Profile* ps_createGameCenterProfile();
Profile* ps_linkGameCenterProfile(Profile* profile);
bool ps_isGameCenterSyncing(Profile* profile);
// Only failed reports are left: not syncing, and the panel says so.
bool ps_isGameCenterSyncFailed(Profile* profile);
bool ps_isGameCenterAlias(const char* name);
void ps_showGameCenterLeaderboard(const char* leaderboard);
void ps_submitGameCenterScore(
    Profile* profile, GameCenterTransaction* transaction, const char* leaderboard, int64_t score);
void ps_requestGameCenterAchievements(Profile* profile);
void ps_submitGameCenterAchievement(
    Profile* profile, GameCenterTransaction* transaction, const char* achievement, float percent);
