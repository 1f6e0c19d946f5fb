#pragma once

#include <string>
#include <vector>

#include "engine/runtime/gamecenterplatform.h"

// Game Center on a machine that has none: unavailable and signed out until
// told otherwise. Submissions and the achievement-list request wait for an
// answer given through accept/fail/answer, as the device's would come back
// later on the main thread; one of each is tracked at a time.
class GameCenterStandIn : public GameCenterPlatform {
public:
    struct Report {
        bool isScore;
        std::string name;
        int64_t score;
        float percent;
    };
    struct Held {
        std::string name;
        float percent;
    };

    void setAvailable(bool available) { m_available = available; }
    void signIn(const char* playerId);
    void signOut() { m_playerId.clear(); }

    // → 1 when a submission was under way.
    int acceptReport();
    // errorCode as GameKit's: 7 sends it again, 1-6, 8-10 and 13-17 fail
    // it, any other leaves it sending.
    int failReport(int errorCode);
    // → 1 when a request was under way.
    int answerAchievements(const std::vector<Held>& held);
    int failAchievements();

    const std::vector<Report>& sent() const { return m_sent; }
    int listRequests() const { return m_listRequests; }
    const GameCenterTransaction* reportUnderWay() const { return m_transaction; }

    int isAvailable() const override { return m_available ? 1 : 0; }
    int isAuthenticated() const override { return (m_available && !m_playerId.empty()) ? 1 : 0; }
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
    void startReport(GameCenterTransaction* transaction, const Report& report);
    // The list request's profile while it has settings, else null; ends the request.
    Profile* takeListRequest();

    bool m_available = false;
    std::string m_playerId;
    GameCenterTransaction* m_transaction = nullptr;
    Profile* m_listProfile = nullptr;
    std::vector<Report> m_sent;
    int m_listRequests = 0;
};
